#include "device/FloatingSolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "device/DevSolver.h"
#include "math/Vector.h"

namespace {

// The first trial moves the potential by about a thermal voltage; later
// ones, until the current changes sign, by at most four times the last
// move and never more than a potential's damped Newton step.
constexpr double kFirstStep = 0.025;
constexpr double kGrowth = 4.0;
constexpr double kLargestStep = 0.1;
// The search ends when a trial moves the potential by no more than this
// (volts, relative above 1 V): far below what any reading of it shows.
constexpr double kSettled = 1e-9;
constexpr int kTrials = 200;

bool Usable(const NewtonResult& r) { return !r.failed && !r.diverged && !r.scriptError; }

// Holds the network contacts while alive.
class Held {
public:
    explicit Held(DevSolver& s) : s_(s) { s_.HoldNetwork(true); }
    ~Held() { s_.HoldNetwork(false); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    DevSolver& s_;
};

// Holds the anchors while alive.
class HeldAnchors {
public:
    explicit HeldAnchors(DevSolver& s) : s_(s) { s_.HoldAnchors(true); }
    ~HeldAnchors() { s_.HoldAnchors(false); }
    HeldAnchors(const HeldAnchors&) = delete;
    HeldAnchors& operator=(const HeldAnchors&) = delete;

private:
    DevSolver& s_;
};

// A failed trial is taken again this many times, each half as far from
// the last one that passed.
constexpr int kHalvings = 8;
// A level's steps before its source has changed sign grow to at most
// this (V): a failed trial is taken again half as far.
constexpr double kLargestLevelStep = 1.0;
// The search for the levels ends when each moved by no more than this
// (volts, relative above 1 V); the sources' rounding near equilibrium
// leaves their sign uncertain over a few nanovolts.
constexpr double kLevelSettled = 1e-8;
// Two trials this close (V) give a secant that measures the source's slope
// at the root.
constexpr double kLocal = 1e-3;
// The fall of the source's logarithm that a step aims at before the
// source has changed sign (a factor 1e4).
constexpr double kLogFall = 9.2;

}  // namespace

NewtonResult SolveAnchored(DevSolver& solver, Newton& newton, Vector& work) {
    HeldAnchors held(solver);
    const size_t n = solver.anchorCount();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v(n), i(n, 0.0), vLast(n), iLast(n), next(n), slope(n, nan);
    std::vector<double> below(n, nan), above(n, nan);
    for (size_t k = 0; k < n; ++k) v[k] = next[k] = solver.AnchorLevelNow(k);
    int iterations = 0;
    NewtonResult r;
    auto trial = [&] {
        for (size_t k = 0; k < n; ++k) solver.SetAnchorLevel(k, next[k]);
        r = newton.Solve(work);
        iterations += r.iterations;
        r.iterations = iterations;
        if (!Usable(r)) return false;
        for (size_t k = 0; k < n; ++k) {
            i[k] = solver.AnchorSource(k);
            if (!std::isfinite(i[k])) {
                r.diverged = 1;
                return false;
            }
        }
        return true;
    };
    if (!trial()) return r;
    DevSolver::Kept good = solver.Keep();
    // Before the source has changed sign it may fall exponentially
    // towards the root (a junction's current, a thermal voltage per
    // e-fold): a secant step on it then moves by about a thermal voltage,
    // one on its logarithm by as many as the fall it aims at.
    std::vector<double> logSlope(n, nan);
    // Each bracket's width two trials and one trial ago.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, double>> widths(n, {inf, inf});
    auto note = [&] {
        for (size_t k = 0; k < n; ++k) {
            if (i[k] < 0) below[k] = v[k];
            if (i[k] > 0) above[k] = v[k];
        }
    };
    note();
    // The first move: about a thermal voltage, towards the root. Below it a
    // region's holes, above it its electrons, leave through its junctions
    // (into a p-type region's equation the source enters with the sign of
    // the holes' loss, into an n-type one's with that of the electrons').
    auto towards = [&](size_t k) { return (i[k] > 0 ? kFirstStep : -kFirstStep) * solver.AnchorSign(k); };
    for (size_t k = 0; k < n; ++k) next[k] = i[k] == 0.0 ? v[k] : v[k] + towards(k);
    for (int t = 0; t < kTrials; ++t) {
        vLast = v;
        iLast = i;
        bool passed = trial();
        for (int h = 0; !passed && h < kHalvings; ++h) {
            solver.PutBack(good);
            for (size_t k = 0; k < n; ++k) next[k] = 0.5 * (next[k] + vLast[k]);
            passed = trial();
        }
        if (!passed) return r;
        good = solver.Keep();
        v = next;
        note();
        bool settledAll = true;
        for (size_t k = 0; k < n; ++k) {
            const double tol = kLevelSettled * std::max(1.0, std::fabs(v[k]));
            const double dv = v[k] - vLast[k];
            if (dv != 0.0) {
                const double s = (i[k] - iLast[k]) / dv;
                if (s != 0.0 && std::isfinite(s)) slope[k] = s;
                const double l = i[k] * iLast[k] > 0 ? std::log(std::fabs(i[k] / iLast[k])) / dv : nan;
                logSlope[k] = l != 0.0 && std::isfinite(l) ? l : nan;
            }
            double guess = std::isnan(slope[k]) ? nan : v[k] - i[k] / slope[k];
            const bool local = dv != 0.0 && std::fabs(dv) <= kLocal && !std::isnan(guess);
            bool settledHere = i[k] == 0.0;
            if (!std::isnan(below[k]) && !std::isnan(above[k])) {
                // Settled only when the root is bracketed that closely: a
                // secant step from a point far up an exponential can be
                // tiny however far the root is.
                const double a = std::min(below[k], above[k]), b = std::max(below[k], above[k]);
                const double width = b - a;
                settledHere = settledHere || width <= 2.0 * tol;
                // Or when a secant through two close trials puts the root
                // within the tolerance of the last one.
                settledHere = settledHere || (local && std::fabs(guess - v[k]) <= tol);
                // A bracket that did not halve over two trials is halved.
                const bool slow = width > 0.5 * widths[k].first;
                if (!(guess > a && guess < b) || slow) guess = 0.5 * (a + b);
                if (width > 2.0 * tol) guess = std::clamp(guess, a + 0.5 * tol, b - 0.5 * tol);
                widths[k] = {widths[k].second, width};
            } else {
                const double limit = std::min(kLargestLevelStep, kGrowth * std::max(std::fabs(dv), kFirstStep / kGrowth));
                if (std::isnan(guess)) guess = v[k] + (dv != 0.0 ? dv : towards(k));
                if (!std::isnan(logSlope[k])) {
                    const double far = v[k] - kLogFall / logSlope[k];
                    if ((far - v[k]) * (guess - v[k]) < 0 || std::fabs(far - v[k]) > std::fabs(guess - v[k])) guess = far;
                }
                guess = v[k] + std::clamp(guess - v[k], -limit, limit);
                // A root that the secant nears from one side is stepped
                // across, to bracket it.
                if (std::fabs(guess - v[k]) < 2.0 * tol) guess = v[k] + (guess >= v[k] ? 2.0 : -2.0) * tol;
            }
            next[k] = i[k] == 0.0 ? v[k] : guess;
            settledAll = settledAll && settledHere;
        }
        if (settledAll) return r;
    }
    r.diverged = 1;
    return r;
}

NewtonResult SolveFloating(DevSolver& solver, Newton& newton, Vector& work) {
    Held held(solver);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int iterations = 0;
    double v = solver.NetworkPotential(0), i = 0.0;
    // One held solve at the potential p; false when it failed (r then
    // says how) or left no finite current.
    NewtonResult r;
    auto trial = [&](double p) {
        solver.SetNetworkPotential(0, p);
        r = newton.Solve(work);
        iterations += r.iterations;
        r.iterations = iterations;
        if (!Usable(r)) return false;
        i = solver.NetworkCurrent(0);
        if (std::isfinite(i)) return true;
        r.diverged = 1;
        return false;
    };
    if (!trial(v)) return r;
    // The last potentials with a negative and with a positive current:
    // once both are known, a root lies between them.
    double below = nan, above = nan;
    auto note = [&] {
        if (i < 0) below = v;
        if (i > 0) above = v;
    };
    note();
    if (i == 0.0) return r;
    // The first move assumes that the current into the device grows with
    // the contact's potential, as it does through any passive device.
    double vLast = v, iLast = i;
    double next = v + (i > 0 ? -kFirstStep : kFirstStep);
    for (int k = 0; k < kTrials; ++k) {
        vLast = v;
        iLast = i;
        if (!trial(next)) return r;
        v = next;
        note();
        const double settled = kSettled * std::max(1.0, std::fabs(v));
        if (i == 0.0 || std::fabs(v - vLast) <= settled) return r;
        const double slope = (i - iLast) / (v - vLast);
        next = slope != 0.0 && std::isfinite(slope) ? v - i / slope : nan;
        if (!std::isnan(below) && !std::isnan(above)) {
            const double a = std::min(below, above), b = std::max(below, above);
            if (b - a <= settled) return r;
            if (!(next > a && next < b)) next = 0.5 * (a + b);
        } else {
            const double limit = std::min(kLargestStep, kGrowth * std::fabs(v - vLast));
            // A current that moved away from zero without changing sign:
            // the secant points back; one that did not move: go on.
            if (std::isnan(next)) next = v + (v - vLast);
            next = v + std::clamp(next - v, -limit, limit);
        }
    }
    r.diverged = 1;
    return r;
}
