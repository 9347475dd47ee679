#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "GeomTestSupport.h"
#include "mesh/GeomVolume.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace geomtest;

void ExpectLoc(const Location& got, const Location& want, double tol = 1e-14) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

const Location kTet[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(GeomInfoTet, UnitTetrahedronNumbers) {
    GeomInfoTet g(kTet);
    EXPECT_NEAR(g.Weight(0), 1.0 / 6, 1e-16);
    EXPECT_EQ(g.ShapeValues(2, 0), 0.25);
    const Location grad[4] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int n = 0; n < 4; ++n) ExpectLoc(g.ShapeDerivs(n, 0), grad[n]);
    const double v[4] = {3, 5, 7, 11};
    EXPECT_NEAR(g.Interpolate(kTet[1], v), 5.0, 1e-14);
    // Couplings -(g_i . g_j): the three edges at the right-angled corner.
    const double want[6] = {1, 1, 1, 0, 0, 0};
    for (int e = 0; e < 6; ++e) {
        int i, j;
        double c;
        g.GetCpl(e, i, j, c);
        EXPECT_EQ(i, GeomInfoTet::first[e]);
        EXPECT_EQ(j, GeomInfoTet::second[e]);
        EXPECT_NEAR(c, want[e], 1e-14);
    }
}

TEST(GeomInfoTet, StrainPatternOfThreeComponents) {
    GeomInfoTet g(kTet);
    struct {
        int row, col, node, dir;
    } table[] = {{0, 0, 0, 0},  {2, 5, 1, 2},  {3, 0, 0, 1},  {3, 1, 0, 0}, {3, 2, 0, -1},
                 {4, 4, 1, 2},  {4, 5, 1, 1},  {4, 3, 1, -1}, {5, 6, 2, 2}, {5, 8, 2, 0}, {5, 7, 2, -1}};
    for (auto& t : table) {
        int node, dir;
        g.BMIndex(t.row, t.col, node, dir);
        EXPECT_EQ(node, t.node) << t.row << "," << t.col;
        EXPECT_EQ(dir, t.dir) << t.row << "," << t.col;
    }
}

TEST(GeomInfoTet, FlatOrMisorderedIsRefusedAtEveryScale) {
    for (double s : {1e-7, 1.0, 1e4}) {
        Location p[4];
        for (int n = 0; n < 4; ++n) p[n] = kTet[n] * s;
        EXPECT_NEAR(GeomInfoTet(p).Weight(0), s * s * s / 6, 1e-12 * s * s * s);
        std::swap(p[1], p[2]);
        try {
            GeomInfoTet g(p);
            ADD_FAILURE() << "misordered tetrahedron accepted";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), "flat or misordered tetrahedra");
        }
        p[3] = Location(s, s, 0);
        EXPECT_THROW(GeomInfoTet{p}, TervanError);
    }
}

// The unit cube with its corners at ((1 + r) / 2, (1 + s) / 2, (1 + t) / 2).
void UnitCube(Location* p, double scale = 1.0) {
    for (int n = 0; n < 8; ++n)
        p[n] = Location(1 + kBrickCorner[n][0], 1 + kBrickCorner[n][1], 1 + kBrickCorner[n][2]) * (0.5 * scale);
}

TEST(GeomInfoBrick, UnitCubeNumbers) {
    Location p[8];
    UnitCube(p);
    GeomInfoBrick g(p);
    double sum = 0;
    for (int q = 0; q < 8; ++q) {
        EXPECT_NEAR(g.Weight(q), 0.125, 1e-15);
        sum += g.Weight(q);
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
    double r, s, t;
    EXPECT_LT(g.FindRST(Location(1, 0, 1), r, s, t), 1e-6);
    EXPECT_NEAR(r, 1, 1e-12);
    EXPECT_NEAR(s, -1, 1e-12);
    EXPECT_NEAR(t, 1, 1e-12);
    const double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_NEAR(g.Interpolate(Location(1, 0, 1), v), 5.0, 1e-12);
    EXPECT_NEAR(g.Contains(Location(0.5, 0.5, 0.5)), 0.0, 1e-12);
    EXPECT_GT(g.Contains(Location(1.5, 0.5, 0.5)), 0.0);
}

// For a rectangular box, rotated and scaled at random, every one of the
// twelve edges couples once, with coefficient times volume a quarter of the
// cross section across the edge over its length.
TEST(GeomInfoBrick, BoxCouplingsAreTheBoxMethodOnes) {
    Rng rng(3);
    for (int inst = 0; inst < 50; ++inst) {
        const double scale = inst % 2 ? 1e-7 : 10.0;
        Affine m = RandomAffine(rng, 3, 3, scale);
        // Orthogonalise the columns: a box, not a parallelepiped.
        Location c0 = m.cols[0], c1 = m.cols[1] - c0 * (c0.Dot(m.cols[1]) / c0.Dot(c0));
        Location c2 = c0.Cross(c1);
        c2 = c2 * (m.cols[2].Length() / c2.Length());
        const Location cols[3] = {c0 * 0.5, c1 * 0.5, c2 * 0.5};
        Location p[8];
        for (int n = 0; n < 8; ++n) {
            p[n] = m.origin;
            for (int a = 0; a < 3; ++a) p[n] += cols[a] * kBrickCorner[n][a];
        }
        GeomInfoBrick g(p);
        double volume = 0;
        for (int q = 0; q < 8; ++q) volume += g.Weight(q);
        const double len[3] = {c0.Length(), c1.Length(), c2.Length()};
        EXPECT_LT(Rel(volume / (len[0] * len[1] * len[2]), 1.0), 1e-9);
        ASSERT_EQ(g.NumEdges(), 12);
        std::set<std::pair<int, int>> seen;
        for (int e = 0; e < 12; ++e) {
            int i, j;
            double c;
            g.GetCpl(e, i, j, c);
            seen.insert({std::min(i, j), std::max(i, j)});
            int axis = -1, differ = 0;
            for (int a = 0; a < 3; ++a)
                if (kBrickCorner[i][a] != kBrickCorner[j][a]) ++differ, axis = a;
            ASSERT_EQ(differ, 1);
            double want = len[(axis + 1) % 3] * len[(axis + 2) % 3] / 4 / len[axis];
            EXPECT_LT(Rel(c * volume / want, 1.0), 1e-9);
        }
        EXPECT_EQ(seen.size(), 12u);
        int i = -3, j = -3;
        double c = -3;
        g.GetCpl(12, i, j, c);
        EXPECT_EQ(i, -3);
    }
}

TEST(GeomInfoBrick, NegativeJacobianWarnsAndFlatIsRefused) {
    Location p[8];
    UnitCube(p);
    for (Location& x : p) x.x = -x.x;  // the mirror image
    {
        out::Capture cap;
        GeomInfoBrick g(p);
        std::string all;
        for (int q = 0; q < 8; ++q) {
            EXPECT_NEAR(g.Weight(q), -0.125, 1e-15);
            all += "warning brick has non-postiive jacobian\n";
        }
        EXPECT_EQ(cap.out, all);
    }
    for (double s : {1e-7, 1.0}) {
        UnitCube(p, s);
        for (Location& x : p) x.z = 0;
        EXPECT_THROW(GeomInfoBrick{p}, TervanError);
    }
}

}  // namespace
