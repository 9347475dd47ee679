/*
 * Checks masks made of rectangles and circles in the y-z plane, where a positive mask covers its
 * shapes and a negative one covers all but them. The one-point form of Masked answers whether a
 * point is covered, while the two-point form returns the segment's end, moved if it lies in a
 * rectangle. Location::epsilon and the DefinedMasks list are shared by the whole program, so what
 * a test leaves in them reaches the tests run after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doping/SurfaceMask.h"
#include "shell/Error.h"
#include "topography/Mask.h"

namespace {

Location P(double y, double z = 0.0) { return Location(0.0, y, z); }

TEST(MaskClass, ClosedRectanglesOpenCircles) {
    MaskClass m("m", MaskClass::kPositive);
    m.AddRectangle(P(1, 1), P(-1, -1), 1.0);  // corners in either order
    m.AddCircle(P(5, 0), 1.0);
    struct Case {
        Location p;
        bool covered;
    } cases[] = {
        {P(1, 0), true},   {P(-1, -1), true}, {P(0, 1.0000001), false}, {P(6, 0), false},
        {P(5.5, 0), true}, {P(4, 0), false},  {Location(99, 0, 0), true},
        {P(std::numeric_limits<double>::quiet_NaN()), false},
    };
    // (6, 0) is exactly one radius from the centre (5, 0) and stays uncovered, whereas the
    // rectangle's corner (-1, -1) counts. Depth x = 99 plays no part, and NaN is covered by
    // nothing.
    for (const Case& c : cases) EXPECT_EQ(m.Masked(c.p), c.covered) << c.p.y << " " << c.p.z;
    MaskClass n("n", MaskClass::kNegative);
    EXPECT_TRUE(n.Masked(P(0)));
    n.AddRectangle(P(-1, -1), P(1, 1), 1.0);
    EXPECT_FALSE(n.Masked(P(0)));
    EXPECT_TRUE(n.Masked(P(2)));
    EXPECT_FALSE(MaskClass("e", MaskClass::kPositive).Masked(P(0)));
}

TEST(MaskClass, APointWithinTheToleranceOfAnEdgeIsCovered) {
    const double saved = Location::epsilon;
    Location::epsilon = 1e-12;
    MaskClass m("m", MaskClass::kPositive);
    m.AddRectangle(Location(0, -1e-3, -1), Location(0, 0, 1), 1.0);
    EXPECT_TRUE(m.Masked(P(1e-13)));
    EXPECT_TRUE(m.Masked(P(-1e-3 - 1e-13)));
    EXPECT_TRUE(m.Masked(P(-5e-4, 1 + 1e-13)));
    EXPECT_FALSE(m.Masked(P(1e-11)));
    MaskClass n("n", MaskClass::kNegative);
    n.AddRectangle(Location(0, -1e-3, -1), Location(0, 0, 1), 1.0);
    // The tolerance widens the opening too: 1e-13 past its edge is still open.
    EXPECT_FALSE(n.Masked(P(1e-13)));
    // The segment walk keeps the exact ranges: an end just outside stays.
    Location b = P(1e-13);
    EXPECT_EQ(m.Masked(P(1e-3), b).y, b.y);
    // Reached even when a check fails, since EXPECT carries on; an ASSERT above would return with
    // the small tolerance still set.
    Location::epsilon = saved;
}

TEST(MaskClass, ATwentyFirstShapeIsRefusedAndNothingChanges) {
    MaskClass m("m", MaskClass::kPositive);
    for (int i = 0; i < 20; ++i) {
        m.AddRectangle(P(i, 0), P(i + 0.5, 1), 1.0);
        m.AddCircle(P(-i - 10), 0.1);
    }
    EXPECT_THROW(m.AddRectangle(P(100), P(101), 1.0), TervanError);
    EXPECT_THROW(m.AddCircle(P(100), 1.0), TervanError);
    EXPECT_EQ(m.rectangles().size(), 20u);
    EXPECT_EQ(m.circles().size(), 20u);
    // 100.5 lies within both refused shapes, so neither was stored.
    EXPECT_FALSE(m.Masked(P(100.5)));
}

TEST(MaskClass, SegmentFormMovesTheEndOutOfTheRectangles) {
    Location::epsilon = 1e-8;
    MaskClass m("m", MaskClass::kPositive);
    m.AddRectangle(P(0, 0), P(1, 1), 1.0);
    Location a(0, -1, 0.5), b(0, 0.5, 0.5);
    Location r = m.Masked(a, b);
    // The end lands just outside the crossed edge y = 0, not on it.
    EXPECT_NEAR(r.y, -1e-9, 1e-12);
    EXPECT_NEAR(r.z, 0.5, 1e-12);
    Location outside(0, 3, 3);
    EXPECT_EQ(m.Masked(a, outside).y, 3.0);
    // This segment, 1e-9 long, is shorter than the tolerance, so its end stays although it is
    // inside.
    EXPECT_EQ(m.Masked(b, Location(0, 0.5, 0.5 + 1e-9)).z, 0.5 + 1e-9);
    // A inside the same rectangle: the walk ends.
    Location inside = m.Masked(Location(0, 0.2, 0.2), Location(0, 0.8, 0.8));
    EXPECT_TRUE(std::isfinite(inside.y));
}

TEST(MaskLookup, TheTopographyLibraryServesTheDopingInterface) {
    InstallMasks();
    DefinedMasks().clear();
    EXPECT_EQ(FindMask("a"), nullptr);
    DefinedMasks().push_back(std::make_unique<MaskClass>("a", MaskClass::kPositive));
    DefinedMasks().push_back(std::make_unique<MaskClass>("a", MaskClass::kNegative));
    SurfaceMask* m = FindMask("a");
    ASSERT_NE(m, nullptr);
    // Of two masks with one name the first defined is found; the list keeps ownership.
    EXPECT_EQ(m, DefinedMasks()[0].get());
    EXPECT_EQ(FindMask("A"), nullptr);
    DefinedMasks().clear();
}

}  // namespace
