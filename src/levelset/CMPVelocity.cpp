/*
 * Turns polishing pressure into a surface speed that varies from node to node along the front.
 * FindCMPDistance solves the contact law for the mean pad distance, and Precompute uses that
 * distance to fill rateField with one random removal rate per front node, scaled so that the
 * largest is 1. Velocity then only looks the rates up, so the pad distance must be set before
 * Precompute, and Precompute must run before Velocity in each step. The cmp functions work in
 * metres and are plain numerical integrals with a Newton solver on top.
 */
#include "levelset/CMPVelocity.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/LevelSet.h"
#include "mesh/Node.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

double PdbOr(const PdbPath& path, double dflt) {
    return pdbDoubleOr(tcl_interp != nullptr ? tcl_interp->interp() : nullptr, path, dflt);
}

// Twice the square of the 3e-6 deviation used in f and fDot: 2 * 9e-12 = 1.8e-11. kUpper is three
// such deviations, so a change of the deviation must reach all of these places.
const double kSigma2x2 = 1.8e-11;
const double kContact = 25522778272986.15;
const double kUpper = 9e-6;

}  // namespace

namespace levelset_debug {

// A missing interpreter, a missing entry and a failed read all give 0, which Precompute takes as
// no fixed seed; a seed of 0 can therefore not be requested.
long SetSeeds() {
    if (tcl_interp == nullptr) return 0;
    int avail = 0;
    PdbPath path{"LevelSet", "debug", "setSeeds"};
    if (pdbIsAvailable(tcl_interp->interp(), avail, path) != 0 || !avail) return 0;
    long v = 0;
    if (pdbgetInt(tcl_interp->interp(), v, path) != 0) return 0;
    return v;
}

bool PrintSeeds() {
    if (tcl_interp == nullptr) return false;
    int avail = 0;
    PdbPath path{"LevelSet", "debug", "printSeeds"};
    if (pdbIsAvailable(tcl_interp->interp(), avail, path) != 0 || !avail) return false;
    int v = 0;
    if (pdbgetBoolean(tcl_interp->interp(), v, path) != 0) return false;
    return v != 0;
}

}  // namespace levelset_debug

namespace cmp {

// z must not be below w, because pow of a negative base with a fractional exponent is NaN.
// IntegrateSimpson keeps to this by starting at w, as long as w does not exceed b.
double f(double z, double w) {
    double phi = std::exp(-z * z / kSigma2x2) / (std::sqrt(2 * M_PI) * 3e-6);
    return phi * std::pow(z - w, 1.5);
}

double fDot(double z, double w) {
    double phi = std::exp(-z * z / kSigma2x2) / (std::sqrt(2 * M_PI) * 3e-6);
    return -1.5 * phi * std::pow(z - w, 0.5);
}

double IntegrateSimpson(double w, double b, int flag) {
    // Simpson's weights 1, 4, 2, ..., 4, 1 need an even number of intervals.
    const int n = 5000;
    double h = (b - w) / n, sum = 0;
    for (int i = 0; i <= n; ++i) {
        double z = w + i * h;
        double v = flag == 0 ? f(z, w) : fDot(z, w);
        sum += (i == 0 || i == n) ? v : (i % 2 == 1 ? 4 * v : 2 * v);
    }
    return sum * h / 3;
}

double ComputeDist(double P) {
    // Newton's method on the integral of f minus this target. The integral of fDot is the full
    // derivative in w, since the moving lower limit adds nothing where f(w, w) = 0.
    double target = P / kContact;
    auto step = [&](double w) { return w - (IntegrateSimpson(w, kUpper, 0) - target) / IntegrateSimpson(w, kUpper, 1); };
    double wOld = 0, wNew = step(0);
    for (int k = 0; k < 99; ++k) {
        // The test is on the relative change; the 1e-12 keeps the first pass, where wOld is 0,
        // from dividing by zero.
        if (std::fabs((wNew - wOld) / (wOld + 1e-12)) < 1e-10) {
            out::Printf("Pressure applied at CMP pad = %.2fPa. Mean distance between CMP pad and wafer = %em\n", P,
                        wNew);
            return wNew;
        }
        wOld = wNew;
        wNew = step(wOld);
    }
    out::Printf("\n WARNING! Iteration limit exceeded! Approximate distance between CMP brush and wafer = %e\n", wOld);
    return wOld;
}

// Looks the deviation up on every call; code that runs per node passes s itself, as
// MaterialRemovalRate does.
double K(double a, double b) { return K(a, b, PdbOr({"LevelSet", "cmp", "s"}, 3e-6)); }

double K(double a, double b, double s) {
    const int n = 1000;
    double h = (b - a) / n, sum = 0;
    for (int i = 0; i <= n; ++i) {
        double z = a + i * h;
        double v = (z - a) * std::exp(-z * z / (2 * s * s));
        sum += (i == 0 || i == n) ? v : (i % 2 == 1 ? 4 * v : 2 * v);
    }
    return sum * h / 3;
}

}  // namespace cmp

CMPVelocity::CMPVelocity(LevelSet& ls, int i) : VelocityLevel(ls, i) {
    rateField = GridRealData(ls.grid(), "CMPRateData");
}

double CMPVelocity::TopNode() const {
    // Finds the smallest x at which the zero level cuts an x grid line, and stays infinite when
    // none is cut; MaterialRemovalRate then ends up at its largest gap.
    double top = std::numeric_limits<double>::infinity();
    long nx = grid_->nx(), ny = grid_->ny(), nz = grid_->nz();
    RealView phi(*values_, *grid_, slots_);
    const std::vector<double>& xs = grid_->Lines(0);
    for (long iz = 0; iz < nz; ++iz)
        for (long iy = 0; iy < ny; ++iy)
            for (long ix = nx - 1; ix >= 1; --ix) {
                long i = ix + nx * (iy + ny * iz);
                double a = phi[i], b = phi[i - 1];
                // Two zeros are skipped because the weight below would be 0/0; a single zero
                // counts as a crossing at that node.
                if ((a == 0 && b == 0) || a * b > 0) continue;
                // Weight of node ix: a = 1 and b = -3 give -3 / -4 = 0.75, so the point lies
                // nearer to the smaller value.
                double w = b / (b - a);
                top = std::min(top, xs[static_cast<size_t>(ix)] * w + xs[static_cast<size_t>(ix - 1)] * (1 - w));
            }
    return top;
}

double CMPVelocity::MaterialRemovalRate(std::minstd_rand& gen, const Location& p) const {
    const double c = 0.01;
    // The cap of 8.95e-6 stays below the upper limit of 9e-6 passed to K, so even the deepest
    // points keep an interval to integrate over.
    double gap = std::min(8.95e-4 * c, padDistance + 10 * std::fabs(p.x * c - surfaceTop * c));
    std::normal_distribution<double> nd(0.5, sd_);
    double g1 = nd(gen), g2 = nd(gen), g3 = nd(gen);
    // Each factor is held within [0.01, 1], so m lies in [1e-6, 1] and the division by its root
    // raises the rate by 1 to 1000 times. Three draws of 0.5 give m = 0.125 and a factor of about
    // 2.83.
    auto clamp = [](double v) { return std::min(1.0, std::max(0.01, v)); };
    double m = clamp(g1) * clamp(g2) * clamp(g3);
    return cmp::K(gap, 9e-4 * c, s_) / std::sqrt(m);
}

void CMPVelocity::Precompute() {
    // The parameters are read once per step, not per front node.
    s_ = PdbOr({"LevelSet", "cmp", "s"}, 3e-6);
    sd_ = PdbOr({"LevelSet", "cmp", "sd"}, 0.02);
    Exposed();
    surfaceTop = TopNode();
    // The seed is chosen only at the start of the simulated time. Later steps reuse it, so the
    // generator built below restarts the same sequence in each step.
    if (ls_->time < 1e-10) {
        long s = levelset_debug::SetSeeds();
        seed = s != 0 ? static_cast<uint64_t>(s)
                      : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        if (levelset_debug::PrintSeeds()) out::Write("CMP Seed: " + std::to_string(seed) + "\n");
    }
    // Brings the 64-bit seed below the generator's modulus 2^31 - 1 before the narrowing cast; 0
    // becomes 1, because a purely multiplicative generator would stay at 0.
    std::minstd_rand gen(static_cast<std::minstd_rand::result_type>(seed % 2147483647ull == 0 ? 1 : seed % 2147483647ull));
    RealView rv(*rateField, *grid_, slots_);
    RealView phi(*values_, *grid_, slots_);
    long N = ls_->nodeCount();
    long nx = grid_->nx(), ny = grid_->ny(), nz = grid_->nz();
    for (long i = 0; i < N; ++i) rv[i] = 0;
    double largest = 0;
    for (long i = 0; i < N; ++i) {
        long ix = i % nx, iy = (i / nx) % ny, iz = i / (nx * ny);
        // Neighbours in the order z, y, x, with -1 outside the grid. The first one across the
        // front supplies the point and ends the search, so each front node draws its random
        // numbers once and this order affects the result.
        long nb[6] = {iz + 1 < nz ? i + nx * ny : -1, iz > 0 ? i - nx * ny : -1, iy + 1 < ny ? i + nx : -1,
                      iy > 0 ? i - nx : -1,           ix + 1 < nx ? i + 1 : -1,   ix > 0 ? i - 1 : -1};
        for (long m : nb) {
            if (m < 0) continue;
            double a = phi[i], b = phi[m];
            if ((a == 0 && b == 0) || a * b > 0) continue;
            double w = b / (b - a);
            Location p = ls_->NodeAt(i)->position() * w + ls_->NodeAt(m)->position() * (1 - w);
            rv[i] = std::fabs(MaterialRemovalRate(gen, p));
            largest = std::max(largest, rv[i]);
            break;
        }
    }
    // No front node with a positive rate was found; dividing by largest would be 0/0.
    if (!(largest > 0)) throw LevelSetError(kSurfaceLeftGrid);
    for (long i = 0; i < N; ++i) rv[i] /= largest;
}

double CMPVelocity::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (!Exposed(p, n, nb)) return 0.0;
    int m = MatAt(p);
    // Only gas and the chosen material follow the computed rates; other materials get a flat tenth
    // of the rate.
    if (IsGas(m) || (material != nullptr && m == material->number())) return rate * (*rateField)[n];
    return 0.1 * rate;
}
