#include <gtest/gtest.h>

#include <cmath>

#include "shell/Error.h"
#include "structure/Dvpram.h"

namespace {

struct Grading {
    int n = -7;
    double ratio = -7.0;
    double first = -7.0;
};

Grading Grade(double a, double b, double length) {
    Grading g;
    dvpram(a, b, length, g.n, g.ratio, g.first);
    return g;
}

// The sum of the n + 1 sub-intervals, as fractions of the length.
double SumOfParts(const Grading& g) {
    double sum = 0.0, part = g.first;
    for (int k = 0; k <= g.n; ++k) {
        sum += part;
        part *= g.ratio;
    }
    return sum;
}

TEST(Dvpram, EqualEndSpacingsRoundTheNumberOfParts) {
    // length / a = parts wanted: 10 -> 10 parts, 10.4 -> 10, 10.6 -> 11, 2.5 -> 3 (halves round down).
    struct Case {
        double lengthOverA;
        int parts;
    } cases[] = {{10.0, 10}, {10.4, 10}, {10.6, 11}, {2.5, 3}, {1.2, 1}};
    for (const Case& c : cases) {
        double a = 0.37;
        Grading g = Grade(a, a, c.lengthOverA * a);
        EXPECT_EQ(g.n + 1, c.parts) << c.lengthOverA;
        EXPECT_DOUBLE_EQ(g.ratio, 1.0);
        EXPECT_DOUBLE_EQ(g.first, 1.0 / c.parts);
    }
}

TEST(Dvpram, GradedIntervalsByHand) {
    // a = 1, b = 2 on 2: A = 1, B = 4/3, n = round(ln(4/3) / ln(1.5)) = 1, ratio 4/3, first 1/(1 + 4/3) = 3/7.
    Grading g = Grade(1.0, 2.0, 2.0);
    EXPECT_EQ(g.n, 1);
    EXPECT_NEAR(g.ratio, 4.0 / 3.0, 1e-14);
    EXPECT_NEAR(g.first, 3.0 / 7.0, 1e-14);

    // a = 1, b = 4 on 10: A = 1, B = 4, n = trunc(ln 4 / ln 1.5 + 0.5) = 3, the ratio 4^(1/3) is clamped to
    // 1.5 and first = 0.5 / (1.5^4 - 1) = 8/65.
    g = Grade(1.0, 4.0, 10.0);
    EXPECT_EQ(g.n, 3);
    EXPECT_DOUBLE_EQ(g.ratio, 1.5);
    EXPECT_NEAR(g.first, 8.0 / 65.0, 1e-14);
}

TEST(Dvpram, NoInnerPoint) {
    // A zero spacing at either end leaves ratio and first as they were.
    for (Grading g : {Grade(0.0, 1.0, 5.0), Grade(1.0, 0.0, 5.0), Grade(-0.0, 0.0, 5.0)}) {
        EXPECT_EQ(g.n, 0);
        EXPECT_EQ(g.ratio, -7.0);
        EXPECT_EQ(g.first, -7.0);
    }
    // Both spacings reaching the length (larger ones count as the length).
    for (Grading g : {Grade(2.0, 2.0, 2.0), Grade(5.0, 9.0, 2.0), Grade(2.0 * (1 - 1e-7), 3.0, 2.0)}) {
        EXPECT_EQ(g.n, 0);
        EXPECT_EQ(g.ratio, 1.0);
        EXPECT_EQ(g.first, 1.0);
    }
}

TEST(Dvpram, PartsFillTheIntervalWithBoundedGrowth) {
    const double spacings[] = {1e-4, 0.003, 0.05, 0.2, 0.5, 1.0, 3.0};
    for (double a : spacings)
        for (double b : spacings) {
            Grading g = Grade(a, b, 1.0);
            Grading r = Grade(b, a, 1.0);
            SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
            // The geometric sum first (ratio^(n+1) - 1) / (ratio - 1) is the whole interval.
            EXPECT_NEAR(SumOfParts(g), 1.0, 1e-9);
            EXPECT_GE(g.ratio, 1.0 / 1.5 - 1e-15);
            EXPECT_LE(g.ratio, 1.5 + 1e-15);
            EXPECT_GE(g.ratio, a <= b ? 1.0 : 0.0);
            // Reversing the interval reverses the division.
            EXPECT_EQ(g.n, r.n);
            if (g.n > 0) {
                EXPECT_NEAR(g.ratio * r.ratio, 1.0, 1e-12);
            }
        }
}

TEST(Dvpram, SpacingsTooSmallForAnIntAreRefused) {
    EXPECT_THROW(Grade(1e-300, 1e-300, 1.0), TervanError);
    EXPECT_THROW(Grade(1e-300, 1e-299, 1.0), TervanError);
}

}  // namespace
