/*
 * Computes Fermi-Dirac integrals from fitted series, superconductor functions from weighted sums
 * over tabulated nodes, an integral across two gaps by adaptive trapezoids, and Gaussian random
 * numbers. The scalar functions do the work, and the Vector members at the end apply them value by
 * value. The three fsc functions share two node rules, built on first use, and the same
 * temperature bands and takeover points, so a changed limit has to change in all three. The random
 * draws share one generator per thread.
 */
#include "math/SpecialFunctions.h"

#include <cmath>
#include <cfloat>
#include <cstdint>
#include <random>

#include "math/FscTables.h"
#include "math/Vector.h"
#include "shell/Error.h"

namespace {

// The powers start at exp(y), not at a constant, so the sum fades to zero as y falls; the callers
// use it only for negative y.
double ExpSeries(double y, const double (&c)[7]) {
    double sum = 0.0;
    for (int k = 0; k < 7; ++k) sum += c[k] * std::exp((k + 1) * y);
    return sum;
}

template <int N>
double Poly(double y, const double (&c)[N]) {
    double sum = c[0];
    for (int k = 1; k < N; ++k) sum += c[k] * std::pow(y, k);
    return sum;
}

// c0 + c1 / y^2 + ... + c6 / y^12.
double Asymptotic(double y, const double (&c)[7]) {
    double sum = c[0];
    for (int k = 1; k < 7; ++k) sum += c[k] / std::pow(y, 2 * k);
    return sum;
}

// A rule of nodes and weights, with each weight multiplied by exp(S node)
// once, in logarithms: the product appears in every term of the sums and
// overflows when formed from its factors at the far nodes.
struct Rule {
    // At most 150, the room in weight. The node table is only pointed to, so it must outlive the
    // rule.
    int count;
    double scale;  // S
    const double* root;
    double weight[150];
    Rule(int n, double s, const double* roots, const double* weights) : count(n), scale(s), root(roots) {
        for (int k = 0; k < n; ++k) weight[k] = std::exp(std::log(weights[k]) + s * roots[k]);
    }
};

const Rule& HighRule() {
    static const Rule rule(100, 25.0, fsc_roots_high_t, fsc_weights_high_t);
    return rule;
}

const Rule& LowRule() {
    static const Rule rule(150, 150.0, fsc_roots_low_t, fsc_weights_low_t);
    return rule;
}

double ClosedCount(double x) { return x * std::sqrt(1.0 - 1.0 / (x * x)); }

// sum of weight (e^(S u) + 1) / (e^((u - x) t) + 1)
double CountSum(const Rule& r, double x, double t) {
    // The stored weight already carries e^(S u), so multiplying by 1 + e^(-S u) gives weight (e^(S
    // u) + 1) without forming the large exponential here.
    double sum = 0.0;
    for (int k = 0; k < r.count; ++k) {
        double u = r.root[k];
        sum += r.weight[k] * (1.0 + std::exp(-r.scale * u)) / (std::exp((u - x) * t) + 1.0);
    }
    return sum;
}

// sum of factor(u) weight (e^(-S u / 2) + e^(S u / 2))^2 / (e^((x - u) s) + e^((u - x) s))^2
template <class Factor>
double DerivativeSum(const Rule& r, double x, double t, Factor factor) {
    const double s = t / 2.0;
    double sum = 0.0;
    for (int k = 0; k < r.count; ++k) {
        double u = r.root[k];
        // Squaring a and multiplying by the stored e^(S u) restores (e^(-S u / 2) + e^(S u /
        // 2))^2. At nodes far from x, d may overflow to infinity, and the term then becomes zero.
        double a = 1.0 + std::exp(-r.scale * u);
        double d = std::exp((x - u) * s) + std::exp((u - x) * s);
        sum += factor(u) * r.weight[k] * a * a / (d * d);
    }
    return sum;
}

[[noreturn]] void BadTemperature() { throw TervanError("Vector::fsc below 3.5 invalid for BCS Theory"); }

// Each thread seeds its own generator once, on its first draw, so threads need no lock and a run's
// numbers do not repeat in the next.
std::mt19937& Generator() {
    thread_local std::mt19937 gen([] {
        std::random_device device("default");
        return device();
    }());
    return gen;
}

double Uniform(std::mt19937& gen) {
    double g1 = gen(), g2 = gen();
    // Two 32-bit draws form the low and high words of a 64-bit fraction. A double cannot hold all
    // 64 bits: the largest pair, 2^64 - 1, rounds up to 2^64 and gives exactly 1, which the next
    // line pulls back below 1.
    double u = (g1 + g2 * 4294967296.0) / 18446744073709551616.0;
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

}  // namespace

// ---- Fermi-Dirac integrals ------------------------------------------------

double f12(double y) {
    static const double neg[7] = {1.0, -0.353568, 0.192439, -0.122973, 0.077134, -0.036228, 0.008346};
    static const double low[7] = {0.765147, 0.604911, 0.189885, 0.020307, -0.00438, -0.000366, 0.000133};
    static const double mid[7] = {0.777114, 0.581307, 0.206132, 0.01768, -0.006549, 0.000784, -0.000036};
    static const double big[7] = {0.752253, 0.928195, 0.680839, 25.7829, -553.636, 3531.43, -3254.65};
    if (y < 0.0) return ExpSeries(y, neg);
    if (y < 2.0) return Poly(y, low);
    if (y <= 4.0) return Poly(y, mid);
    return std::pow(y, 1.5) * Asymptotic(y, big);
}

// The ranges here break at 2.5 and 5, not at 2 and 4 as in f12. At y = 0 the two fits give
// 0.604857 and 0.604856.
double fn12(double y) {
    static const double neg[7] = {0.999909, -0.706781, 0.572752, -0.466318, 0.324511, -0.152889, 0.033673};
    static const double low[9] = {0.604856, 0.38008,   0.05932,  -0.014526, -0.004222,
                                  0.001335, 0.000291, -0.000159, 0.000018};
    static const double mid[8] = {0.638086, 0.292266, 0.159486, -0.077691,
                                  0.01865,  -0.002736, 0.000249, -1.15092787987e-05};
    static const double big[7] = {1.12873, -0.470698, -0.453108, -228.975, 8303.5, -118124.0, 632895.0};
    if (y < 0.0) return ExpSeries(y, neg);
    if (y < 2.5) return Poly(y, low);
    if (y <= 5.0) return Poly(y, mid);
    return std::pow(y, 0.5) * Asymptotic(y, big);
}

double f32(double y) {
    static const double neg[7] = {1.0, -0.176826, 0.064772, -0.033677, 0.021353, -0.011451, 0.003032};
    static const double low[7] = {0.8672, 0.765101, 0.302693, 0.062718, 0.005793, -0.001342, 0.000089};
    static const double big[7] = {0.300901, 1.85581, -0.466432, -7.71648, 120.535, -800.702, 2189.84};
    if (y < 0.0) return ExpSeries(y, neg);
    if (y <= 4.0) return Poly(y, low);
    return std::pow(y, 2.5) * Asymptotic(y, big);
}

// ---- superconductor functions ---------------------------------------------

double fsc(double x, double t) {
    if (t < 50.0) {
        if (x > 13.0 - 6.5 * std::log10(t)) return ClosedCount(x);
        return CountSum(HighRule(), x, t);
    }
    if (t < 1000.0) {
        if (x > 4.032 - std::log10(t)) return ClosedCount(x);
        return CountSum(LowRule(), x, t);
    }
    if (t >= 1000.0) return x > 1.0 ? ClosedCount(x) : 0.0;
    BadTemperature();
}

// The closed form takes over at the same temperature as in fsc, so that
// this is the derivative of fsc everywhere.
double d1fsc(double x, double t) {
    // Differentiating 1 / (e^((u - x) t) + 1) by x brings out this factor t and leaves the squared
    // denominator of DerivativeSum.
    auto times = [t](double) { return t; };
    if (t < 50.0) return DerivativeSum(HighRule(), std::fmin(x, 13.0 - 6.5 * std::log10(t)), t, times);
    if (t < 1000.0) return DerivativeSum(LowRule(), std::fmin(x, 4.032 - std::log10(t)), t, times);
    if (t >= 1000.0) return x > 1.0 ? 1.0 / std::sqrt(1.0 - 1.0 / (x * x)) : 0.0;
    BadTemperature();
}

double d2fsc(double x, double t) {
    // Nodes below x count negatively and those above positively. Past the takeover point the
    // result is zero, since the closed form does not depend on t.
    auto lever = [x](double u) { return (u - x) / u; };
    if (t < 50.0) return x > 13.0 - 6.5 * std::log10(t) ? 0.0 : DerivativeSum(HighRule(), x, t, lever);
    if (t < 1000.0) return x > 4.032 - std::log10(t) ? 0.0 : DerivativeSum(LowRule(), x, t, lever);
    if (t >= 1000.0) return 0.0;
    BadTemperature();
}

// Each pass halves the step and evaluates only the new midpoints; half the previous estimate
// accounts for the old points. For x^2 on [0, 1] the estimates run 0.5, 0.375, 0.34375. The
// tolerance is relative to the newest estimate, and the function throws when no pass up to the
// 26th meets it.
double trapezoidal(const std::function<double(double)>& f, double a, double b, double tol) {
    const double h = b - a;
    double estimate = h * (f(a) + f(b)) / 2.0;
    for (int n = 1; n <= 27; ++n) {
        const double step = h / std::ldexp(1.0, n);
        const long points = 1L << (n - 1);
        double sum = 0.0;
        for (long k = 1; k <= points; ++k) sum += f(a + static_cast<double>(2 * k - 1) * step);
        double next = step * sum + estimate / 2.0;
        if (n == 27) break;
        // A NaN quotient (a zero integral) counts as converged.
        if (!(std::fabs((next - estimate) / next) > tol)) return next;
        estimate = next;
    }
    throw NumericalError("tsc integration tolerance exceeded");
}

double tsc(double v, double delta1, double delta2, double vt1, double vt2) {
    if (3.5 * vt1 > delta1) throw TervanError("The critical temperature has been exceeded for delta1 and Vt1");
    if (3.5 * vt2 > delta2) throw TervanError("The critical temperature has been exceeded for delta2 and Vt2");
    // Valid only where e exceeds delta2 and e - v exceeds delta1 in magnitude; elsewhere a square
    // root takes a negative argument and yields NaN.
    auto g = [=](double e) {
        double fermi = 1.0 / (1.0 + std::exp((e - v) / vt1)) - 1.0 / (1.0 + std::exp(e / vt2));
        double r2 = delta2 / e, r1 = delta1 / (e - v);
        return fermi / (std::sqrt(1.0 - r2 * r2) * std::sqrt(1.0 - r1 * r1));
    };
    auto piece = [&](double a, double b) { return trapezoidal(g, a, b, 0.01); };
    double result = 0.0;
    // The integrand grows without bound at the edge. Starting 1e-15 above it avoids the division
    // by zero, and the short pieces let the step refine there without spending the same fine step
    // on the whole range.
    const double edge = v + delta1 > delta2 ? v + delta1 : delta2;
    result += piece(edge + 1e-15, edge + 1e-10);
    result += piece(edge + 1e-10, edge + 1e-5);
    result += piece(edge + 1e-5, 10.0 * (v + delta1 + delta2));
    // A second window, from delta2 to v - delta1, opens only at this voltage. Both its ends are
    // singular, so the short pieces appear at each.
    if (v > delta1 + delta2) {
        const double top = v - delta1;
        result += piece(delta2 + 1e-15, delta2 + 1e-10);
        result += piece(delta2 + 1e-10, delta2 + 1e-5);
        result += piece(delta2 + 1e-5, top - 1e-5);
        result += piece(top - 1e-5, top - 1e-10);
        result += piece(top - 1e-10, top - 1e-15);
    }
    return result;
}

double randn(double sigma) {
    std::mt19937& gen = Generator();
    double u, w, s;
    do {
        u = 2.0 * Uniform(gen) - 1.0;
        w = 2.0 * Uniform(gen) - 1.0;
        // Polar method: points outside the unit circle are redrawn, which keeps the logarithm from
        // turning positive, and s = 0 is rejected because the result divides by s.
        s = u * u + w * w;
    } while (s > 1.0 || s == 0.0);
    return 0.0 + sigma * w * std::sqrt(-2.0 * std::log(s) / s);
}

// ---- Vector members -------------------------------------------------------

void Vector::f12(const Vector& a) {
    // The leading :: picks the scalar function over the member of the same name. The loop runs
    // over this vector's size, so the argument must hold at least as many values.
    for (int i = 0; i < size_; ++i) data_[i] = ::f12(a.data_[i]);
}

void Vector::fn12(const Vector& a) {
    for (int i = 0; i < size_; ++i) data_[i] = ::fn12(a.data_[i]);
}

void Vector::f32(const Vector& a) {
    for (int i = 0; i < size_; ++i) data_[i] = ::f32(a.data_[i]);
}

void Vector::fsc(const Vector& x, const Vector& t) {
    for (int i = 0; i < size_; ++i) data_[i] = ::fsc(x.data_[i], t.data_[i]);
}

void Vector::d1fsc(const Vector& x, const Vector& t) {
    for (int i = 0; i < size_; ++i) data_[i] = ::d1fsc(x.data_[i], t.data_[i]);
}

void Vector::d2fsc(const Vector& x, const Vector& t) {
    for (int i = 0; i < size_; ++i) data_[i] = ::d2fsc(x.data_[i], t.data_[i]);
}

void Vector::tsc(const Vector& v, const Vector& delta1, const Vector& delta2, const Vector& vt1,
                 const Vector& vt2) {
    for (int i = 0; i < size_; ++i)
        data_[i] = ::tsc(v.data_[i], delta1.data_[i], delta2.data_[i], vt1.data_[i], vt2.data_[i]);
}

void Vector::dtsc(const Vector&, const Vector&, const Vector&, const Vector&, const Vector&, int) {
    for (int i = 0; i < size_; ++i) data_[i] = 0.0;
}

void Vector::randn() {
    // Each value serves as the standard deviation of its own draw and is then overwritten by it.
    for (int i = 0; i < size_; ++i) data_[i] = ::randn(data_[i]);
}

void Vector::randn(const Vector& a) {
    // Draws for every value of a (the size taken), so no value is left
    // undefined.
    if (a.size_ > capacity_) ReSize(a.size_);
    for (int i = 0; i < a.size_; ++i) data_[i] = ::randn(a.data_[i]);
    size_ = a.size_;
}
