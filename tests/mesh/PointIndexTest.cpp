#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MeshTestSupport.h"
#include "mesh/PointIndex.h"

namespace {

using meshtest::EpsilonScope;

// Positions a hair inside and outside the tolerance, across the edges of
// the hash cubes (the cube is twice the tolerance, so 1e-6 is an edge).
TEST(PointIndex, FindsTheClosestPositionWithinTheTolerance) {
    EpsilonScope eps(5e-7);
    PointIndex index;
    const int a = index.Add(Location(1e-6, 0.0, 0.0));
    const int b = index.Add(Location(1e-6 + 8e-7, 0.0, 0.0));
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    struct Case {
        double x, y;
        int found;
    } cases[] = {
        {1e-6, 0.0, a},               // on the point, on a cube's edge
        {1e-6 - 4.9e-7, 0.0, a},      // just inside, the cube below
        {1e-6 - 5.1e-7, 0.0, -1},     // just outside
        {1e-6 + 3.9e-7, 0.0, a},      // both within; a is closer
        {1e-6 + 4.1e-7, 0.0, b},      // both within; b is closer
        {1e-6, 4.9e-7, a},            // off in the other direction
        {1e-6 + 8e-7, -4.9e-7, b},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index.FindNumber(Location(c.x, c.y, 0.0)), c.found) << c.x << " " << c.y;
    // A bare position has no coordinate to give back.
    EXPECT_EQ(index.Find(Location(1e-6, 0.0, 0.0)), nullptr);
}

TEST(PointIndex, LeavesOutWhatCannotBeHashed) {
    EpsilonScope eps(1e-9);
    PointIndex index;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(index.Add(Location(inf, 0.0, 0.0)), -1);
    EXPECT_EQ(index.Add(Location(std::nan(""), 0.0, 0.0)), -1);
    EXPECT_EQ(index.Add(Location(1e300, 0.0, 0.0)), -1);
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.Add(Location(0.0, 0.0, 0.0)), 0);
    EXPECT_EQ(index.FindNumber(Location(inf, 0.0, 0.0)), -1);
}

TEST(PointIndex, WithoutToleranceOnlyTheSamePositionMeets) {
    EpsilonScope eps(0.0);
    PointIndex index;
    index.Add(Location(0.0, 1.0, 0.0));
    EXPECT_EQ(index.FindNumber(Location(-0.0, 1.0, 0.0)), 0);
    EXPECT_EQ(index.FindNumber(Location(0.0, std::nextafter(1.0, 2.0), 0.0)), -1);
}

}  // namespace
