#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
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
}

// Couplings per unit volume and node shares, by edge (0,1) .. (2,3).
struct TetDual {
    double cpl[6];
    double share[4];
    bool own;
};

TetDual DualOf(const Location* p) {
    GeomInfoTet g(p);
    TetDual d{};
    for (int e = 0; e < 6; ++e) {
        int i, j;
        g.GetCpl(e, i, j, d.cpl[e]);
        EXPECT_EQ(i, GeomInfoTet::first[e]);
        EXPECT_EQ(j, GeomInfoTet::second[e]);
    }
    d.own = g.NodeShares(d.share);
    return d;
}

TEST(GeomInfoTet, CouplingsAndSharesOfAGeneralTetrahedron) {
    // Not a piece of an axis-aligned box: -(g_i . g_j) and quarters.
    const Location p[4] = {{0, 0, 0}, {1, 0, 0}, {0.2, 1, 0}, {0.3, 0.1, 1}};
    GeomInfoTet g(p);
    TetDual d = DualOf(p);
    EXPECT_FALSE(d.own);
    for (int e = 0; e < 6; ++e)
        EXPECT_NEAR(d.cpl[e], -g.ShapeDerivs(GeomInfoTet::first[e], 0).Dot(g.ShapeDerivs(GeomInfoTet::second[e], 0)),
                    1e-14);
}

TEST(GeomInfoTet, CornerOfABoxTakesItsCircumcentricDual) {
    // The unit corner: its circumcentre is the cube's centre, outside it.
    // The dual facets of the legs are quarters of the cube's cross section
    // (area 1/4 over length 1, per volume 1/6); those of the far edges are
    // negative and cancel against the cube's middle tetrahedron. The corner
    // node takes its octant less the piece the middle tetrahedron holds.
    TetDual d = DualOf(kTet);
    ASSERT_TRUE(d.own);
    const double cpl[6] = {1.5, 1.5, 1.5, -0.25, -0.25, -0.25};
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(d.cpl[e], cpl[e], 1e-13);
    const double share[4] = {0.75, 1.0 / 12, 1.0 / 12, 1.0 / 12};
    for (int n = 0; n < 4; ++n) EXPECT_NEAR(d.share[n], share[n], 1e-13);
}

TEST(GeomInfoTet, FivePiecesOfAFlatBrickAddUpToItsBoxDual) {
    // A brick 0.005 x 0.5 x 0.3 cut into five tetrahedra in both of the
    // tensor-product grid's patterns: every corner takes an eighth of the
    // volume, every edge of the brick a quarter of its cross section over
    // its length, and the face diagonals nothing.
    const double a[3] = {0.005, 0.5, 0.3};
    const int patterns[2][5][4] = {
        {{0, 5, 1, 2}, {2, 5, 6, 7}, {0, 4, 5, 7}, {0, 2, 3, 7}, {0, 2, 5, 7}},
        {{1, 4, 5, 6}, {1, 2, 3, 6}, {0, 1, 3, 4}, {3, 4, 6, 7}, {1, 3, 4, 6}},
    };
    const int corner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Location c[8];
    for (int k = 0; k < 8; ++k) c[k] = Location(corner[k][0] * a[0], corner[k][1] * a[1], corner[k][2] * a[2]);
    const double volume = a[0] * a[1] * a[2];
    for (const auto& tets : patterns) {
        double mass[8] = {0};
        std::map<std::pair<int, int>, double> cpl;
        for (const auto& pattern : tets) {
            // Positively oriented, as the mesh orders a tetrahedron.
            int t[4] = {pattern[0], pattern[1], pattern[2], pattern[3]};
            if ((c[t[1]] - c[t[0]]).Dot((c[t[2]] - c[t[0]]).Cross(c[t[3]] - c[t[0]])) < 0) std::swap(t[2], t[3]);
            const Location p[4] = {c[t[0]], c[t[1]], c[t[2]], c[t[3]]};
            GeomInfoTet g(p);
            TetDual d = DualOf(p);
            ASSERT_TRUE(d.own);
            for (int n = 0; n < 4; ++n) mass[t[n]] += d.share[n] * g.Weight(0);
            for (int e = 0; e < 6; ++e) {
                int i = t[GeomInfoTet::first[e]], j = t[GeomInfoTet::second[e]];
                cpl[{std::min(i, j), std::max(i, j)}] += d.cpl[e] * g.Weight(0);
            }
        }
        for (double m : mass) EXPECT_NEAR(m / volume, 0.125, 1e-12);
        for (const auto& [edge, value] : cpl) {
            int axis = -1, differ = 0;
            for (int k = 0; k < 3; ++k)
                if (corner[edge.first][k] != corner[edge.second][k]) {
                    axis = k;
                    ++differ;
                }
            const double want = differ == 1 ? 0.25 * volume / (a[axis] * a[axis]) : 0.0;
            EXPECT_NEAR(value, want, 1e-12 * volume / (a[0] * a[0])) << edge.first << "-" << edge.second;
        }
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
