/*
 * Advances the solved system on a level structure through time, one step per call. The constructor
 * makes the matrix, preconditioner and iteration objects and tries the set-up once; the first
 * DoStep builds solver, Newton iteration and stepper on them, and later calls reuse these.
 * DiffStep asks the stepper for its estimate, so it needs a DoStep before it. A numerical
 * breakdown in either becomes a return value with its text in failure_, while Store and Restore
 * let the caller rewind the solution values.
 */
#include "topography/LvlController.h"

#include <algorithm>
#include <sstream>

#include "batch/Solution.h"
#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "pde/TimeTRBDF.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "topography/TopoStep.h"

LvlSolver::LvlSolver(FieldServer& level, Tcl_Interp* interp) : Solver(level, interp, kSolverLevel) {
    // The storages come first: the initialisation procedures run per
    // solved variable.
    CreateSolutions();
    status_ = InitProcedures();
    if (status_ != 0) return;
    if (MakeGenericEqns() != 0) {
        status_ = 1;
        return;
    }
    status_ = Symbolic();
    if (status_ != 0) return;
    EqnNumber();
    Mapping();
}

LvlController::LvlController(Tcl_Interp* interp, FieldServer& level) : structure_(&level), interp_(interp) {
    MatrixParam& mp = MathParam.Entry(MathParamClass::kLevel, std::clamp(level.dimension(), 1, 3));
    matrix_.reset(mp.NewMatrix());
    precond_.reset(mp.NewPrecond());
    iterate_.reset(mp.NewIterate());
    // The trial is destroyed when this constructor ends and just its status is kept, so a bad
    // set-up shows before the first step.
    LvlSolver trial(level, interp);
    status_ = trial.status();
    if (status_ != 0) out::Write("Found an error in LvlSolver constructor\n");
}

LvlController::~LvlController() {
    // Released in reverse order of building: the stepper was made on the Newton iteration and the
    // solver, the Newton iteration on the solver.
    stepper_.reset();
    newton_.reset();
    if (solver_) {
        solver_->Store();
        solver_->CleanGenericEqns();
    }
    solver_.reset();
    GlobalExpr.ClearCache();
}

void LvlController::Store() {
    for (Solution* s : Solutions(*structure_)) {
        // Solutions whose variable has a nonzero dim() are passed over, here and in Restore.
        if (s->variable().dim()) continue;
        s->Copy(Solution::kValue, Solution::kOld);
        s->Copy(Solution::kValue, Solution::kBeg);
    }
}

void LvlController::Restore() {
    for (Solution* s : Solutions(*structure_)) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kBeg, Solution::kOld);
        s->Copy(Solution::kBeg, Solution::kValue);
    }
}

int LvlController::DoStep(double t, double dt) {
    const double t0 = UserCpuSeconds();
    if (!solver_) {
        // Kept in a local until its status is known: a failed set-up leaves solver_ null, and the
        // next call builds afresh.
        auto solver = std::make_unique<LvlSolver>(*structure_, interp_.interp());
        if (solver->status() != 0) throw TervanError("the field solve on the level grid cannot be set up: " +
                                                     interp_.Result());
        solver_ = std::move(solver);
        newton_ = std::make_unique<Newton>(*solver_, *matrix_, *precond_, *iterate_, interp_);
        stepper_ = std::make_unique<Time_TRBDF>(*solver_, *newton_, *matrix_, "Level");
    } else {
        solver_->EqnNumber();
        solver_->Mapping();
    }
    stepper_->SetPrefix("    ");
    newton_->SetPrefix("    ");
    stepper_->SetInterp(interp_);
    const double t1 = UserCpuSeconds();
    {
        std::ostringstream os;
        os << "Diffusion Solve from " << t << " to " << t + dt << "\n";
        out::Write(os.str());
    }
    const double t2 = UserCpuSeconds();
    int r = 0;
    try {
        r = stepper_->Solve(t, dt);
        // Success does not clear failure_, so its text belongs to this step only when 0 is
        // returned.
        if (r == 0) failure_ = stepper_->failure();
    } catch (const NumericalError& e) {
        // A breakdown in the middle of an assembly leaves elements queued.
        solver_->Store();
        failure_ = e.what();
        GlobalExpr.ClearCache();
        r = 0;
    } catch (...) {
        solver_->Store();
        GlobalExpr.ClearCache();
        throw;
    }
    const double setup = t1 - t0, solve = UserCpuSeconds() - t2;
    // The sum is checked because it is the divisor below; a set-up of 1 s and a solve of 3 s print
    // an efficiency of 0.75.
    if (simopts.verbosity > 0 && setup + solve > 0) {
        std::ostringstream os;
        os << "Efficiency " << solve / (setup + solve) << "\nsetup " << setup << " solve " << solve << " imat "
           << t2 - t1 << "\n";
        out::Write(os.str());
    }
    return r;
}

double LvlController::DiffStep(double, double dt) {
    const double t0 = UserCpuSeconds();
    double nm;
    try {
        nm = stepper_->EstimateErrors(dt);
    } catch (const NumericalError& e) {
        // The step itself was accepted; only the estimate broke down.
        solver_->Store();
        failure_ = e.what();
        GlobalExpr.ClearCache();
        // Stands in for the missing estimate: a dt of 0.4 then proposes 0.1.
        nm = 0.25;
    }
    std::ostringstream os;
    os << "step: " << dt << ", nm: " << nm << ", newstep: " << dt * nm << "\n";
    if (simopts.verbosity > 1) os << "Diffstep " << UserCpuSeconds() - t0 << "\n";
    out::Write(os.str());
    return dt * nm;
}

void LvlController::Movie(const std::string& text) {
    if (text.empty()) return;
    interp_.EvalObjv({"eval", text});
}
