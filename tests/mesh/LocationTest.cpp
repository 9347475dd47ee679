/*
 * Checks Location's tolerance-based equality, its vector arithmetic and the masking of vector
 * components at reflecting sides, with the global epsilon set for a test through EpsilonScope
 * where the result depends on it.
 */
#include <gtest/gtest.h>

#include "MeshTestSupport.h"
#include "mesh/Location.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::TestHost;

TEST(Location, EqualityIsStrictlyCloserThanEpsilon) {
    EpsilonScope eps(1.0);
    struct Case {
        double dx;
        bool equal;
    } cases[] = {{0.0, true}, {0.9, true}, {0.999999, true}, {1.0, false}, {1.5, false}};
    // The offset is along x alone, so the distance equals dx; at exactly 1.0 it is no longer below
    // epsilon and the locations differ.
    Location a(2.0, 3.0, 4.0);
    for (const Case& c : cases) {
        Location b(2.0 + c.dx, 3.0, 4.0);
        EXPECT_EQ(a == b, c.equal) << "dx " << c.dx;
        EXPECT_EQ(a != b, !c.equal) << "dx " << c.dx;
    }
}

TEST(Location, WithZeroEpsilonOnlyTheSameObjectIsEqual) {
    EpsilonScope eps(0.0);
    Location a(1.0, 1.0, 1.0);
    Location b(1.0, 1.0, 1.0);
    EXPECT_TRUE(a == a);
    // A distance of 0 is not strictly below an epsilon of 0, so equal coordinates do not suffice;
    // only identity makes the line above true.
    EXPECT_FALSE(a == b);
}

TEST(Location, ComponentsAndArithmetic) {
    Location a(1.0, 2.0, 3.0);
    EXPECT_EQ(a.get(0), 1.0);
    EXPECT_EQ(a.get(1), 2.0);
    EXPECT_EQ(a.get(2), 3.0);
    Location c = a.Cross(Location(0.0, 0.0, 1.0));
    EXPECT_EQ(c.x, 2.0);
    EXPECT_EQ(c.y, -1.0);
    EXPECT_EQ(c.z, 0.0);
    EXPECT_DOUBLE_EQ((a * 2.0 - a).Length(), std::sqrt(14.0));
}

TEST(Location, ReflectMaskZeroesOnlyTheComponentsThroughReflectingSides) {
    EpsilonScope eps(1e-9);
    TestHost h2(2);
    h2.reflect().Set(ReflectTop, 0.0, true);
    h2.reflect().Set(ReflectLeft, 0.0, true);
    Location v(1.0, 1.0, 1.0);
    Location(0.0, 0.5, 0.0).ReflectMask(v, h2);  // on Top only: the mask tests Left/Right
    EXPECT_EQ(v.x, 1.0);
    EXPECT_EQ(v.y, 1.0);
    // ReflectMask changes v in place, so this call starts from the vector the first one left
    // untouched.
    Location(0.5, 0.0, 0.0).ReflectMask(v, h2);  // on Left
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 1.0);

    TestHost h3(3);
    h3.reflect().Set(ReflectFront, 0.0, true);
    Location w(1.0, 1.0, 1.0);
    Location(0.5, 0.5, 0.0).ReflectMask(w, h3);
    EXPECT_EQ(w.x, 1.0);
    EXPECT_EQ(w.y, 1.0);
    EXPECT_EQ(w.z, 0.0);
}

}  // namespace
