#include "device/FloatingSolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "device/DevSolver.h"
#include "device/Lapack.h"
#include "math/Vector.h"
#include "shell/Error.h"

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

// The trial of a search whose largest source (in magnitude) is the
// smallest so far, and the number of trials since that smallest source
// last halved.
struct BestTrial {
    double worst = std::numeric_limits<double>::infinity();
    DevSolver::Kept kept;
    std::vector<double> level;
    int idle = 0;

    void Note(const DevSolver& solver, const std::vector<double>& levels, const std::vector<double>& sources) {
        double w = 0.0;
        for (double i : sources) w = std::max(w, std::fabs(i));
        idle = w <= 0.5 * worst ? 0 : idle + 1;
        if (w < worst) {
            worst = w;
            kept = solver.Keep();
            level = levels;
        }
    }
    // Puts the solver back to this trial.
    void Restore(DevSolver& solver, std::vector<double>& levels) const {
        solver.PutBack(kept);
        levels = level;
        for (size_t k = 0; k < levels.size(); ++k) solver.SetAnchorLevel(k, levels[k]);
    }
};

// Holds one of the solver's switches on while alive: the network contacts
// (HoldNetwork) or the anchors (HoldAnchors).
class Held {
public:
    using Switch = void (DevSolver::*)(bool);
    Held(DevSolver& s, Switch which) : s_(s), which_(which) { (s_.*which_)(true); }
    ~Held() { (s_.*which_)(false); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    DevSolver& s_;
    Switch which_;
};

// A failed trial is taken again this many times, each half as far from
// the last one that passed.
constexpr int kHalvings = 8;
// A level's steps before its source has changed sign grow to at most
// this (V): a failed trial is taken again half as far.
constexpr double kLargestLevelStep = 1.0;
// A level is settled when the root of its source is known to within this
// (volts, relative above 1 V): a few roundings of the level itself. Regions
// a fraction of a micrometre apart, whose depletion layers meet, pass
// about 1e-3 A per volt between them: a level off by 1e-8 V would leave
// 1e-11 A unbalanced, a reverse diode's whole current, while at this
// tolerance what is left is near the rounding of the source itself.
constexpr double kLevelSettled = 4.0 * std::numeric_limits<double>::epsilon();
// A level is settled sooner when the source it leaves is below this share
// of the largest current through the contacts, far below what the
// contacts' balance or any reading of a current shows, or below
// kSourceFloor carriers per second (1e-20 A, the rounding of the currents
// of a device at equilibrium).
constexpr double kSourceShare = 1e-9;
constexpr double kSourceFloor = 0.05;
// Newton's tolerance leaves each source a rounding of its own (the solve
// of a trial ends on slightly different values from different starts).
// Once the levels are known to within this (V, relative above 1 V), a
// search whose smallest source has not halved over kIdleTrials trials has
// reached that rounding, and ends on the trial with the smallest source.
constexpr double kRoundingWidth = 1e-8;
constexpr int kIdleTrials = 3;
// The same for the joint search, in its steps.
constexpr int kIdleSteps = 2;
// The most trials of a search for the levels of the floating regions
// (one region settles in about twenty).
constexpr int kLevelTrials = 80;
// Two trials this close (V) give a secant that measures the source's slope
// at the root.
constexpr double kLocal = 1e-3;
// A level's move that measures the sources' slopes (V, relative above
// 1 V): small against a thermal voltage, so the exponentials' curvature
// leaves the slope within a few 1e-4, and above the sources' rounding.
constexpr double kLevelProbe = 2e-5;
// A joint step moves a level by at most this (V); taken in the
// exponential, it lowers a region's injection by at most the factor
// kSmallestFactor, a move of Vt ln(1 / kSmallestFactor): the measured
// slopes do not tell a step to the root from one far past it more closely.
constexpr double kLargestJointStep = 0.5;
constexpr double kSmallestFactor = 1e-3;
// The most steps of the joint search (a swing of 0.6 V takes about ten):
// each costs a trial and one more per region.
constexpr int kJointSteps = 30;

// The fall of the source's logarithm that a step aims at before the
// source has changed sign (a factor 1e4).
constexpr double kLogFall = 9.2;

}  // namespace

NewtonResult SolveAnchored(DevSolver& solver, Newton& newton, Vector& work) {
    Held held(solver, &DevSolver::HoldAnchors);
    const size_t n = solver.anchorCount();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The levels held; the sources of the last trial.
    std::vector<double> level(n), source(n, 0.0);
    for (size_t k = 0; k < n; ++k) level[k] = solver.AnchorLevelNow(k);
    int iterations = 0;
    NewtonResult r;
    auto trial = [&] {
        for (size_t k = 0; k < n; ++k) solver.SetAnchorLevel(k, level[k]);
        r = newton.Solve(work);
        iterations += r.iterations;
        r.iterations = iterations;
        if (!Usable(r)) return false;
        for (size_t k = 0; k < n; ++k) {
            source[k] = solver.AnchorSource(k);
            if (!std::isfinite(source[k])) {
                r.diverged = 1;
                return false;
            }
        }
        return true;
    };
    // Whether every source is negligible (see kSourceShare).
    auto negligible = [&] {
        const double limit = std::max(kSourceShare * solver.LargestContactCurrent(), kSourceFloor);
        return std::all_of(source.begin(), source.end(), [&](double i) { return std::fabs(i) <= limit; });
    };
    if (!trial()) return r;
    DevSolver::Kept good = solver.Keep();
    BestTrial best;
    best.Note(solver, level, source);
    int trials = 0;

    // The root of region k's source in its level, the others held: false
    // when a trial failed (r says how) or the trials ran out. Every trial
    // starts from the last one that passed; one that fails is taken again
    // half as far.
    auto searchOne = [&](size_t k) {
        double v = level[k], i = source[k];
        if (negligible()) return true;
        double vLast = v, iLast = i, slope = nan, logSlope = nan;
        // The last levels with a negative and with a positive source: once
        // both are known, the root lies between them.
        double below = nan, above = nan;
        auto note = [&] {
            if (i < 0) below = v;
            if (i > 0) above = v;
        };
        note();
        // The bracket's width two trials and one trial ago.
        std::pair<double, double> widths{inf, inf};
        // The first move: about a thermal voltage, towards the root. Below
        // it a region's holes, above it its electrons, leave through its
        // junctions (into a p-type region's equation the source enters
        // with the sign of the holes' loss, into an n-type one's with that
        // of the electrons').
        const double towards = (i > 0 ? kFirstStep : -kFirstStep) * solver.AnchorSign(k);
        double next = v + towards;
        while (trials++ < kLevelTrials) {
            vLast = v;
            iLast = i;
            level[k] = next;
            bool passed = trial();
            for (int h = 0; !passed && h < kHalvings; ++h) {
                solver.PutBack(good);
                level[k] = next = 0.5 * (next + vLast);
                passed = trial();
            }
            if (!passed) return false;
            good = solver.Keep();
            best.Note(solver, level, source);
            v = next;
            i = source[k];
            note();
            if (negligible()) return true;
            const double tol = kLevelSettled * std::max(1.0, std::fabs(v));
            const double dv = v - vLast;
            // Before the source has changed sign it may fall exponentially
            // towards the root (a junction's current, a thermal voltage
            // per e-fold): a secant step on it then moves by about a
            // thermal voltage, one on its logarithm by as many as the fall
            // it aims at.
            const double s = (i - iLast) / dv;
            if (s != 0.0 && std::isfinite(s)) slope = s;
            const double l = i * iLast > 0 ? std::log(std::fabs(i / iLast)) / dv : nan;
            logSlope = l != 0.0 && std::isfinite(l) ? l : nan;
            double guess = std::isnan(slope) ? nan : v - i / slope;
            if (!std::isnan(below) && !std::isnan(above)) {
                // Settled only when the root is bracketed that closely, or
                // a secant through two close trials puts it within that of
                // the last one: a secant step from a point far up an
                // exponential can be tiny however far the root is.
                const double lo = std::min(below, above), hi = std::max(below, above);
                const double width = hi - lo;
                if (width <= 2.0 * tol) return true;
                if (std::fabs(dv) <= kLocal && !std::isnan(guess) && std::fabs(guess - v) <= tol) return true;
                if (width <= kRoundingWidth * std::max(1.0, std::fabs(v)) && best.idle >= kIdleTrials) {
                    best.Restore(solver, level);
                    return true;
                }
                // A bracket that did not halve over two trials is halved.
                if (!(guess > lo && guess < hi) || width > 0.5 * widths.first) guess = 0.5 * (lo + hi);
                guess = std::clamp(guess, lo + 0.5 * tol, hi - 0.5 * tol);
                widths = {widths.second, width};
            } else {
                const double limit = std::min(kLargestLevelStep, kGrowth * std::max(std::fabs(dv), kFirstStep / kGrowth));
                if (std::isnan(guess)) guess = v + (dv != 0.0 ? dv : towards);
                if (!std::isnan(logSlope)) {
                    const double far = v - kLogFall / logSlope;
                    if ((far - v) * (guess - v) < 0 || std::fabs(far - v) > std::fabs(guess - v)) guess = far;
                }
                guess = v + std::clamp(guess - v, -limit, limit);
                // A root that the secant nears from one side is stepped
                // across, to bracket it.
                if (std::fabs(guess - v) < 2.0 * tol) guess = v + (guess >= v ? 2.0 : -2.0) * tol;
            }
            next = guess;
        }
        r.diverged = 1;
        return false;
    };

    if (n == 1) {
        searchOne(0);
        return r;
    }

    // Several regions: Newton's method on the vector of levels, the
    // sources as residuals, the Jacobian measured by moving each level in
    // turn from the last trial. Regions a fraction of a micrometre apart
    // exchange most of what they inject, so one region's source follows its
    // neighbours' levels nearly as much as its own: searched one at a time,
    // the levels would creep towards the root a few tens of millivolts per
    // sweep. The sources grow with the exponentials of the levels (over the
    // thermal voltage), on which they depend nearly linearly; a Newton step
    // dv in a level is taken in that exponential, as Vt ln(1 + dv/Vt) along
    // the level's sign: a step that the exponentials' linear model makes
    // exact, which the plain step is only near the root.
    std::vector<double> slope(n * n), step(n), moved(n);
    for (int iteration = 0; iteration < kJointSteps; ++iteration) {
        if (negligible()) return r;
        // The Jacobian, column by column (stored so, for LAPACK); each probe
        // starts from the trial.
        const std::vector<double> base = source;
        for (size_t j = 0; j < n; ++j) {
            const double held = level[j];
            double h = kLevelProbe * std::max(1.0, std::fabs(held));
            // A probe that fails is taken the other way.
            bool passed = false;
            for (int side = 0; side < 2 && !passed; ++side, h = -h) {
                level[j] = held + h;
                passed = trial();
                solver.PutBack(good);
                if (passed) break;
            }
            level[j] = held;
            if (!passed) return r;
            for (size_t k = 0; k < n; ++k) slope[j * n + k] = (source[k] - base[k]) / h;
        }
        source = base;
        for (size_t k = 0; k < n; ++k) step[k] = -base[k];
        try {
            // Square, so the least-squares solve is the Newton step; a
            // singular Jacobian is refused.
            lapack::LeastSquares(slope, static_cast<int>(n), static_cast<int>(n), step, 1,
                                 "the floating regions' Jacobian is singular");
        } catch (const TervanError&) {
            r.diverged = 1;
            return r;
        }
        // Settled when the step to the root is below the tolerance, or,
        // within the sources' rounding, when they have stopped falling:
        // then on the trial with the smallest.
        double largest = 0.0;
        for (size_t k = 0; k < n; ++k) largest = std::max(largest, std::fabs(step[k]) / std::max(1.0, std::fabs(level[k])));
        if (largest <= kLevelSettled) {
            for (size_t k = 0; k < n; ++k) solver.SetAnchorLevel(k, level[k]);
            return r;
        }
        if (largest <= kRoundingWidth && best.idle >= kIdleSteps) {
            best.Restore(solver, level);
            return r;
        }
        const double vt = solver.ThermalVoltage();
        for (size_t k = 0; k < n; ++k) {
            const double sign = solver.AnchorSign(k);
            const double along = 1.0 + sign * step[k] / vt;
            moved[k] = sign * vt * std::log(std::max(along, kSmallestFactor));
            moved[k] = std::clamp(moved[k], -kLargestJointStep, kLargestJointStep);
        }
        const std::vector<double> from = level;
        bool passed = false;
        for (int h = 0; !passed && h <= kHalvings; ++h) {
            if (h > 0) {
                solver.PutBack(good);
                for (double& m : moved) m *= 0.5;
            }
            for (size_t k = 0; k < n; ++k) level[k] = from[k] + moved[k];
            passed = trial();
        }
        if (!passed) return r;
        good = solver.Keep();
        best.Note(solver, level, source);
    }
    r.diverged = 1;
    return r;
}

NewtonResult SolveFloating(DevSolver& solver, Newton& newton, Vector& work) {
    Held held(solver, &DevSolver::HoldNetwork);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int iterations = 0;
    double v = solver.NetworkPotential(0), i = 0.0;
    // One held solve at the potential p; false when it failed (r then
    // says how) or left no finite current.
    NewtonResult r;
    // A device with bare regions besides is solved at each held potential
    // as one without a network contact is: their levels searched for. Left
    // to Newton's method at once, a bare region's level is held by its
    // generation and recombination alone, and no held solve converged.
    auto trial = [&](double p) {
        solver.SetNetworkPotential(0, p);
        r = solver.anchorCount() > 0 ? SolveAnchored(solver, newton, work) : newton.Solve(work);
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
    // The bracket's width two trials and one trial ago.
    std::pair<double, double> widths{std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity()};
    for (int k = 0; k < kTrials; ++k) {
        vLast = v;
        iLast = i;
        if (!trial(next)) return r;
        v = next;
        note();
        if (i == 0.0) return r;
        const double settled = kSettled * std::max(1.0, std::fabs(v));
        const double dv = v - vLast;
        const double slope = (i - iLast) / dv;
        next = slope != 0.0 && std::isfinite(slope) ? v - i / slope : nan;
        // Settled where a secant through two close trials puts the root
        // within that of the last one, or on a bracket that close; the
        // secant's step is then taken as the last trial (a steep current,
        // through a resistor, still changes much over it). A small move
        // alone is no sign of the root: a secant through trials far apart
        // on an exponential moves little from high up its side.
        const bool bracketed = !std::isnan(below) && !std::isnan(above);
        const double a = bracketed ? std::min(below, above) : nan, b = bracketed ? std::max(below, above) : nan;
        const bool local = std::fabs(dv) <= kLocal && !std::isnan(next) && std::fabs(next - v) <= settled;
        if (local || (bracketed && b - a <= 2.0 * settled)) {
            if (!std::isnan(next) && (!bracketed || (next > a && next < b)) && next != v) trial(next);
            return r;
        }
        if (bracketed) {
            const double width = b - a;
            // A bracket that did not halve over two trials is halved.
            if (!(next > a && next < b) || width > 0.5 * widths.first) next = 0.5 * (a + b);
            widths = {widths.second, width};
        } else {
            const double limit = std::min(kLargestStep, kGrowth * std::max(std::fabs(dv), kFirstStep / kGrowth));
            // A current that moved away from zero without changing sign:
            // the secant points back; one that did not move: go on.
            if (std::isnan(next)) next = v + dv;
            next = v + std::clamp(next - v, -limit, limit);
        }
        // A secant through trials far apart that moves by nothing is
        // tried again through a close one.
        if (next == v) next = v + ((std::isfinite(slope) && slope != 0.0 ? i / slope : i) > 0 ? -settled : settled);
    }
    r.diverged = 1;
    return r;
}
