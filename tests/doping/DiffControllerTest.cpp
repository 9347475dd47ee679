#include <gtest/gtest.h>

#include "doping/DiffController.h"

namespace {

// The default constants 1.5, 0.7 and 1.5: 2 becomes 1.4, 1.6 becomes 1.12,
// 1.4 stays; before 0.1 s or without damping nothing changes.
TEST(DampedGrowth, DefaultConstants) {
    struct Case {
        double t, nm;
        int damp;
        double expected;
    } cases[] = {
        {0.2, 2.0, 1, 1.4}, {0.2, 1.6, 1, 1.12}, {0.2, 1.4, 1, 1.4}, {0.05, 2.0, 1, 2.0},
        {0.2, 2.0, 0, 2.0}, {100, 0.25, 1, 0.25},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DampedGrowth(c.t, c.nm, c.damp, 1.5, 0.7, 1.5), c.expected, 1e-14) << c.t << " " << c.nm;
}

}  // namespace
