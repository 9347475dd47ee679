/*
 * Computes the front speed caused by material arriving from a target line above the surface.
 * Precompute finds the top of the current front, places the target on its first run and, unless
 * the first landing keeps everything, solves for the material passed between front points.
 * Velocity then takes the direct flux at a point or looks up that solved total, optionally
 * multiplied by a seeded random roughness. Fluxes are relative to an unshaded point at the surface
 * top, and rate sets the scale. Precompute has to run before Velocity and again once the front has
 * moved; x grows downward.
 */
#include "levelset/SputterVelocity.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

#include "fields/DataFields.h"
#include "levelset/CMPVelocity.h"
#include "levelset/LevelSet.h"
#include "mesh/Node.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

extern "C" {
// LAPACK's LU factorisation and the inverse built from it. The Fortran interface takes its
// arguments by pointer and reads matrices by columns.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace {

// Without a Tcl interpreter a null one is passed on, which leaves that case to pdbDoubleOr.
double PdbOr(const PdbPath& path, double dflt) {
    return pdbDoubleOr(tcl_interp != nullptr ? tcl_interp->interp() : nullptr, path, dflt);
}
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

namespace sputter {

// An empty front yields +infinity in x, so it cannot win a minimum; among equal heights the first
// point is kept.
Location FrontMinX(const LocationSeq& s) {
    if (s.count() == 0) return Location(kInf, 0, 0);
    Location b = s[0];
    for (int i = 1; i < s.count(); ++i)
        if (s[i].x < b.x) b = s[i];
    return b;
}

Location FrontMaxX(const LocationSeq& s) {
    if (s.count() == 0) return Location(-kInf, 0, 0);
    Location b = s[0];
    for (int i = 1; i < s.count(); ++i)
        if (s[i].x > b.x) b = s[i];
    return b;
}

// Works in place, so the contents of a are lost when a singular matrix makes it throw. Filling a
// by rows is fine although LAPACK reads columns, because the inverse of the transpose is the
// transpose of the inverse.
void MatrixInverse(double* a, int n) {
    std::vector<int> piv(static_cast<size_t>(n));
    int info = 0;
    dgetrf_(&n, &n, a, &n, piv.data(), &info);
    if (info != 0) throw LevelSetError("Utils - Matrix inversion failed!");
    int lwork = n * 64;
    std::vector<double> work(static_cast<size_t>(lwork));
    dgetri_(&n, a, &n, piv.data(), work.data(), &lwork, &info);
    if (info != 0) throw LevelSetError("Utils - Matrix inversion failed!");
}

}  // namespace sputter

SputterVelocity::SputterVelocity(LevelSet& ls, double h, double d, bool molecular, bool q3)
    : VelocityLevel(ls, 0), quasi3d(q3), md(molecular), diameter(d), height(h), targetStep(d / 10000) {
    // Zero from SetSeeds selects the clock, so runs differ; another value makes the roughness
    // repeatable.
    long s = levelset_debug::SetSeeds();
    seed = s != 0 ? static_cast<uint64_t>(s)
                  : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    SetTargetSource();
    if (levelset_debug::PrintSeeds()) out::Write("SputterVelocity Seed: " + std::to_string(seed) + "\n");
}

void SputterVelocity::SetParams(double r, const Material* m, double p, double s1, double s2, bool rough) {
    rate = r;
    material = m;
    pressure = p;
    sp1 = s1;
    sp2 = s2;
    roughness = rough;
}

void SputterVelocity::SetTargetSource() {
    targets.clear();
    Node* c = grid_->At(0, grid_->ny() / 2, 0);
    double centre = c->position().y;
    // Ten thousand steps make at most 10001 points, also where rounding
    // keeps a step from advancing y.
    for (double y = centre - diameter / 2; y <= centre + diameter / 2 && targets.count() <= 10000; y += targetStep)
        targets.append(Location(targetX, y, 0));
}

void SputterVelocity::Precompute() {
    Exposed();
    const LocationSeq& front = ls_->frontPoints();
    surfacePoints = front.count();
    if (surfacePoints == 0) throw LevelSetError(kSurfaceLeftGrid);
    surfaceTop = sputter::FrontMinX(front).x;
    // The constructor laid out the target before a front was known, so its points get their x
    // here. This happens once: the target then stays put while the surface moves.
    if (!targetPlaced_) {
        targetX = surfaceTop - height;
        for (int i = 0; i < targets.count(); ++i) targets[i].x = targetX;
        targetPlaced_ = true;
    }
    // With sp1 = 1 the formula in PreComputeTotalFlux reduces to the direct flux, so the matrix
    // work can be skipped.
    directOnly = std::fabs(sp1 - 1) < 1e-10;
    if (directOnly) return;
    PreComputeTotalFlux();
}

double SputterVelocity::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (!Exposed(p, n, nb)) return 0.0;
    double factor = roughness ? ComputeSurfaceRougness(p) : 1.0;
    factor *= rate;
    if (directOnly) return std::fabs(Target2NodeFlux(p) + 1e-4) * factor;
    const LocationSeq& front = ls_->frontPoints();
    // totalFlux is indexed like the front of the last Precompute, so p has to coincide with one of
    // those points; elsewhere just the small base speed remains.
    for (int i = 0; i < front.count() && i < static_cast<int>(totalFlux.size()); ++i)
        if (front[i].Distance(p) < Location::epsilon) return std::fabs(1e-4 + totalFlux[static_cast<size_t>(i)]) * factor;
    return 1e-4 * factor;
}

bool SputterVelocity::Node2TargetVisibility(const Location& P, const Location& T) const {
    if (P.x <= surfaceTop + Location::epsilon) return true;
    if (P.x < T.x + 1e-10) throw LevelSetError("SputterVelocity::Node2TargetVisibility() - Substrate above Source!");
    // x per unit of y along the ray, infinite for a target straight above, where u stays at P.y.
    // From P (1, 0) to T (-3, 2) it is -2, so 0.2 higher up u is 0.1.
    double s = (T.x - P.x) / (T.y - P.y);
    double h = 2 * grid_->MinGridSpace();
    double ylo = grid_->Lines(1).front(), yhi = grid_->Lines(1).back();
    // The ray leaves the grid through its top or its sides.
    for (long i = 1;; ++i) {
        double t = P.x - i * h;
        double u = std::isfinite(s) ? P.y + (t - P.x) / s : P.y;
        if (surfaceTop > t) return true;
        if (u < ylo || u > yhi) return true;
        if (Grad(*grid_, *values_, Location(t, u, 0)) < 0) return false;
    }
}

bool SputterVelocity::VisibleTargetRange(const Location& P, double& start, double& end) const {
    int n = targets.count();
    // Looks outward from the middle for one visible target point, from which each edge is then
    // bisected. This relies on the visible points forming one unbroken stretch.
    int m = n / 2, k = -1;
    for (int j = 0; k < 0 && (m + j < n || m - j >= 0); ++j) {
        if (m + j < n && Node2TargetVisibility(P, targets[m + j])) k = m + j;
        else if (m - j >= 0 && Node2TargetVisibility(P, targets[m - j])) k = m - j;
    }
    if (k < 0) return false;
    if (k <= 1) {
        start = targets[0].y;
    } else {
        // hi stays visible while lo counts as hidden. last is the final probe, on either side of
        // the edge, so start is good to one target step; from k = 5000 about a dozen probes
        // suffice.
        int lo = 0, hi = k, last = k;
        while (lo + 1 < hi) {
            int mid = (lo + hi) / 2;
            last = mid;
            if (Node2TargetVisibility(P, targets[mid])) hi = mid;
            else lo = mid;
        }
        start = targets[last].y;
    }
    if (k >= n - 2) {
        end = targets[n - 1].y;
    } else {
        // b is the highest index known to be visible and lo is b + 1, so the loop ends once hi is
        // next to b.
        int lo = k + 1, hi = n - 1, b = k, last = k;
        while (lo < hi) {
            int mid = (hi + b) / 2;
            last = mid;
            if (Node2TargetVisibility(P, targets[mid])) {
                b = mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        end = targets[last].y;
    }
    return true;
}

// Half the chord at y of a disc whose diameter is the visible stretch: from -5 to 5, y = 3 gives
// 4. The factor of two to the full chord cancels in the ratio taken by Target2NodeFlux.
double SputterVelocity::VisibleTargetLengthZ(double y, double start, double end) const {
    if (std::fabs(y - start) < 1e-10 || std::fabs(y - end) < 1e-10) return 1e-10;
    double half = (end - start) / 2, c = (start + end) / 2;
    double r = half * half - (y - c) * (y - c);
    return r > 0 ? std::sqrt(r) : 0.0;
}

double SputterVelocity::TargetFluxDistrMolDynm(double c) const {
    static const double a2d[8] = {0.604214124, 5.84810519, 25.0546598, 84.4750314,
                                  584.214707,  1073.74573, 826.936723, 233.637438};
    static const double a3d[8] = {0.90027985, 8.07058546, 44.8820294, 114.795176,
                                  986.049377, 1966.5879,  1610.52929, 479.083203};
    const double* a = quasi3d ? a3d : a2d;
    static const int sign[8] = {1, 1, -1, -1, 1, -1, 1, -1};
    // ck starts at c, so there is no constant term and c = 0 gives zero. Large terms cancel, in
    // the 2D set down to about 0.69 at c = 1, so the coefficients need all their digits.
    double v = 0, ck = c;
    for (int i = 0; i < 8; ++i) {
        v += sign[i] * a[i] * ck;
        ck *= c;
    }
    return std::max(0.0, v);
}

double SputterVelocity::Sum(const Location& P, const Location& n, double start, double end, bool) const {
    double sum = 0;
    for (double y = start; y < end + Location::epsilon; y += targetStep) {
        Location r(targetX - P.x, y - P.y, -P.z);
        double d = r.Length();
        if (d < 1e-10) throw LevelSetError("SputterVelocity::Target2NodeFlux - Source so close? Not right!");
        // The absolute values make the sign of n irrelevant, and the caps at 1 absorb rounding.
        double ck = std::min(1.0, std::fabs(n.Dot(r)) / d), ct = std::min(1.0, std::fabs(r.x) / d);
        double e = md ? TargetFluxDistrMolDynm(ct) : ct;
        if (quasi3d)
            sum += ck * e * targetStep * VisibleTargetLengthZ(y, start, end) / (d * d);
        else
            sum += ck * e * targetStep / d;
    }
    return sum;
}

double SputterVelocity::Target2NodeFlux(const Location& P) const {
    double v = 0;
    Location g = Grad(*grid_, *values_, P, v);
    double l = g.Length();
    Location n = l > 0 ? g / l : Location(-1, 0, 0);
    double first = targets[0].y, last = targets[targets.count() - 1].y;
    double start = first, end = last;
    if (P.x > surfaceTop + 1e-10 && !VisibleTargetRange(P, start, end)) return 0.0;
    double s = Sum(P, n, start, end, false);
    // The reference has the same normal, y and z but sits at the surface top with the whole target
    // in view. A point at the top thus gets 1 whatever its tilt, and the ratio reflects depth and
    // shading.
    double ref = Sum(Location(surfaceTop, P.y, P.z), n, first, last, true);
    return ref > 0 ? s / ref : 0.0;
}

bool SputterVelocity::Node2NodeVisibility(const Location& P, const Location& Q) const {
    double d = P.Distance(Q), step = 1.2 * grid_->MinGridSpace();
    // Sampling leaves out both ends, which lie on the front; points no further apart than 1.2
    // spacings see each other without a test.
    for (double o = step; o < d; o += step) {
        Location s(P.x + (Q.x - P.x) * o / d, P.y + (Q.y - P.y) * o / d, 0);
        if (Grad(*grid_, *values_, s) <= -Location::epsilon) return false;
    }
    return true;
}

// Symmetric in P and Q, which must be distinct because d divides. Two walls facing each other at
// distance 2 give 2 / (2 pi), about 0.32.
double SputterVelocity::Node2NodeAngle(const Location& P, const Location& Q) const {
    double v = 0;
    Location nP = Grad(*grid_, *values_, P, v), nQ = Grad(*grid_, *values_, Q, v);
    if (nP.Length() > 0) nP = nP / nP.Length();
    if (nQ.Length() > 0) nQ = nQ / nQ.Length();
    Location r = Q - P;
    double d = r.Length();
    double ca = r.Dot(nP) / d, cb = (P - Q).Dot(nQ) / d;
    return 2 * ca * cb / (M_PI * d);
}

void SputterVelocity::PreComputeTotalFlux() {
    const LocationSeq& fp = ls_->frontPoints();
    int N = fp.count();
    std::vector<double> F0(static_cast<size_t>(N)), V(static_cast<size_t>(N) * N, 0.0);
    auto at = [&](int i, int j) -> double& { return V[static_cast<size_t>(i) * N + j]; };
    for (int i = 0; i < N; ++i) F0[static_cast<size_t>(i)] = Target2NodeFlux(fp[i]);
    // Neighbours in the sequence count as visible; the next loop traces just the pairs still at
    // zero.
    for (int i = 0; i + 1 < N; ++i) at(i, i + 1) = at(i + 1, i) = 1;
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j)
            if (at(i, j) <= Location::epsilon) at(i, j) = at(j, i) = Node2NodeVisibility(fp[i], fp[j]) ? 1 : 0;
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j)
            if (at(i, j) >= Location::epsilon) at(i, j) = at(j, i) = Node2NodeAngle(fp[i], fp[j]) * at(i, j);
    double h = grid_->MinGridSpace();
    // One grid spacing serves as the length of front that each point represents.
    for (double& x : V) x *= h;
    std::vector<double> M(V.size());
    // The flux at a point is F0 plus (1 - sp2) times what the others pass on. Inverting this
    // system covers all bounces at once, at a cost growing with the cube of N.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) M[static_cast<size_t>(i) * N + j] = (i == j ? 1 : 0) - (1 - sp2) * at(i, j);
    sputter::MatrixInverse(M.data(), N);
    // sp1 acts as the share kept at the first landing, sp2 at later ones. For a point that sees no
    // other, sp1 = 0.5 and sp2 = 0.2 give 0.125 + 0.375 = 0.5 of F0, which is sp1. When the two
    // differ, sp2 must not be 1.
    double scale = sp2;
    if (std::fabs(sp1 - sp2) > 1e-10) scale *= (1 - sp1) / (1 - sp2);
    totalFlux.assign(static_cast<size_t>(N), 0.0);
    for (int i = 0; i < N; ++i) {
        double s = 0;
        for (int j = 0; j < N; ++j) s += M[static_cast<size_t>(i) * N + j] * F0[static_cast<size_t>(j)];
        totalFlux[static_cast<size_t>(i)] = scale * s;
        if (std::fabs(sp1 - sp2) > 1e-10) totalFlux[static_cast<size_t>(i)] += (sp1 - sp2) / (1 - sp2) * F0[static_cast<size_t>(i)];
    }
}

double SputterVelocity::ComputeSurfaceRougness(const Location& P) {
    if (!freqRead_) {
        freqRead_ = true;
        nu0_ = PdbOr({"LevelSet", "sputter", "frequency", "nu0"}, 568000);
        num_ = PdbOr({"LevelSet", "sputter", "frequency", "num"}, 1000);
    }
    double nu0 = nu0_, Kn = num_;
    if (Kn <= 1) return 1.0;
    // Restarting from the seed on each call gives all points the same wave phases, so the value is
    // a smooth function of y. A state of zero would stay zero, hence the 1.
    uint64_t state = seed % 2147483647ull;
    if (state == 0) state = 1;
    auto draw = [&]() {
        state = (state * 16807ull) % 2147483647ull;
        return static_cast<double>(state);
    };
    auto R = [&](double y) {
        double sum = 0;
        for (int k = 1; k < Kn; ++k) {
            // Two draws are joined for a finer u; if rounding takes it to 1, the phase is held
            // just below pi.
            double u = (draw() - 1 + (draw() - 1) * 2147483646.0) / 4.6116860098374533e18;
            double phase = u >= 1 ? 3.1415926535897922 : 2 * M_PI * u - M_PI;
            double fk = k * 3 * nu0 / Kn;
            // Each wave is lifted into 0 to 1 and damped by its frequency. With the defaults, 999
            // waves run from 1704 to about 1.7 million, and their weights fall from 0.997 to 0.05.
            sum += 0.5 * (std::sin(phase + 2 * M_PI * fk * y) + 1) * std::exp(-fk / nu0);
        }
        return sum;
    };
    double value = R(P.y);
    // The mean is taken on the first call and kept, so later calls divide by the same number.
    if (!roughMean) {
        const LocationSeq& fp = ls_->frontPoints();
        double s = 0;
        for (int i = 0; i < fp.count(); ++i) s += R(fp[i].y);
        roughMean = std::make_unique<double>(fp.count() > 0 ? s / fp.count() : 1.0);
    }
    return *roughMean > 0 ? value / *roughMean : 1.0;
}
