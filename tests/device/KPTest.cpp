/*
 * Checks the KP band models, the table interpolation, the Miller index parser and the sweep over
 * directions. The models are compared with each other, with themselves at -k, and with closed
 * values at k = 0 and under strain. Energies come back as six numbers in equal-spin pairs, so the
 * tests read entries 0, 2 and 4 or step by two.
 */
#include "device/KP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shell/Error.h"

namespace {

KP Silicon(const std::string& solver) { return KP(0.025, KPParameters{}, "(001)<100>", solver, 600, 600); }

// Takes one energy from each pair and sorts them, so that two results can be compared without
// relying on the order in which a model lists its bands.
BandTriple Sorted(const BandEnergies& e) {
    BandTriple t{e[0], e[2], e[4]};
    std::sort(t.begin(), t.end());
    return t;
}

const Kvec kPoints[] = {{0.08, 0.03, 0.05}, {0.3, 0.0, 0.0}, {0.1, 0.2, -0.05}, {-0.2, 0.15, 0.25}};

TEST(KPModels, CreemerAndXYZPauliEqualLuttingerKohnWithoutStrain) {
    const KP lk = Silicon(""), creemer = Silicon("Creemer"), pauli = Silicon("XYZPauli");
    const double third = KPParameters{}.delta / 3;
    for (const Kvec& k : kPoints) {
        const BandEnergies a = lk.findEigen(k), c = creemer.findEigen(k), p = pauli.findEigen(k);
        for (int s = 0; s < 6; s += 2) {
            EXPECT_NEAR(c[s], a[s], 1e-12) << s;
            // The XYZ form carries the spin-orbit shift of -delta/3.
            EXPECT_NEAR(p[s], a[s] - third, 1e-12) << s;
        }
        // HH is the lower J = 3/2 pair in every model.
        EXPECT_LE(a[2], a[0]);
        EXPECT_LE(c[2], c[0]);
    }
}

TEST(KPModels, ZoneCentreAndInversionSymmetry) {
    // XYZ and BirPikus are held only to this symmetry between k and -k; no test here compares
    // their energies with another model's.
    for (const char* solver : {"", "Creemer", "XYZPauli", "XYZ", "BirPikus"}) {
        const KP kp = Silicon(solver);
        for (const Kvec& k : kPoints) {
            const BandTriple a = Sorted(kp.findEigen(k)), b = Sorted(kp.findEigen(Kvec{-k.x, -k.y, -k.z}));
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << solver;
        }
    }
    // With k = 0 the first two pairs meet at zero and the third lies 0.044 above them.
    const BandEnergies e = Silicon("").findEigen(Kvec{});
    EXPECT_NEAR(e[0], 0.0, 1e-15);
    EXPECT_NEAR(e[2], 0.0, 1e-15);
    EXPECT_NEAR(e[4], 0.044, 1e-15);
    // Only the exact names choose a model.
    const BandEnergies lower = Silicon("creemer").findEigen(kPoints[0]), lk = Silicon("").findEigen(kPoints[0]);
    EXPECT_EQ(lower, lk);
}

TEST(KPModels, HydrostaticStrainShiftsLuttingerKohnByMinusATimesTrace) {
    const KP kp = Silicon("");
    VoigtStrain e;
    // The first three entries are the normal strains, so the trace is 3 * 0.01 = 0.03 and each
    // level moves down by 2.46 * 0.03 = 0.0738.
    e.e = {0.01, 0.01, 0.01, 0, 0, 0};
    const BandEnergies a = kp.findEigenStrain(kPoints[1], e), b = kp.findEigen(kPoints[1]);
    for (int s = 0; s < 6; ++s) EXPECT_NEAR(a[s], b[s] - 2.46 * 0.03, 1e-12);
}

TEST(KPInterpolate, ReproducesACubicAndRefusesOutsideTheTable) {
    auto cubic = [](double x) { return 1 - 2 * x + 0.5 * x * x + 0.25 * x * x * x; };
    for (int n : {5, 8}) {
        std::vector<double> xs(n), ys(n);
        // The assignment inside the call fills xs as well as ys. The quadratic term makes the
        // spacing grow (0, 0.31, 0.64, ...), so a formula that assumes even steps would fail.
        for (int i = 0; i < n; ++i) ys[i] = cubic(xs[i] = 0.3 * i + 0.01 * i * i);
        // Covers the first interval, the second node, the last interval and the last node itself.
        for (double x : {0.05, 0.31, xs[n - 2] + 0.01, xs[n - 1]})
            EXPECT_NEAR(interpolate(x, n, xs.data(), ys.data()), cubic(x), 1e-12) << n << " " << x;
        // The range is open below and closed above: the first node is refused although it is in
        // the table, while the last one was accepted in the loop before.
        EXPECT_THROW(interpolate(xs[0], n, xs.data(), ys.data()), TervanError);
        EXPECT_THROW(interpolate(xs[n - 1] + 1e-9, n, xs.data(), ys.data()), TervanError);
    }
}

TEST(KPMiller, AxesAndRefusals) {
    Kvec n, u;
    // Blanks inside the brackets are allowed, and a minus sign belongs to the digit after it, so
    // 1-10 reads as 1, -1, 0.
    ParseMiller("(110) < 1-10 >", n, u);
    EXPECT_EQ(n.x, 1);
    EXPECT_EQ(n.z, 0);
    EXPECT_EQ(u.y, -1);
    struct Case {
        const char* text;
        const char* message;
    };
    // (112)<1-10> is orthogonal, 1 - 1 + 0 = 0, yet it gets the index message and not the
    // orthogonality one.
    const Case cases[] = {{"(001)", "Bad Miller index"},
                          {"<100>", "Bad Miller index"},
                          {"(112)<1-10>", "Bad Miller index"},
                          {"(001)[100]", "Bad Miller index"},
                          {"(001)<001>", "Miller indicies are not orthogonal"},
                          {"(001)<00-1>", "Miller indicies are not orthogonal"}};
    for (const Case& c : cases) {
        try {
            ParseMiller(c.text, n, u);
            ADD_FAILURE() << c.text;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(KPMasses, DirectionIsNormalisedAndSweepCoversTheSphere) {
    const KP kp = Silicon("");
    const BandTriple a = kp.BandQuadraticFit(Kvec{1, 0, 0}, VoigtStrain{});
    const BandTriple b = kp.BandQuadraticFit(Kvec{2, 0, 0}, VoigtStrain{});
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a[i], b[i]);
    int calls = 0;
    double polar = 0;
    radialKSpaceSweep([&](const Kvec& u, double, double) {
        ++calls;
        EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1.0, 1e-12);
        // Directions above and below the equator must cancel, so a sweep that covered one half
        // more densely would leave a sum other than zero.
        polar += u.z;
    });
    EXPECT_EQ(calls, 1891);
    EXPECT_NEAR(polar, 0.0, 1e-9);
}

}  // namespace
