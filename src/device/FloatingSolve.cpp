#include "device/FloatingSolve.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace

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
