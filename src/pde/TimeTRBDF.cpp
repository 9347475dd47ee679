#include "pde/TimeTRBDF.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ConstExpr.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "math/Matrix.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/RunCounters.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"


namespace {

double Cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

bool Failed(const NewtonResult& r) { return r.diverged != 0 || r.failed != 0; }

// The estimate's error per equation is held to a third of the variables'
// own tolerances: the trapezoidal re-solve only approximates the BDF2
// value's local error, and the erfc profile of a fixed-surface anneal keeps
// its 1 % within this margin.
constexpr double kErrorMargin = 3.0;

}  // namespace

void SetTimePoint(double t, TclInterp_cl& interp) {
    SimTimePoint = t;
    interp.SetVar("Time", t, TCL_GLOBAL_ONLY);
}

Time_TRBDF::Time_TRBDF(Solver& solver, Newton& newton, Matrix& matrix, const char* name)
    : solver_(&solver), newton_(&newton), matrix_(&matrix), stepName_(name != nullptr ? name : "") {
    rhs_.ReSize(256);
}

void Time_TRBDF::Point(double t) {
    if (interp_ != nullptr)
        SetTimePoint(t, *interp_);
    else
        SimTimePoint = t;
}

void Time_TRBDF::CopyValueToOld() {
    for (Solution* s : solver_->solveList())
        if (!s->variable().dim()) s->Copy(Solution::kValue, Solution::kOld);
}

int Time_TRBDF::UpdateGrid(double h) {
    if (velocityA_ == nullptr && velocityB_ == nullptr) return 0;
    FieldServer& f = solver_->structure();
    for (LocationData* v : {velocityA_, velocityB_})
        if (v != nullptr) f.UpdateLocations(*v, h);
    if (f.Compute(0)) matrix_->RedoSymbolic();
    return 1;
}

NewtonResult Time_TRBDF::Stage(const char* title, TimeDiscType method, double h) {
    rhs_.ReSize(solver_->equationCount());
    solver_->SetTimeStepMethod(method);
    solver_->SetTimeStep(h);
    if (simopts.verbosity >= 1) out::Write(prefix_ + title + "\n");
    return newton_->Solve(rhs_);
}

NewtonResult Time_TRBDF::PerformTR(double h) { return Stage("Solving the TR Step", kTRStage, h); }
NewtonResult Time_TRBDF::PerformBDF(double h) { return Stage("Solving the BDF Step", kBDFStage, h); }
NewtonResult Time_TRBDF::PerformTR2(double h) {
    NewtonResult r = Stage("Solving the TR Step", kTR2Stage, h);
    CopyValueToOld();
    return r;
}

int Time_TRBDF::Solve(double t, double dt, LocationData* velocityA, LocationData* velocityB) {
    const double start = Cpu();
    velocityA_ = velocityA;
    velocityB_ = velocityB;
    Point(t);
    const double p0 = Cpu();
    ++Counters().timeSteps;
    const double params = Cpu() - p0;
    // The start values' right-hand side and time terms.
    solver_->CaptureStartRhs();
    solver_->OldArgStore();
    rhs_.ReSize(solver_->equationCount());
    solver_->SetTimeStepMethod(kTRStage);
    solver_->SetTimeStep(dt);
    solver_->ClearSteady();
    solver_->Assemble(rhs_);

    Point(t + kGamma * dt);
    if (UpdateGrid(kGamma * dt)) matrix_->RedoSymbolic();
    if (NewtonResult r = PerformTR(kGamma * dt); Failed(r)) {
        failure_ = "the TR stage did not converge";
        if (!r.Unsettled().empty()) failure_ += ": " + r.Unsettled();
        return 0;
    }
    CopyValueToOld();

    Point(t + dt);
    solver_->SetTimeStepMethod(kBDFStage);
    solver_->SetTimeStep(dt);
    solver_->MidArgStore();
    solver_->CaptureMidRhs();
    if (velocityA_ != nullptr || velocityB_ != nullptr) {
        // The intermediate time level is stored where the TR stage left
        // the nodes, before they move on: what each node carries then
        // changes only by the fluxes, as over the TR stage. Stored on the
        // moved nodes, a shrinking cell would lose its amount.
        rhs_.ReSize(solver_->equationCount());
        solver_->Assemble(rhs_);
    }
    if (UpdateGrid(kOneMinusGamma * dt)) matrix_->RedoSymbolic();
    if (NewtonResult r = PerformBDF(dt); Failed(r)) {
        failure_ = "the BDF stage did not converge";
        if (!r.Unsettled().empty()) failure_ += ": " + r.Unsettled();
        return 0;
    }
    CopyValueToOld();
    if (simopts.verbosity >= 1) {
        const double total = Cpu() - start;
        std::ostringstream os;
        os << "total time in Time solve " << total << " time in params " << params << " percent "
           << (total > 0 ? params / total : 0.0) << "\n";
        out::Write(os.str());
    }
    return 1;
}

double Time_TRBDF::EstimateErrors(double dt) { return EstMilne(dt); }

double Time_TRBDF::EstMilne(double dt) {
    // The step's result is the BDF2 one (L-stable: stiff modes die out);
    // the trapezoidal re-solve of the last stretch only measures its local
    // error, after which the BDF2 values come back.
    struct Kept {
        Solution* solution;
        std::vector<double> values;
        std::vector<double> bounds;
    };
    std::vector<Kept> kept;
    FieldServer& structure = solver_->structure();
    auto eachNode = [&structure](auto fn) {
        for (Mesh* m : structure.meshes())
            if (m != nullptr)
                for (Node* n : m->Nodes())
                    if (n != nullptr) fn(*n);
    };
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim() || s->valueField == nullptr) continue;
        Kept k{s, {}, {}};
        RealData& v = *s->valueField;
        eachNode([&](Node& n) { k.values.push_back(std::as_const(v)[n]); });
        for (int b = 0; b < s->boundCount(); ++b) k.bounds.push_back(s->BoundValue(Solution::kValue, b));
        kept.push_back(std::move(k));
    }
    auto restore = [&]() {
        for (Kept& k : kept) {
            RealData& v = *k.solution->valueField;
            size_t i = 0;
            eachNode([&](Node& n) { v.Put(n, k.values[i++]); });
            for (size_t b = 0; b < k.bounds.size(); ++b)
                k.solution->BoundValue(Solution::kValue, static_cast<int>(b)) = k.bounds[b];
        }
        CopyValueToOld();
    };
    // The BDF2 stage's time terms, for the comparison below.
    solver_->KeepTimeTerms();
    solver_->OldArgStore();
    rhs_.ReSize(solver_->equationCount());
    solver_->SetTimeStepMethod(kTR2Stage);
    const double h = kOneMinusGamma * dt;
    solver_->SetTimeStep(h);
    NewtonResult r;
    try {
        r = PerformTR2(h);
    } catch (...) {
        restore();
        throw;
    }
    if (Failed(r)) {
        restore();
        if (simopts.verbosity >= 1) out::Write("Increase 0.25 (the error estimate's re-solve failed)\n");
        return 0.25;
    }
    const UpdateReport e = solver_->TimeError(kTimeCurrent, kTimeKept);
    restore();
    const double n = solver_->equationCount();
    double f = 2.0;
    if (e.updateSquares > 0 && n > 0) {
        // The error norm per equation against 1 (the variables' own
        // relative and absolute errors); third order in the step.
        const double rms = std::sqrt(e.updateSquares / n);
        f = std::cbrt(1.0 / (kErrorMargin * rms));
        if (f > 1) f = 1 + std::log(f);
    }
    if (simopts.verbosity >= 1) {
        std::ostringstream os;
        os << "Increase " << f << "\n";
        out::Write(os.str());
    }
    return std::min(2.0, f);
}
