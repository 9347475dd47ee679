/*
 * Checks how far along a given motion a line or a tetrahedron can go before it has all but
 * collapsed, and the search for the smallest positive root of a polynomial. The shape checks take
 * the corners and their displacements and answer with a fraction of the motion, or infinity when
 * nothing limits it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MeshTestSupport.h"
#include "mesh/CollapseLimit.h"
#include "mesh/Tri.h"

namespace {

using meshtest::EpsilonScope;

const double kInf = std::numeric_limits<double>::infinity();

TEST(CheckLine, ApproachingAndParting) {
    EpsilonScope eps(1e-8);
    Location p[2] = {{0, 0, 0}, {1, 0, 0}};
    // The ends close in at relative speed 1: roots 0.95 and 1.05.
    Location closing[2] = {{0.5, 0, 0}, {-0.5, 0, 0}};
    // The length is |1 - t|, which is down to 0.05 of its start at t = 0.95.
    EXPECT_NEAR(CheckLine(p, closing), 0.95, 1e-12);
    Location parting[2] = {{-0.5, 0, 0}, {0.5, 0, 0}};
    EXPECT_EQ(CheckLine(p, parting), kInf);
    Location rigid[2] = {{0.3, -2, 1}, {0.3, -2, 1}};
    EXPECT_EQ(CheckLine(p, rigid), kInf);
    // Already of zero length: no limit of its own.
    Location point[2] = {{1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(CheckLine(point, closing), kInf);
}

TEST(CheckTet, ApexAtItsHeightsSpeed) {
    EpsilonScope eps(1e-8);
    Location p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.3, 2.0}};
    Location m[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, -2.0}};
    // The height is 2 - 2t, so a twentieth of the volume is left at t = 0.95.
    EXPECT_NEAR(CheckTet(p, m), 0.95, 1e-12);
    // Either orientation of the corners.
    Location q[4] = {p[1], p[0], p[2], p[3]};
    // Swapping two corners turns the sign of the volume; the motions must be swapped alongside.
    Location n[4] = {m[1], m[0], m[2], m[3]};
    EXPECT_NEAR(CheckTet(q, n), 0.95, 1e-12);
    Location rigid[4] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    EXPECT_EQ(CheckTet(p, rigid), kInf);
    Location away[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 5.0}};
    EXPECT_EQ(CheckTet(p, away), kInf);
    // All corners lie in z = 0, so there is no volume to lose.
    Location flat[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    EXPECT_EQ(CheckTet(flat, m), kInf);
}

TEST(SmallestPositiveRoot, EveryStretchIsSearched) {
    // (1 - t/2)(1 - t/3)(1 - t/5): the smallest positive root is 2.
    Polynomial p;
    // coeff[k] belongs to t to the power k.
    p.degree = 3;
    p.coeff[0] = 1.0;
    p.coeff[1] = -(1.0 / 2 + 1.0 / 3 + 1.0 / 5);
    p.coeff[2] = 1.0 / 6 + 1.0 / 10 + 1.0 / 15;
    p.coeff[3] = -1.0 / 30;
    EXPECT_NEAR(SmallestPositiveRoot(p), 2.0, 1e-14);
    // Roots at -1 and 4 only: (1 + t)(1 - t/4).
    Polynomial q;
    q.degree = 2;
    q.coeff[0] = 1.0;
    // 1 - 1/4 = 0.75; the root at -1 must be passed over.
    q.coeff[1] = 0.75;
    q.coeff[2] = -0.25;
    EXPECT_NEAR(SmallestPositiveRoot(q), 4.0, 1e-14);
    // A negligible leading term is trimmed: 1 - t.
    Polynomial r;
    r.degree = 3;
    r.coeff[0] = 1.0;
    r.coeff[1] = -1.0;
    // coeff[2] is not set here, so the test counts on a new Polynomial starting with zeros.
    r.coeff[3] = 1e-30;
    EXPECT_NEAR(SmallestPositiveRoot(r), 1.0, 1e-14);
    Polynomial none;
    none.degree = 2;
    none.coeff[0] = 1.0;
    // 1 + t * t has no real root.
    none.coeff[2] = 1.0;
    EXPECT_EQ(SmallestPositiveRoot(none), kInf);
}

}  // namespace
