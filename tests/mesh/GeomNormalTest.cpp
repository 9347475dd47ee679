#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mesh/GeomNormal.h"
#include "shell/Error.h"

namespace {

void ExpectLoc(const Location& got, const Location& want, double tol = 1e-15) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The square [0, 1]^2 as a two-dimensional region whose top edge lies on
// x = 0 with the gas above it (smaller x).
TEST(BoundaryNormal, EdgeNormalPointsOutOfTheCell) {
    const Location a(0, 0, 0), b(0, 1, 0), corner(1, 1, 0);
    ExpectLoc(BoundaryEdgeNormal(a, b, corner), Location(-1, 0, 0));
    ExpectLoc(BoundaryEdgeNormal(b, a, corner), Location(-1, 0, 0));
    // The surface normal, from the gas into the solid.
    ExpectLoc(InwardUnit(BoundaryEdgeNormal(a, b, corner)), Location(1, 0, 0));
    // A reference node on the edge's line takes (t.y, -t.x).
    ExpectLoc(BoundaryEdgeNormal(a, b, Location(0, 2, 0)), Location(1, 0, 0));
    EXPECT_THROW(BoundaryEdgeNormal(a, a, corner), TervanError);
}

TEST(BoundaryNormal, FaceNormalPointsAwayFromTheVolume) {
    const Location tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Location rev[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    ExpectLoc(BoundaryFaceNormal(tri, 3, Location(0, 0, 1)), Location(0, 0, -1));
    ExpectLoc(BoundaryFaceNormal(rev, 3, Location(0, 0, 1)), Location(0, 0, -1));
    const Location quad[4] = {{2, 0, 0}, {2, 3, 0}, {2, 3, 4}, {2, 0, 4}};
    ExpectLoc(BoundaryFaceNormal(quad, 4, Location(1, 1, 1)), Location(1, 0, 0));
    const Location line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_THROW(BoundaryFaceNormal(line, 3, Location(0, 0, 1)), TervanError);
}

TEST(BoundaryNormal, EndsOfAOneDimensionalMesh) {
    ExpectLoc(EndNormal1D(Location(0, 0, 0), Location(1, 0, 0)), Location(-1, 0, 0));
    ExpectLoc(EndNormal1D(Location(5, 0, 0), Location(4, 0, 0)), Location(1, 0, 0));
}

TEST(BoundaryNormal, CancellingOrUndefinedNormalsAreRefused) {
    const Location up(0, 1, 0), down(0, -1, 0);
    ExpectLoc(NormalMean({up, down}), Location());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Location& v : {Location(), NormalMean({up, down}), Location(nan, 0, 0), NormalMean({})}) {
        try {
            InwardUnit(v);
            ADD_FAILURE() << "no refusal";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), "No normal?");
        }
    }
    // The convex corner of the square at the origin: both edge normals,
    // reversed and normalised.
    Location corner = NormalMean({Location(-1, 0, 0), Location(0, -1, 0)});
    ExpectLoc(InwardUnit(corner), Location(1, 1, 0) / std::sqrt(2.0));
}

TEST(SurfaceAngleMax, RightAngleStraightLineAndRounding) {
    // The corner at the origin of the unit square: edges along x = 0 and y = 0.
    const Location inside(0.5, 0.5, 0);
    std::vector<Location> corner = {BoundaryEdgeNormal(Location(0, 0, 0), Location(0, 1, 0), inside),
                                    BoundaryEdgeNormal(Location(1, 0, 0), Location(0, 0, 0), inside)};
    EXPECT_NEAR(SurfaceAngleMax(corner), M_PI / 2, 1e-15);
    // On a straight boundary the normals agree; a unit vector a rounding
    // error longer than 1 must not make the angle undefined.
    const Location n(1.0000000000000002, 0, 0);
    ASSERT_GT(n.Dot(n), 1.0);
    EXPECT_EQ(SurfaceAngleMax({n, n, Location(1, 0, 0)}), 0.0);
    EXPECT_EQ(SurfaceAngleMax({n}), 0.0);
    EXPECT_NEAR(SurfaceAngleMax({Location(1, 0, 0), Location(-1.0000000000000002, 0, 0)}), M_PI, 1e-15);
}

}  // namespace
