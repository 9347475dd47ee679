#include "device/Bdg.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shell/Error.h"

namespace {

BdgAtom At(double x, double y = 0.0) {
    BdgAtom a;
    a.x = x;
    a.y = y;
    return a;
}

TEST(BdgAssembly, NeighboursOneLatticeConstantApartHopByMinusOneAndPlusOne) {
    BdgParameters p;
    const double lo[3] = {0, 0, 0}, hi[3] = {3.3079, 0, 0};
    // The second atom first: assembly couples a pair whichever comes first.
    BdgMatrix H = AssembleBdg({At(3.3079), At(0.0)}, p, lo, hi);
    EXPECT_EQ(H(0, 1), std::complex<double>(-1.0, 0.0));
    EXPECT_EQ(H(1, 0), std::complex<double>(-1.0, 0.0));
    EXPECT_EQ(H(2, 3), std::complex<double>(1.0, 0.0));
    EXPECT_EQ(H(3, 2), std::complex<double>(1.0, 0.0));
    // No particle-hole coupling between different atoms.
    EXPECT_EQ(H(0, 3), std::complex<double>(0.0, 0.0));
}

TEST(BdgAssembly, OnSiteTermsAndThePairPotentialOfItsPhase) {
    BdgParameters p;
    BdgAtom a = At(0.0);
    a.mu = 0.5;
    a.del = 0.2;
    a.phaseInitial = 0.3;
    BdgAtom b = At(50.0);
    b.barrier = 1.0;
    b.del = 0.2;
    const double lo[3] = {0, 0, 0}, hi[3] = {50, 0, 0};
    BdgMatrix H = AssembleBdg({a, b}, p, lo, hi);
    EXPECT_EQ(H(0, 0), std::complex<double>(-0.5, 0.0));
    EXPECT_EQ(H(2, 2), std::complex<double>(0.5, 0.0));
    EXPECT_NEAR(H(2, 0).real(), 0.2 * std::cos(0.3), 1e-15);
    EXPECT_NEAR(H(2, 0).imag(), 0.2 * std::sin(0.3), 1e-15);
    EXPECT_EQ(H(0, 2), std::conj(H(2, 0)));
    // A barrier removes the pair potential; beyond the cutoff no hopping.
    EXPECT_EQ(H(3, 1), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(H(0, 1), std::complex<double>(0.0, 0.0));
}

TEST(BdgAssembly, PeriodicImageAlongY) {
    BdgParameters p;
    // Two atoms at the two y ends of a 10-lattice-constant box are one
    // lattice constant apart through the image.
    const double L = 10 * 3.3079;
    const double lo[3] = {0, 0, 0}, hi[3] = {0, L + 3.3079, 0};
    BdgMatrix H = AssembleBdg({At(0.0, 0.0), At(0.0, L)}, p, lo, hi);
    EXPECT_EQ(H(0, 1), std::complex<double>(-1.0, 0.0));
}

TEST(BdgSolve, SingleSiteGapEquationReachesItsFixedPoint) {
    // One isolated site: |Delta| = sqrt(V^2/4 - mu^2) at low temperature.
    BdgParameters p;
    BdgAtom a = At(0.0);
    a.mu = 0.5;
    a.del = 0.1;
    const double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    std::vector<BdgAtom> atoms{a};
    BdgMatrix H = AssembleBdg(atoms, p, lo, hi);
    for (int it = 0; it < 200; ++it) RecomputeDiagonal(H, atoms, SolveBdg(H, p), p);
    EXPECT_NEAR(std::abs(H(1, 0)), std::sqrt(0.75), 1e-6);
}

TEST(BdgPlanes, CurrentThroughEachPlaneSumsTheCrossingBonds) {
    std::vector<BdgAtom> atoms{At(0), At(1), At(2), At(1)};
    std::vector<double> J(16, 0.0);
    J[0 * 4 + 1] = 1.0;  // 0 -> 1 crosses the plane at x = 1
    J[0 * 4 + 2] = 2.0;  // 0 -> 2 crosses x = 1 and x = 2
    J[2 * 4 + 3] = 5.0;  // from larger to smaller x: no plane
    J[3 * 4 + 2] = 4.0;  // 3 -> 2 crosses x = 2
    std::vector<double> c = PlaneCurrents(atoms, J);
    EXPECT_EQ(c, (std::vector<double>{0.0, 3.0, 6.0, 3.0}));
}

TEST(BdgCheck, Refusals) {
    BdgParameters p;
    p.cutoff = 4.5;
    EXPECT_THROW(CheckBdg(p, 2), TervanError);
    p.cutoff = 4.0;
    EXPECT_THROW(CheckBdg(p, 0), TervanError);
    EXPECT_THROW(CheckBdg(p, 10000), TervanError);
    EXPECT_NO_THROW(CheckBdg(p, 2));
}

TEST(BdgOverlapTable, ShapeOfTheTable) {
    EXPECT_EQ(kBdgOverlap[0], -18887.4396038715);
    EXPECT_EQ(kBdgOverlap[1000], -750.0);
    EXPECT_LT(kBdgOverlap[1225], 0.0);
    EXPECT_GT(kBdgOverlap[1226], 0.0);
    EXPECT_EQ(kBdgOverlap[4000], 2.9136449740101);
    int top = 0;
    for (int k = 0; k < kBdgOverlapRows; ++k)
        if (kBdgOverlap[k] > kBdgOverlap[top]) top = k;
    EXPECT_EQ(top, 1616);
    for (int k = 1; k < kBdgOverlapRows; ++k) {
        if (k <= 1616) EXPECT_GE(kBdgOverlap[k], kBdgOverlap[k - 1]) << k;
        else EXPECT_LE(kBdgOverlap[k], kBdgOverlap[k - 1]) << k;
    }
}

}  // namespace
