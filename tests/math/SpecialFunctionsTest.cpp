/*
 * Checks closed-form fits, generated quadrature tables and the numerical helpers of the math
 * library against reference integrals and known limits. The references come from one Simpson
 * routine, which two integrand builders and the table test feed after a change of variable that
 * removes the end-point singularity. Comparisons are mostly relative, because the values span many
 * orders of magnitude. The tests share no state apart from whatever the random generator keeps
 * between draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "math/FscTables.h"
#include "math/SpecialFunctions.h"
#include "math/Vector.h"
#include "shell/Error.h"

namespace {

// Composite Simpson rule with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n) {
    // The weights run 1, 4, 2, 4, 1 for n = 4, so n must be even for the last interior point to
    // get its 4.
    double h = (b - a) / n, sum = f(a) + f(b);
    for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 ? 4 : 2);
    return sum * h / 3;
}

// The Fermi-Dirac integral of order j, normalised by Gamma(j + 1), by
// quadrature in s with e = s^2.
double FermiDirac(double j, double y) {
    // With e = s^2, e^j de becomes 2 s^(2j + 1) ds. For j = -0.5 the power is 0, so the integrand
    // stays finite at s = 0, where e^-0.5 would not. The range ends at e = max(y, 0) + 60, where
    // the occupation has fallen to about exp(-60) or less.
    auto f = [&](double s) {
        double e = s * s;
        return 2.0 * std::pow(s, 2.0 * j + 1.0) / (1.0 + std::exp(e - y));
    };
    return Simpson(f, 0.0, std::sqrt(std::fmax(y, 0.0) + 60.0), 20000) / std::tgamma(j + 1.0);
}

// The smeared count by quadrature, with u = 1 + v^2.
double Count(double x, double t) {
    // The density u / sqrt(u^2 - 1) is singular at u = 1. Since u^2 - 1 = v^2 (v^2 + 2) and du =
    // 2v dv, the v cancels. At the upper limit (u - x) t equals t + 80, so the tail left out is
    // negligible.
    auto f = [&](double v) {
        double u = 1.0 + v * v;
        return 2.0 * u / std::sqrt(v * v + 2.0) / (1.0 + std::exp((u - x) * t));
    };
    return Simpson(f, 0.0, std::sqrt(x + 80.0 / t), 40000);
}

}  // namespace

TEST(SpecialFunctions, FermiDiracFitsFollowTheIntegrals) {
    EXPECT_EQ(f12(0), 0.765147);
    EXPECT_EQ(fn12(0), 0.604856);
    EXPECT_EQ(f32(0), 0.8672);
    // Far below zero the normalised integral tends to exp(y) for any order, so the ratio tests the
    // exponential tail.
    EXPECT_NEAR(f12(-30) / std::exp(-30.0), 1.0, 1e-6);
    struct Fn {
        double (*f)(double);
        double order;
    } fns[] = {{f12, 0.5}, {fn12, -0.5}, {f32, 1.5}};
    for (const Fn& fn : fns) {
        for (double y : {-5.0, -1.0, 0.5, 1.9, 2.1, 3.0, 4.5, 6.0, 15.0, 40.0}) {
            double ref = FermiDirac(fn.order, y);
            EXPECT_NEAR(fn.f(y) / ref, 1.0, 4e-3) << "order " << fn.order << " y " << y;
        }
    }
    // Adjacent pieces meet.
    for (double b : {0.0, 2.0, 4.0}) EXPECT_NEAR(f12(b - 1e-12) / f12(b + 1e-12), 1.0, 1e-3);
    // Each break is crossed by only 2e-12, too little for the function itself to move, so the
    // ratio shows the jump between two pieces.
    for (double b : {0.0, 2.5, 5.0}) EXPECT_NEAR(fn12(b - 1e-12) / fn12(b + 1e-12), 1.0, 1e-3);
    for (double b : {0.0, 4.0}) EXPECT_NEAR(f32(b - 1e-12) / f32(b + 1e-12), 1.0, 1e-3);
}

// The generated tables carry the rules' known end entries (high
// temperature) and integrate the weight's moments.
TEST(SpecialFunctions, QuadratureTablesIntegrateTheirWeight) {
    EXPECT_EQ(fsc_roots_high_t[0], 1.00025);
    EXPECT_EQ(fsc_roots_high_t[99], 15.9933);
    EXPECT_EQ(fsc_weights_high_t[0], 6.15817e-13);
    EXPECT_EQ(fsc_weights_high_t[99], 2.10413e-174);
    EXPECT_EQ(fsc_roots_low_t[0], 1.00003);
    struct Rule {
        const double *root, *weight;
        int n;
        double S;
    } rules[] = {{fsc_roots_high_t, fsc_weights_high_t, 100, 25}, {fsc_roots_low_t, fsc_weights_low_t, 150, 150}};
    for (const Rule& r : rules) {
        for (int power : {0, 1, 3}) {
            auto f = [&](double v) {  // x = 1 + v^2
                double x = 1.0 + v * v;
                // For large x the exponential overflows to infinity and the term becomes 0, which
                // is the right limit. The integrals are tiny, with a factor of about exp(-150) for
                // the second rule, so only a ratio can be tested.
                return 2.0 * x * std::pow(x, power) / std::sqrt(v * v + 2.0) / (std::exp(r.S * x) + 1.0);
            };
            double ref = Simpson(f, 0.0, 6.0, 200000);
            double sum = 0;
            for (int k = 0; k < r.n; ++k) sum += r.weight[k] * std::pow(r.root[k], power);
            EXPECT_NEAR(sum / ref, 1.0, 2e-5) << "S " << r.S << " power " << power;
        }
    }
}

TEST(SpecialFunctions, SuperconductorCountAgainstQuadrature) {
    EXPECT_EQ(fsc(0.5, 2000), 0.0);
    // At this large t the count is its sharp-step limit: 0 for x below 1 and sqrt(x^2 - 1) above,
    // here sqrt(4 - 1).
    EXPECT_DOUBLE_EQ(fsc(2.0, 2000), std::sqrt(3.0));
    EXPECT_NEAR(fsc(1.5, 10), 1.1032, 1e-4);
    struct Case {
        double x, t;
    } cases[] = {{1.5, 10}, {0.5, 10}, {2.0, 30}, {1.1, 600}, {0.8, 100}, {1.3, 60}, {3.0, 5}};
    for (const Case& c : cases) {
        // The tolerance is relative down to a count of 1e-3 and then stays at 5e-7, which matters
        // for x = 0.8, t = 100, where the count is nearly zero.
        EXPECT_NEAR(fsc(c.x, c.t), Count(c.x, c.t), 5e-4 * std::fmax(Count(c.x, c.t), 1e-3)) << c.x << " " << c.t;
        // d1fsc is the derivative of fsc, also between 500 and 1000.
        double h = 1e-5;
        double numeric = (fsc(c.x + h, c.t) - fsc(c.x - h, c.t)) / (2 * h);
        EXPECT_NEAR(d1fsc(c.x, c.t), numeric, 1e-4 * std::fmax(std::fabs(numeric), 1.0)) << c.x << " " << c.t;
    }
    // The derivative of sqrt(x^2 - 1) is 1 / sqrt(1 - 1 / x^2), and 1.21 is 1.1 squared.
    EXPECT_DOUBLE_EQ(d1fsc(1.1, 1200), 1.0 / std::sqrt(1.0 - 1.0 / 1.21));
    for (double t : {1000.0, 5000.0}) EXPECT_EQ(d2fsc(1.2, t), 0.0);
    EXPECT_TRUE(std::isfinite(d2fsc(1.2, 100)));
    EXPECT_THROW(fsc(1.0, NAN), TervanError);
    EXPECT_THROW(d1fsc(1.0, NAN), TervanError);
}

TEST(SpecialFunctions, TunnellingCurrentAndItsRefusals) {
    EXPECT_EQ(tsc(0.0, 1.0, 1.0, 0.1, 0.1), 0.0);  // no bias, equal temperatures: no current
    EXPECT_GT(tsc(3.0, 1.0, 1.0, 0.1, 0.1), 0.0);
    try {
        tsc(1.0, 1.0, 1.0, 0.3, 0.1);
        FAIL();
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "The critical temperature has been exceeded for delta1 and Vt1");
    }
    EXPECT_THROW(tsc(1.0, 1.0, 1.0, 0.1, 0.3), TervanError);
    VectorDynamic v(3);
    v = 5.0;
    // The same vector is the target and all five vector arguments, and its 5s must be replaced by
    // zeros.
    v.dtsc(v, v, v, v, v, 2);
    EXPECT_EQ(v.normI(), 0.0);
}

TEST(SpecialFunctions, TrapezoidalRule) {
    int calls = 0;
    // The counter is captured by reference, so it counts correctly even if the callable is copied.
    EXPECT_EQ(trapezoidal([&](double) { ++calls; return 0.0; }, 0, 1, 0.01), 0.0);
    EXPECT_EQ(calls, 3);
    EXPECT_NEAR(trapezoidal([](double x) { return x * x; }, 0, 1, 1e-8), 1.0 / 3.0, 1e-8);
    // An empty std::function throws when it is called, and that exception must reach the caller
    // unchanged.
    EXPECT_THROW(trapezoidal(std::function<double(double)>(), 0, 1, 0.1), std::bad_function_call);
}

TEST(SpecialFunctions, NormalDeviates) {
    EXPECT_EQ(randn(0.0), 0.0);
    // x starts with one element and must take the length of sigma.
    VectorDynamic sigma(20000), x(1);
    sigma = 2.0;
    x.randn(sigma);
    ASSERT_EQ(x.size(), 20000);
    double mean = 0, var = 0;
    for (int i = 0; i < x.size(); ++i) mean += x[i] / x.size();
    for (int i = 0; i < x.size(); ++i) var += (x[i] - mean) * (x[i] - mean) / x.size();
    // The standard error of the mean is 2 / sqrt(20000), about 0.014, so the bound is some four
    // standard errors wide; for the deviation it is about six.
    EXPECT_NEAR(mean, 0.0, 0.06);
    EXPECT_NEAR(std::sqrt(var), 2.0, 0.06);
    EXPECT_NE(randn(1.0), randn(1.0));
}
