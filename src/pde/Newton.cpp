#include "pde/Solver.h"

#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "math/Iterate.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "pde/CpuSeconds.h"
#include "pde/RunCounters.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"

using pdeclock::CpuSeconds;

Newton::Newton(Solver& solver, Matrix& matrix, Preconditioner& precond, Iterate& iterate, TclInterp_cl& interp)
    : solver_(&solver), matrix_(&matrix), precond_(&precond), iterate_(&iterate), interp_(&interp) {
    Tcl_Interp* ti = interp.interp();
    auto read = [&](const char* key, double& out) {
        int avail = 0;
        if (pdbIsAvailable(ti, avail, {"Math", key}) == TCL_OK && avail) {
            double v = out;
            if (pdbgetDouble(ti, v, {"Math", key}) == TCL_OK) out = v;
        }
    };
    double limit = static_cast<double>(iterLimit_);
    read("iterLimit", limit);
    iterLimit_ = std::lround(limit);
    read("updateLimit", updateLimit_);
    read("rhsLimit", rhsLimit_);
    read("rhsMax", rhsMax_);
    double product = residualProduct_ ? 1.0 : 0.0;
    read("residualProduct", product);
    residualProduct_ = product != 0.0;
    if (simopts.verbosity >= 2) {
        std::ostringstream os;
        os << " alimit " << updateLimit_ << " rlimit " << rhsLimit_ << " maxiter " << iterLimit_ << "\n";
        out::Write(os.str());
    }
}

double Newton::LinearBar() const {
    // A Krylov method stops at its own tolerance, which the user chose.
    const double bar = 1e-6;
    if (dynamic_cast<const PreCondOnly*>(iterate_) != nullptr) return bar;
    return std::max(bar, iterate_->tolerance());
}

std::string NewtonResult::Unsettled() const {
    if (unsettledVariable.empty()) return "";
    const std::string& v = unsettledVariable;
    const std::string where = unsettledRegion.empty() ? "" : " in " + unsettledRegion;
    return "the update of " + v + where + " did not settle; try a shorter step (init=), a finer grid there, "
           "looser tolerances (pdbSet " + (unsettledRegion.empty() ? std::string("<material>") : unsettledRegion) +
           " " + v + " Abs.Error / Rel.Error) or, where the variable may go below zero, solution name=" + v +
           " negative";
}

NewtonResult Newton::Solve(Vector& rhs) {
    NewtonResult res;
    if (simopts.verbosity >= 1) out::Write(prefix_ + "Iter\tTime L S  \t\tSparse \t\tRHSNorm     \tUpdate\t\n");
    const int n = solver_->equationCount();
    VectorDynamic dx;
    dx.ReSize(n);
    double firstRhs = 0.0;
    // A matrix that reads none of the solved variables is the same at every
    // iteration: after the first, only the right-hand side is loaded and the
    // matrix in hand is kept. A per-iteration script may change what the
    // equations read, so it keeps the full load.
    const bool sameMatrix = diagnostic_.empty() && solver_->JacobianConstant();
    // A nonlinear problem's zeros at the start may fill as the values move:
    // the direct solver's first analysis can take them in.
    precond_->SetZerosMayFill(solver_->JacobianReadsUnknowns());
    // Where the residual is affine in the values (told at the first
    // iteration) and the last update moved every value by exactly its
    // step, the next residual is the last one less the matrix times the
    // update, a product instead of a load.
    bool affine = false, byProduct = false;
    VectorDynamic lastRhs;
    // The update's time runs from its start to the next reading: the next
    // iteration's start, or the end of the solve (three readings per
    // iteration).
    struct UpdateClock {
        double started = -1.0;
        void Stop(double now) {
            if (started >= 0.0) Counters().updateTime += now - started;
            started = -1.0;
        }
        ~UpdateClock() {
            if (started >= 0.0) Stop(CpuSeconds());
        }
    } updateClock;
    while (res.iterations < iterLimit_) {
        double t0 = CpuSeconds();
        updateClock.Stop(t0);
        rhs.ReSize(n);
        if (!byProduct) rhs = 0.0;
        // The first iteration of a linear problem whose matrix was loaded
        // before with the same key (the same stage of a constant step)
        // puts that matrix back instead of loading it again.
        Solver::MatrixKey key;
        const bool keyed = sameMatrix && res.iterations == 0 && solver_->KeyMatrix(key);
        if (res.iterations == 0) affine = residualProduct_ && keyed && matrix_->scale() == 0;
        if (byProduct) {
            // r(x - dx) = r(x) - A dx, with the matrix in hand.
            for (int k = 0; k < n; ++k) rhs[k] = lastRhs[k];
            solver_->ResidualAfterUpdate(*matrix_, dx, rhs);
        } else if (sameMatrix && res.iterations > 0) {
            solver_->AssembleRhs(rhs);
        } else if (keyed && solver_->PutBackMatrix(key, *matrix_)) {
            solver_->AssembleRhs(rhs);
        } else {
            matrix_->InitializeLoad(n, solver_->NumberofNZero());
            solver_->Assemble(*matrix_, rhs);
            if (matrix_->FinishLoad() != 0) {
                res.failed = 1;
                return res;
            }
            if (keyed) solver_->KeepMatrix(key, *matrix_);
        }
        double t1 = CpuSeconds();
        Counters().assemblyTime += t1 - t0;
        dx = 0.0;
        // The residual as loaded (a Krylov method may scale its own).
        if (affine) {
            lastRhs.ReSize(n);
            for (int k = 0; k < n; ++k) lastRhs[k] = rhs[k];
        }
        precond_->NewMatrix(*matrix_);
        double sparse = iterate_->Solve(*matrix_, *precond_, rhs, dx);
        double t2 = CpuSeconds();
        Counters().solveTime += t2 - t1;
        solver_->SetWriteSteps(affine);
        UpdateReport report = solver_->UpdateSolution(dx, rhs);
        solver_->SetWriteSteps(false);
        res.limited = report.limited ? 1 : 0;
        byProduct = affine && report.altered == 0;
        if (res.iterations == 0) {
            firstRhs = report.rhsMax;
            if (rhsReference_ > 0 && rhsReference_ < firstRhs) firstRhs = rhsReference_;
            firstRhs_ = firstRhs;
        }
        {
            // The label is "<variable> <material or interface>".
            const std::string& w = report.updateWhere;
            const size_t space = w.find(' ');
            res.unsettledVariable = w.substr(0, space);
            res.unsettledRegion = space == std::string::npos ? "" : w.substr(space + 1);
        }
        ++Counters().newtonSteps;
        ++res.iterations;
        if (simopts.verbosity >= 1) {
            std::ostringstream os;
            os << prefix_ << " " << std::setw(4) << res.iterations << "\t" << std::scientific << std::setprecision(5)
               << t1 - t0 << " " << t2 - t1 << "\t" << sparse << "\t" << report.rhsMax << "\t" << report.updateMax
               << "\t" << report.rhsWhere << "\t" << report.updateWhere << "\n";
            out::Write(os.str());
        }
        updateClock.started = t2;
        if (!diagnostic_.empty()) {
            if (!strictDiagnostic_) {
                eval_str(diagnostic_.c_str());
            } else if (Tcl_EvalEx(interp_->interp(), diagnostic_.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
                res.failed = 1;
                res.scriptError = 1;
                return res;
            }
        }
        if (!std::isfinite(std::sqrt(report.updateSquares))) res.failed = 1;
        if (report.rhsMax > 1e40 || report.updateMax > 1e40 || !std::isfinite(report.rhsMax)) {
            res.diverged = 1;
            return res;
        }
        if (res.failed) return res;
        // A linear solve that left a large residual proves nothing about
        // the Newton tests: iterate on.
        if (!(sparse <= LinearBar())) continue;
        const bool settled = report.updateMax < updateLimit_ || report.rhsMax < firstRhs * rhsLimit_ ||
                             (report.rhsMax < rhsMax_ && res.iterations > 3);
        if (settled) {
            res.unsettledVariable.clear();
            res.unsettledRegion.clear();
            return res;
        }
    }
    res.diverged = 1;
    return res;
}
