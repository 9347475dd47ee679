/*
 * Turns a plasma's ion and neutral supply into a local etch speed for the level-set front.
 * PreCompute counts the front points, integrates both fluxes over the opening each one sees,
 * scales them by their maxima, merges them with the yield of the slope and copies the result to
 * grid nodes near the front. PlasmaEtchVelocity::Velocity reads those node values back, so
 * PreCompute has to run first, and again once the front has moved. Here x grows downward and
 * material has negative level values.
 */
#include "levelset/PlasmaEtch.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "doping/SurfaceMask.h"
#include "fields/DataFields.h"
#include "fields/Region.h"
#include "levelset/LevelSet.h"
#include "mesh/Node.h"
#include "shell/Output.h"

namespace {

// exp(x^2) erfc(x), without overflow for large x.
double Erfcx(double x) {
    // At x = 25 exp(x * x) is about 1e271 and still fits a double; a little further it would
    // overflow. The last term of the series is below 1e-8 there.
    if (x < 25) return std::exp(x * x) * std::erfc(x);
    double x2 = x * x;
    return 1 / (x * std::sqrt(M_PI)) * (1 - 1 / (2 * x2) + 3 / (4 * x2 * x2) - 15 / (8 * x2 * x2 * x2));
}

}  // namespace

PlasmaEtch::PlasmaEtch(double voltage, double ratio, AniMesh& grid, RealData& values, LevelSet& ls)
    : ionEnergyRatio(voltage / 0.025), ionNeutralRatio(ratio), grid_(&grid), values_(&values), ls_(&ls) {
    if (!(voltage > 0)) throw LevelSetError("the plasma electrode potential must be positive");
    etchRate_ = GridRealData(grid, "Plasma_EtchRate");
    coverageField_ = GridRealData(grid, "SurfaceCoverage");
    neutralField_ = GridRealData(grid, "NeutralFluxData");
    ionField_ = GridRealData(grid, "IonFluxData");
    *etchRate_ = 0.0;
    *coverageField_ = 0.0;
    *neutralField_ = 0.0;
    *ionField_ = 0.0;
}

bool PlasmaEtch::Masked(int i) const { return mask != nullptr && mask->Masked(ls_->frontPoints()[i]); }

// The clamp keeps the square root real for angles beyond pi/2. Flat ground gives 0.4004, a
// vertical wall about 0.0004.
double PlasmaEtch::Yield(double alpha) { return 0.4 * (0.001 + std::sqrt(std::max(0.0, std::cos(alpha)))); }

// A gradient of (-1, 1) gives 45 degrees; an overhang such as (1, 0) would give 180 and is capped
// at 90. A vanishing gradient counts as flat.
double PlasmaEtch::ComputeSurfaceSlope(const Location& p) const {
    double v = 0;
    Location g = Grad(*grid_, *values_, p, v);
    double l = g.Length();
    if (!(l > 0)) return 0.0;
    double c = std::max(-1.0, std::min(1.0, -g.x / l));
    return std::min(std::acos(c), M_PI / 2);
}

void PlasmaEtch::ComputeVisibleAngle(int i, double& left, double& right) const {
    const LocationSeq& fp = ls_->frontPoints();
    const Location& P = fp[i];
    double l = M_PI / 2, r = M_PI / 2;
    double tol = 1e-3 * grid_->MinGridSpace();
    for (int k = 0; k < fp.count(); ++k) {
        const Location& Q = fp[k];
        double dx = P.x - Q.x, dy = Q.y - P.y;
        // Points no higher than P, P itself included, cannot narrow the window. With P at (1, 0)
        // and Q at (0, 0.5), dx is 1 and the right limit drops to atan(0.5), about 26.6 degrees.
        if (dx <= tol) continue;
        double a = std::atan2(std::fabs(dy), dx);
        if (dy < 0) l = std::min(l, a);
        else r = std::min(r, a);
    }
    left = -l;
    right = r;
}

template <class F>
double PlasmaEtch::Simpson(double left, double right, F fn) const {
    // The step is fixed, so the sample count follows the width: a fully open window of pi takes
    // 315 steps, and a width of zero still gives one sample.
    const double h = 0.009947183943243459;
    long n = static_cast<long>((right - left) / h);
    if (n < 0) return 0.0;
    double sum = 0;
    for (long i = 0; i <= n; ++i) {
        double v = fn(left + i * h);
        sum += (i == 0 || i == n) ? v : (i % 2 == 1 ? 4 * v : 2 * v);
    }
    return h * sum / 3;
}

double PlasmaEtch::MaxwellDistributionTerm(double theta) const {
    double a = ionEnergyRatio;
    double c = std::cos(theta);
    if (!(c > 1e-12)) return 0.0;
    double u = 1 / c, x = std::sqrt(a) * u;
    // exp(a) folded into the exponentials: exp(a - a u^2) <= 1.
    double e = std::exp(a * (1 - u * u));
    // Erfcx(x) * e equals exp(a) erfc(x), but exp(a) alone would overflow beyond a of about 709, a
    // voltage near 17.7. The factor e is exp(-a tan(theta)^2), so the beam narrows as the voltage
    // rises: at a = 400, 0.05 rad off the vertical cuts it to about 0.37.
    double M = (std::sqrt(a) * u * e + 0.8862269254527579 * Erfcx(x) * e) / 1.7724538509055159;
    if (M < 0) throw LevelSetError("PlasmaEtch::MaxwellDistributionTerm() - Negative ion flux value!");
    if (M > 1e10) throw LevelSetError("PlasmaEtch::MaxwellDistributionTerm() - Infinity!");
    return M;
}

double PlasmaEtch::IonFluxIntegral(int i, double power, bool print) const {
    double left, right;
    ComputeVisibleAngle(i, left, right);
    double alpha = ComputeSurfaceSlope(ls_->frontPoints()[i]);
    if (print) {
        std::ostringstream os;
        os << "Left: " << left * 57.29577951308232 << " Right: " << right * 57.29577951308232
           << " Slope: " << alpha * 57.29577951308232 << "\n";
        out::Write(os.str());
    }
    return Simpson(left, right, [&](double t) {
        // alpha has no sign, so |t| treats both sides of the window alike. The clamp drops
        // directions that would strike from behind the surface.
        double c = std::max(0.0, std::cos(std::fabs(t) - alpha));
        return std::pow(c, power) * MaxwellDistributionTerm(t);
    });
}

// Uses the incidence cosine of the ions without their angular weight, so neutrals come equally
// from all open directions.
double PlasmaEtch::NeutralFluxIntegral(int i) const {
    double left, right;
    ComputeVisibleAngle(i, left, right);
    double alpha = ComputeSurfaceSlope(ls_->frontPoints()[i]);
    return Simpson(left, right, [&](double t) { return std::max(0.0, std::cos(std::fabs(t) - alpha)); });
}

void PlasmaEtch::ComputeIonFlux() {
    ion.assign(static_cast<size_t>(frontCount), 0.0);
    double largest = 1e-12;
    for (int i = 0; i < frontCount; ++i) {
        if (Masked(i)) continue;
        ion[static_cast<size_t>(i)] = IonFluxIntegral(i, 1, false);
        largest = std::max(largest, ion[static_cast<size_t>(i)]);
    }
    // largest starts at 1e-12, so a front without flux ends up below this limit and throws before
    // the division.
    if (largest < 1e-10) throw LevelSetError("PlasmaEtch::ComputeIonFlux() - Ion flux is zero!");
    for (double& v : ion) v /= largest;
}

void PlasmaEtch::ComputeNeutralFlux(bool print) {
    neutral.assign(static_cast<size_t>(frontCount), 0.0);
    double largest = 1e-12;
    for (int i = 0; i < frontCount; ++i) {
        if (Masked(i)) continue;
        neutral[static_cast<size_t>(i)] = NeutralFluxIntegral(i);
        if (print) {
            std::ostringstream os;
            os << "Node: " << ls_->frontPoints()[i] << " Neutral Flux: " << neutral[static_cast<size_t>(i)] << "\n";
            out::Write(os.str());
        }
        largest = std::max(largest, neutral[static_cast<size_t>(i)]);
    }
    if (largest < 1e-10) throw LevelSetError("PlasmaEtch::ComputeNeutralFlux() - Neutral flux is zero!");
    for (double& v : neutral) v /= largest;
}

void PlasmaEtch::ComputeEtchRate() {
    coverage.assign(static_cast<size_t>(frontCount), 0.0);
    factor.assign(static_cast<size_t>(frontCount), 0.0);
    double largest = 0;
    for (int i = 0; i < frontCount; ++i) {
        if (Masked(i)) continue;
        size_t k = static_cast<size_t>(i);
        double Y = Yield(ComputeSurfaceSlope(ls_->frontPoints()[i]));
        // With both fluxes at 1, a flat surface and ionNeutralRatio 10, den is 0.55 + 4.004,
        // coverage about 0.12 and the factor about 0.048 before scaling. Where ions dominate, the
        // factor tends to modelConstant * neutral / ionNeutralRatio, so more ions no longer help.
        double den = modelConstant * neutral[k] + ionNeutralRatio * Y * ion[k];
        coverage[k] = den > 0 ? modelConstant * neutral[k] / den : 0.0;
        factor[k] = Y * ion[k] * coverage[k];
        largest = std::max(largest, factor[k]);
    }
    if (largest > 0)
        for (double& v : factor) v /= largest;
}

void PlasmaEtch::SetSurfaceCoverage() {
    std::vector<int> slots = GridSlots(*grid_);
    RealView phi(*values_, *grid_, slots), er(*etchRate_, *grid_, slots), cov(*coverageField_, *grid_, slots),
        nf(*neutralField_, *grid_, slots), inf(*ionField_, *grid_, slots);
    double h5 = 5 * grid_->MinGridSpace();
    const LocationSeq& fp = ls_->frontPoints();
    long N = ls_->nodeCount();
    for (long i = 0; i < N; ++i) {
        if (!(phi[i] <= 0 && phi[i] >= -h5)) continue;
        Location p = ls_->NodeAt(i)->position();
        if (mask != nullptr && mask->Masked(p)) continue;
        int best = -1;
        double bd = std::numeric_limits<double>::infinity();
        // Exhaustive search for the nearest open front point; on a tie the first one stays.
        for (int k = 0; k < frontCount; ++k) {
            if (Masked(k)) continue;
            double d = fp[k].Distance(p);
            if (d < bd) {
                bd = d;
                best = k;
            }
        }
        if (best < 0) throw LevelSetError("PlasmaEtch::SetSurfaceCoverage - Can't find a node!");
        size_t b = static_cast<size_t>(best);
        er[i] = factor[b];
        cov[i] = coverage[b];
        nf[i] = neutral[b];
        inf[i] = ion[b];
    }
}

void PlasmaEtch::PreCompute() {
    *etchRate_ = 0.0;
    *ionField_ = 0.0;
    *neutralField_ = 0.0;
    const LocationSeq& fp = ls_->frontPoints();
    // The flux routines size their arrays by frontCount, so it is set before they run. The etch
    // rate then needs both scaled fluxes, and the copy to the nodes needs the etch rate.
    frontCount = fp.count();
    if (frontCount == 0) throw LevelSetError(kSurfaceLeftGrid);
    bool open = false;
    for (int i = 0; i < frontCount && !open; ++i) open = !Masked(i);
    // Without this test a fully masked front would be reported as zero ion flux.
    if (!open) throw LevelSetError("the mask covers the whole etched surface");
    double top = fp[0].x;
    for (int i = 1; i < frontCount; ++i) top = std::min(top, fp[i].x);
    surfaceTop = top;
    ComputeIonFlux();
    ComputeNeutralFlux(false);
    ComputeEtchRate();
    SetSurfaceCoverage();
}

// The offset keeps nodes with a zero factor creeping at a thousandth of the rate.
double PlasmaEtch::GetEtchRate(const Node& n) const { return (*etchRate_)[n] + 0.001; }

PlasmaEtchVelocity::PlasmaEtchVelocity(double voltage, double ratio, LevelSet& ls, int i)
    : VelocityLevel(ls, i), calc_(std::make_unique<PlasmaEtch>(voltage, ratio, ls.grid(), ls.values(), ls)) {}

// The mask is held here for Velocity and in the calculator for the fluxes, and both must agree.
// The stored rate is never positive, whatever the sign of r.
void PlasmaEtchVelocity::SetParams(double r, const Material* m, SurfaceMask* mk) {
    material = m;
    mask = mk;
    calc_->mask = mk;
    rate = -std::fabs(r);
}

void PlasmaEtchVelocity::Precompute() { calc_->PreCompute(); }

double PlasmaEtchVelocity::Velocity(const Location& p, const Node& n, const Node& nb) {
    bool masked = mask != nullptr && mask->Masked(p);
    int m = MatAt(p);
    if (!IsGas(m) && !(material != nullptr && m == material->number())) return masked ? 1e-10 : 0.001 * rate;
    if (masked) return 1e-10;
    // Rates are stored on the material side, so a node there is preferred: with n at 0.3 and nb at
    // -0.2, nb is read.
    const Node& at = (*values_)[n] < 0 || !((*values_)[nb] < (*values_)[n]) ? n : nb;
    return calc_->GetEtchRate(at) * rate;
}
