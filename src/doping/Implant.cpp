/*
 * Evaluates analytic implant profiles and reads the moments that shape them. A constructor takes
 * its moments directly or through ReadImpDataFile; Build then checks them, sets the shape's
 * coefficients and calls Normalize, which fixes norm_ by numerical integration. From then on
 * Vertical returns Shape scaled by eff_ / norm_, and the dose integral, the depth search and the
 * point response build on Vertical. Changing eff_ later rescales the profile without a new
 * integration. A profile value that is not finite throws instead of being returned.
 */
#include "doping/Implant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "doping/ImpData.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;

std::string MomentText(const Moments& mo) {
    char buf[256];
    snprintf(buf, sizeof buf, "range %g um, spread %g um, skewness %g, kurtosis %g, lateral %g um", mo.range * 1e4,
             mo.spread * 1e4, mo.skewness, mo.kurtosis, mo.lateral * 1e4);
    return buf;
}

double Simpson(double fa, double fm, double fb, double h) { return h * (fa + 4.0 * fm + fb) / 6.0; }

// Halves [a, b] until the two half estimates together agree with the whole one. The values fa, fm
// and fb are passed down, so each call evaluates f only twice. Simpson's error falls about 16-fold
// on halving, so diff / 15 estimates the error left and is added as a correction. The tolerance is
// halved with the interval so that the errors of the pieces add up to about eps, and depth ends
// the recursion where the tolerance is not met.
template <class F>
double AdaptiveSimpson(const F& f, double a, double b, double fa, double fm, double fb, double whole, double eps,
                       int depth) {
    double m = 0.5 * (a + b);
    double lm = 0.5 * (a + m), rm = 0.5 * (m + b);
    double flm = f(lm), frm = f(rm);
    double left = Simpson(fa, flm, fm, m - a), right = Simpson(fm, frm, fb, b - m);
    double diff = left + right - whole;
    if (depth <= 0 || std::fabs(diff) <= 15.0 * eps) return left + right + diff / 15.0;
    return AdaptiveSimpson(f, a, m, fa, flm, fm, left, 0.5 * eps, depth - 1) +
           AdaptiveSimpson(f, m, b, fm, frm, fb, right, 0.5 * eps, depth - 1);
}

}  // namespace

void CheckMoments(const Moments& mo, bool pearson, const std::string& what) {
    bool ok = std::isfinite(mo.range) && std::isfinite(mo.spread) && std::isfinite(mo.lateral) && mo.spread > 0.0 &&
              mo.lateral > 0.0;
    // The Gaussian skips this test because its shape uses neither skewness nor kurtosis. For a
    // Pearson with skewness 1 the kurtosis must exceed 2.
    if (pearson)
        ok = ok && std::isfinite(mo.skewness) && std::isfinite(mo.kurtosis) &&
             mo.kurtosis > mo.skewness * mo.skewness + 1.0;
    if (!ok)
        throw TervanError("implant: invalid moments (" + MomentText(mo) + ")" + (what.empty() ? "" : " " + what),
                          {"TERVAN", "IMPLANT", "MOMENTS"});
}

// Dividing by latNorm_ makes the weight integrate to 1 over y. SetLateral must have run first: a
// spread of 0 leads to 0/0 here and throws.
double Implant::Lateral(double y) const {
    double v = std::exp(-0.5 * (y / latSpread_) * (y / latSpread_)) / latNorm_;
    if (!std::isfinite(v)) throw NumericalError("Implant::Lateral computed an invalid result");
    return v;
}

double Implant::Response(double depth, double lat, double front, int dim) const {
    double v = Vertical(depth);
    // Where the profile is 0 the lateral factors are not evaluated. In three dimensions the same
    // spread serves both directions.
    if (v == 0.0 || dim < 2) return v;
    v *= Lateral(lat);
    if (dim > 2) v *= Lateral(front);
    return v;
}

// The erfc branches keep intervals on one side of 0 accurate. At a = 9s erf has already rounded to
// 1, so a difference of two erf values would be 0, while erfc is still about 2e-19. An interval
// around 0 uses erf, whose two terms have opposite signs and so add up.
double NormalMass(double a, double b, double s) {
    const double r = 1.0 / (1.4142135623730951 * s);
    if (a > 0.0) return 0.5 * (std::erfc(a * r) - std::erfc(b * r));
    if (b < 0.0) return 0.5 * (std::erfc(-b * r) - std::erfc(-a * r));
    return 0.5 * (std::erf(b * r) - std::erf(a * r));
}

double Implant::LateralIntegral(double depth, double a, double b) const {
    double v = Vertical(depth);
    return v == 0.0 ? 0.0 : v * NormalMass(a, b, latSpread_);
}

void Implant::SetLateral(double s) {
    latSpread_ = s;
    latNorm_ = kSqrt2Pi * s;
}

// Samples panels of about half a spread first, so that a narrow peak does not slip between the
// points, then refines each panel adaptively. An interval of 100 spreads starts with 200 panels;
// beyond 4000 the panels grow longer instead. The cap is applied before the cast, so a huge ratio
// cannot overflow the int. An empty or reversed interval gives 0.
double Implant::Integrate(double a, double b) const {
    if (!(b > a)) return 0.0;
    auto f = [this](double x) { return Vertical(x); };
    double piece = spread_ > 0.0 ? 0.5 * spread_ : (b - a);
    int n = static_cast<int>(std::min(4000.0, std::ceil((b - a) / piece)));
    n = std::max(n, 1);
    double h = (b - a) / n;
    std::vector<double> fx(2 * n + 1);
    for (int i = 0; i <= 2 * n; ++i) fx[i] = f(a + 0.5 * h * i);
    double coarse = 0.0;
    for (int i = 0; i < n; ++i) coarse += Simpson(fx[2 * i], fx[2 * i + 1], fx[2 * i + 2], h);
    // The relative tolerance is shared among the n panels. The tiny added term keeps it above 0
    // when the coarse sum is 0.
    double eps = 1e-11 * std::fabs(coarse) / n + 1e-300;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double x0 = a + h * i;
        sum += AdaptiveSimpson(f, x0, x0 + h, fx[2 * i], fx[2 * i + 1], fx[2 * i + 2],
                               Simpson(fx[2 * i], fx[2 * i + 1], fx[2 * i + 2], h), eps, 40);
    }
    if (!std::isfinite(sum))
        throw NumericalError("Integrate computed an invalid result (range " + std::to_string(range_ * 1e4) +
                             " um, spread " + std::to_string(spread_ * 1e4) + " um)");
    return sum;
}

double Implant::IntegrateDose(double a, double b) const { return Integrate(a, b); }

// Walks down in steps of a twentieth of the spread, adding up dose, then bisects the step in which
// the total reaches the target. Sixty halvings narrow that step to rounding level. A dose that the
// profile does not reach returns maxDepth_.
double Implant::DepthEquivalent(double dose) const {
    if (dose <= 0.0) return 0.0;
    double h = spread_ > 0.0 ? 0.05 * spread_ : maxDepth_ / 1000.0;
    double d = 0.0, sum = 0.0;
    while (d < maxDepth_) {
        double piece = Integrate(d, d + h);
        if (sum + piece >= dose) {
            double lo = d, hi = d + h;
            for (int i = 0; i < 60; ++i) {
                double mid = 0.5 * (lo + hi);
                if (sum + Integrate(d, mid) >= dose)
                    hi = mid;
                else
                    lo = mid;
            }
            return 0.5 * (lo + hi);
        }
        sum += piece;
        d += h;
    }
    return maxDepth_;
}

void Implant::Normalize() {
    norm_ = 1.0;
    // Splitting at range_ puts that depth on a panel edge. A range of 0 or less leaves the first
    // part empty.
    double I = Integrate(0.0, range_ > 0.0 ? range_ : 0.0) + Integrate(std::max(range_, 0.0), maxDepth_);
    if (!std::isfinite(I) || I == 0.0)
        throw TervanError("implant: the profile cannot be normalised (range " + std::to_string(range_ * 1e4) +
                              " um, spread " + std::to_string(spread_ * 1e4) + " um)",
                          {"TERVAN", "IMPLANT", "MOMENTS"});
    norm_ = I / eff_;
}

// ---------------------------------------------------------------- Gaussian

Gaussian::Gaussian(const Material* m, double energy, double dose, const ImpData& table) : Implant(m, energy, dose) {
    Build(ReadImpDataFile(table, m, energy));
}

Gaussian::Gaussian(const Material* m, double energy, double dose, const Moments& mo) : Implant(m, energy, dose) {
    Build(mo);
}

void Gaussian::Build(const Moments& mo) {
    CheckMoments(mo, false, "");
    denseMask_ = mo.denseMask;
    range_ = mo.range;
    spread_ = mo.spread;
    SetLateral(mo.lateral);
    maxDepth_ = 100.0 * spread_ + range_;
    norm_ = 1.0;
    // Normalise the shape at unit effective dose, then scale.
    double keep = eff_;
    // With the real value a dose of 0 would make the integral 0, and Normalize would throw.
    eff_ = 1.0;
    Normalize();
    eff_ = keep;
}

// A positive offset_ moves the profile deeper: its peak lies at offset_ + range_.
double Gaussian::Shape(double x) const {
    double u = (x - offset_ - range_) / spread_;
    return std::exp(-0.5 * u * u);
}

double Gaussian::Vertical(double x) const {
    double v = Shape(x) * eff_ / norm_;
    if (!std::isfinite(v))
        throw NumericalError("Gaussian computed an invalid result (" +
                             MomentText(Moments{range_, spread_, 0.0, 3.0, latSpread_}) + ")");
    return v;
}

// ----------------------------------------------------------------- Pearson

Pearson::Pearson(const Material* m, double energy, double dose, const ImpData& table) : Implant(m, energy, dose) {
    Build(ReadImpDataFile(table, m, energy));
}

Pearson::Pearson(const Material* m, double energy, double dose, const Moments& mo) : Implant(m, energy, dose) {
    Build(mo);
}

// The shape solves f'/f = (x - c1) / (c0 + c1 x + c2 x^2), with x measured from range_, so the
// mode is at x = c1_ and not at the range. Skewness 1 and kurtosis 4 give A = 10, c1 = -0.7s, c0 =
// -1.3s^2, c2 = 0.1 and D = 1.01s^2: shape_ is 6, with roots near -1.5s and 8.5s.
void Pearson::Build(const Moments& mo) {
    CheckMoments(mo, true, "");
    denseMask_ = mo.denseMask;
    const double g = mo.skewness, b = mo.kurtosis, s = mo.spread;
    skew_ = g;
    kurt_ = b;
    double A = 10.0 * b - 12.0 * g * g - 18.0;
    if (A == 0.0)
        throw TervanError("implant: no Pearson distribution has these moments (" + MomentText(mo) + ")",
                          {"TERVAN", "IMPLANT", "MOMENTS"});
    c1_ = -g * s * (b + 3.0) / A;
    c0_ = -s * s * (4.0 * b - 3.0 * g * g) / A;
    c2_ = -(2.0 * b - 3.0 * g * g - 6.0) / A;
    // The moments of a normal distribution end here: skewness 0 and kurtosis 3 give c2 = 0, by
    // which the lines below divide.
    if (c2_ == 0.0)
        throw TervanError("implant: Pearson distribution with c2 = 0 (" + MomentText(mo) + ")",
                          {"TERVAN", "IMPLANT", "MOMENTS"});
    double D = c1_ * c1_ - 4.0 * c0_ * c2_;
    // For D < 0 the roots are complex and t_ comes from |D|. The lower_ and upper_ derived from it
    // then mean nothing, but LogValue returns for type 4 before it reads them.
    t_ = std::sqrt(std::fabs(D));
    double r1 = -0.5 * (c1_ - t_) / c2_, r2 = -0.5 * (c1_ + t_) / c2_;
    lower_ = std::min(r1, r2);
    upper_ = std::max(r1, r2);
    expFactor_ = c1_ / c2_ + 2.0 * c1_;
    shape_ = D < 0.0 ? 4 : (D == 0.0 ? 5 : 6);
    SetLateral(mo.lateral);
    range_ = mo.range;
    spread_ = s;
    maxDepth_ = 100.0 * s + range_;
    norm_ = 1.0;
    logPeak_ = 0.0;
    // Shape is taken relative to the value at the mode, so it is 1 there.
    logPeak_ = LogValue(c1_);
    if (!std::isfinite(logPeak_))
        throw TervanError("implant: Pearson distribution without a finite mode (" + MomentText(mo) + ")",
                          {"TERVAN", "IMPLANT", "MOMENTS"});
    double keep = eff_;
    eff_ = 1.0;
    Normalize();
    eff_ = keep;
}

// The logarithm of the unscaled shape at x = depth - offset - range; -inf
// outside the support of the bounded types.
double Pearson::LogValue(double x) const {
    double Q = c0_ + c1_ * x + c2_ * x * x;
    double w = 2.0 * c2_ * x + c1_;
    // The factor 1e8 turns cm^2 into um^2. It adds only a constant, which logPeak_ cancels in
    // Shape.
    double base = std::log(std::fabs(Q) * 1e8) / (2.0 * c2_);
    if (shape_ == 4) return base - expFactor_ * std::atan2(w, t_) / t_;
    // Support of types V and VI, from where the mode lies against the roots.
    if (c1_ < lower_) {
        // The mode lies below both roots, so the profile ends at the lower one. The formula takes
        // |Q| and would go on giving values past it.
        if (x >= lower_) return -INFINITY;
    } else if (c1_ > upper_) {
        if (x <= upper_) return -INFINITY;
    } else if (x <= lower_ || x >= upper_) {
        return -INFINITY;
    }
    if (shape_ == 5) return base + expFactor_ / w;
    const double l = base - 0.5 * expFactor_ * std::log(std::fabs((w - t_) / (w + t_))) / t_;
    if (std::isfinite(l) || l == -INFINITY) return l;
    // A rounding away from a root of Q (w = -t or w = t there) the two
    // logarithms no longer cancel and give inf or inf - inf. The shape goes
    // there as |x - root| to the power of the two terms' factors, so it is 0
    // where that power is positive.
    const double power = 0.5 / c2_ + (w < 0.0 ? 0.5 : -0.5) * expFactor_ / t_;
    return power > 0.0 ? -INFINITY : INFINITY;
}

double Pearson::Shape(double x) const {
    double l = LogValue(x - offset_ - range_);
    // An INFINITY from LogValue is not caught here: it passes through exp and makes Vertical
    // throw.
    if (l == -INFINITY) return 0.0;
    return std::exp(l - logPeak_);
}

double Pearson::Vertical(double x) const {
    double v = Shape(x) * eff_ / norm_;
    if (!std::isfinite(v))
        throw NumericalError("Pearson::Vertical computed an invalid result (" +
                             MomentText(Moments{range_, spread_, skew_, kurt_, latSpread_}) + ")");
    return v;
}

// ------------------------------------------------------------ moment files

int fgtmom(const std::string& file, double energy, Moments& out, int* line) {
    // These values stay in `out` when no row is used, so a caller must test the returned code
    // first.
    out = Moments{0.0, 1e-4, 1.0, 4.0, 1e-4};
    if (file.empty()) return -1;
    std::ifstream in(file);
    if (!in) return -1;
    std::string text;
    // Starts as a row of zeros, so an energy below the first row is interpolated from the origin:
    // with a first row at 10 keV, 5 keV gives half of each of its values.
    double prev[6] = {0, 0, 0, 0, 0, 0};
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (text[first] == '*' || text[first] == '#') continue;
        std::istringstream row(text);
        double v[6];
        for (double& x : v)
            if (!(row >> x) || !std::isfinite(x)) {
                if (line != nullptr) *line = number;
                return -2;
            }
        // The first row at or above the energy ends the search, so rows must be in ascending
        // order, and rows after it are not read even if malformed. Between rows at 10 and 30 keV,
        // 15 keV gives w = 0.25, a quarter of the upper row and three quarters of the lower.
        if (v[0] >= energy) {
            double w = (v[0] == energy || v[0] == prev[0]) ? 1.0 : (energy - prev[0]) / (v[0] - prev[0]);
            double r[5];
            for (int k = 0; k < 5; ++k) r[k] = w * v[k + 1] + (1.0 - w) * prev[k + 1];
            out = Moments{r[0], r[1], r[2], r[3], r[4]};
            return 0;
        }
        std::copy(v, v + 6, prev);
    }
    return -4;
}

Moments ReadImpDataFile(const ImpData& table, const Material* m, double energy) {
    std::optional<std::string> file = table.GetFile(m);
    const std::string name = m != nullptr ? m->pdbName() : std::string("?");
    if (file) {
        Moments mo;
        int line = 0;
        int code = fgtmom(*file, energy, mo, &line);
        char e[64];
        snprintf(e, sizeof e, "%g keV", energy);
        if (code == -1)
            throw TervanError("implant: cannot open the moment file " + *file + " (" + name + ", " + e + ")",
                              {"TERVAN", "READ", *file});
        if (code == -2)
            throw TervanError("implant: malformed row at line " + std::to_string(line) + " of the moment file " +
                                  *file + " (" + name + ", " + e + ")",
                              {"TERVAN", "READ", *file});
        if (code == -4)
            throw TervanError("Unable to find ion and material in data file " + *file + ": no row reaches " + e +
                                  " (" + name + ")",
                              {"TERVAN", "READ", *file});
        mo.range *= 1e-4;
        mo.spread *= 1e-4;
        mo.lateral *= 1e-4;
        // The model is not known here, so skewness and kurtosis go untested; Pearson::Build checks
        // them.
        CheckMoments(mo, false, "in the moment file " + *file + " at " + e);
        return mo;
    }
    // Reached only when the table holds no file for the material; a recorded file that fails has
    // thrown above. The spreads are tiny but not 0, so these moments still pass CheckMoments in
    // Build.
    out::Write("Error reading data from file for material " + name + "\n");
    out::Write("Treating the material " + name + " as a very dense mask\n");
    return Moments{0.0, 1e-9, 1.0, 4.0, 1e-9, true};
}
