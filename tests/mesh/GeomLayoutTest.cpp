/*
 * Checks how eight-node cells, quadrilaterals and five-node loops are numbered before elements are
 * built on them. The two box helpers supply the same cube in two numberings: one already matches
 * kBrickCorner, the other runs around each face and has to be reordered. TestOrder judges a
 * numbering, and its count serves here to confirm the permutation BrickOrder returns. Degenerate
 * cells and loops must end in a TervanError with an exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "mesh/GeomLayout.h"
#include "shell/Error.h"

namespace {

// The unit cube in the layout: corner n at ((1 + r) / 2, (1 + s) / 2, (1 + t) / 2).
void LayoutCube(Location* p, double scale) {
    for (int n = 0; n < 8; ++n)
        p[n] = Location(1 + kBrickCorner[n][0], 1 + kBrickCorner[n][1], 1 + kBrickCorner[n][2]) * (0.5 * scale);
}

// A box numbered 0 to 3 around its bottom face and 4 to 7 above them.
void CyclicBox(Location* p, double scale) {
    const double c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        p[k] = Location(c[k][0], c[k][1], 0) * scale;
        p[k + 4] = Location(c[k][0], c[k][1], 1) * scale;
    }
}

TEST(TestOrder, CountsGaussPointsWithPositiveJacobian) {
    // Volumes run from 1e-21 to 1e9 over these sizes, so a fixed cutoff on the Jacobian would fail
    // at the small end.
    for (double s : {1e-7, 1.0, 1e3}) {
        Location p[8];
        LayoutCube(p, s);
        EXPECT_EQ(TestOrder(p), 8);
        Location mirror[8];
        // Negating x alone flips the sign of each Jacobian, taking the count from 8 to 0.
        for (int n = 0; n < 8; ++n) mirror[n] = Location(-p[n].x, p[n].y, p[n].z);
        EXPECT_EQ(TestOrder(mirror), 0);
        CyclicBox(p, s);
        EXPECT_EQ(TestOrder(p), 4);
        // A flat cell has no good point at all.
        LayoutCube(p, s);
        for (Location& x : p) x.z = 0;
        EXPECT_EQ(TestOrder(p), 0);
    }
}

TEST(BrickOrder, KeepsTheLayoutOrSearchesOne) {
    Location p[8];
    LayoutCube(p, 1.0);
    const std::array<int, 8> same = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(BrickOrder(p), same);
    CyclicBox(p, 1e-7);
    const std::array<int, 8> found = BrickOrder(p);
    const std::array<int, 8> want = {0, 3, 1, 2, 5, 6, 4, 7};
    EXPECT_EQ(found, want);
    Location stored[8];
    // found[n] is the cell node that belongs at layout position n, not the reverse: position 1
    // takes node 3.
    for (int n = 0; n < 8; ++n) stored[n] = p[found[n]];
    EXPECT_EQ(TestOrder(stored), 8);
}

TEST(BrickOrder, FlatOrTwistedCellIsRefused) {
    Location flat[8];
    CyclicBox(flat, 1.0);
    for (Location& x : flat) x.z = 0;
    // A bow-tie top face: its last two corners exchanged.
    Location twisted[8];
    CyclicBox(twisted, 1.0);
    std::swap(twisted[6], twisted[7]);
    for (const Location* cell : {flat, twisted}) {
        try {
            BrickOrder(cell);
            // Records the failure without throwing, so the handler below cannot swallow it.
            ADD_FAILURE() << "no refusal";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), "Brick::Brick no ordering successful");
        }
    }
}

TEST(QuadLoopSense, TurningOfTheFirstThreeCorners) {
    for (double s : {1e-7, 1.0, 1e4}) {
        // The cross product of the two sides is s * s, only 1e-14 at the smallest scale, yet must
        // count as a left turn.
        EXPECT_EQ(QuadLoopSense(Location(0, 0, 0), Location(s, 0, 0), Location(s, s, 0)), 1);
        EXPECT_EQ(QuadLoopSense(Location(0, 0, 0), Location(0, s, 0), Location(s, s, 0)), -1);
        EXPECT_EQ(QuadLoopSense(Location(0, 0, 0), Location(s, s, 0), Location(3 * s, 3 * s, 0)), 0);
    }
}

TEST(PentLoop, FindsTheCollinearTripleAndOrientsTheLoop) {
    const Location ccw[5] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::array<int, 5> identity = {0, 1, 2, 3, 4};
    EXPECT_EQ(PentLoop(ccw, true), identity);
    // The same nodes clockwise give the same loop of points.
    const Location cw[5] = {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {1, 0, 0}};
    std::array<int, 5> loop = PentLoop(cw, true);
    // Points are compared because the indices differ: the reversed loop is 0, 4, 3, 2, 1. They are
    // copies, so the distance is exactly zero.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cw[loop[k]].Distance(ccw[k]), 0.0) << k;
    // Outside a two-dimensional structure the sense is kept.
    const std::array<int, 5> kept = {3, 4, 0, 1, 2};
    // The loop starts so that the middle node of the straight triple, here 4, lands in position 1.
    EXPECT_EQ(PentLoop(cw, false), kept);
    const Location none[5] = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}};
    try {
        PentLoop(none, true);
        ADD_FAILURE() << "no refusal";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "no colinear edge");
    }
}

}  // namespace
