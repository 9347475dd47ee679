#include "doping/DiffController.h"

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "pde/Solver.h"
#include "pde/TimeTRBDF.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"

namespace {

double Cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

// Deletes every field of f that is not among `kept`.
void DropFieldsSince(FieldServer& f, const std::vector<BaseData*>& kept) {
    const std::unordered_set<const BaseData*> old(kept.begin(), kept.end());
    std::vector<BaseData*> made;
    for (BaseData* d : f.fields())
        if (old.count(d) == 0) made.push_back(d);
    for (BaseData* d : made) f.DataDelete(*d);
}

}  // namespace

DiffController::DiffController(Tcl_Interp* interp, FieldServer& f) : structure_(&f), interp_(interp) {
    MatrixParam& mp = MathParam.Entry(MathParamClass::kDiffuse, std::clamp(f.dimension(), 1, 3));
    matrix_.reset(mp.NewMatrix());
    precond_.reset(mp.NewPrecond());
    iterate_.reset(mp.NewIterate());
    for (auto [key, target] : {std::pair<const char*, double*>{"NmMax", &nmMax_}, {"NmScale", &nmScale_},
                               {"NmClip", &nmClip_}}) {
        int avail = 0;
        if (pdbIsAvailable(interp, avail, {"DiffNewton", key}) == TCL_OK && avail) {
            double v = *target;
            if (pdbgetDouble(interp, v, {"DiffNewton", key}) == TCL_OK) *target = v;
        }
    }
    // A set-up that fails (an equation that does not parse, say) must leave
    // the structure as it was: the time-level copies and equation numbers it
    // made on the way go again.
    const std::vector<BaseData*> before(f.fields().begin(), f.fields().end());
    try {
        setupStatus_ = Build();
    } catch (...) {
        solver_.reset();
        DropFieldsSince(f, before);
        throw;
    }
    if (setupStatus_ != 0) {
        solver_.reset();
        DropFieldsSince(f, before);
        return;
    }
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kValue, Solution::kOld);
        s->Copy(Solution::kValue, Solution::kBeg);
    }
}

DiffController::~DiffController() {
    stepper_.reset();
    newton_.reset();
    solver_.reset();
    GlobalExpr.ClearCache();
}

int DiffController::Build() {
    const double t0 = Cpu();
    stepper_.reset();
    newton_.reset();
    solver_.reset();
    solver_ = std::make_unique<Solver>(*structure_, interp_.interp(), kSolverDiffuse);
    const int status = solver_->Setup();
    if (status != 0) return status;
    newton_ = std::make_unique<Newton>(*solver_, *matrix_, *precond_, *iterate_, interp_);
    stepper_ = std::make_unique<Time_TRBDF>(*solver_, *newton_, *matrix_, "Diffuse");
    stepper_->SetInterp(interp_);
    std::ostringstream os;
    os << "DiffSolver Init " << Cpu() - t0 << "\n";
    out::Write(os.str());
    return 0;
}

void DiffController::Store() {
    if (!solver_) return;
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kValue, Solution::kBeg);
        s->Copy(Solution::kValue, Solution::kOld);
    }
}

void DiffController::Restore() {
    if (!solver_) return;
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kBeg, Solution::kValue);
        s->Copy(Solution::kBeg, Solution::kOld);
    }
}

int DiffController::DoStep(double t, double h) {
    const double t0 = Cpu();
    if (!solver_ || reload_) {
        out::Write(" RECONSTRUCTING ds ts and ns \n");
        if (Build() != 0) return kSetupFailed;
    } else {
        solver_->EqnNumber();
        solver_->Mapping();
    }
    stepper_->SetPrefix("    ");
    newton_->SetPrefix("    ");
    {
        std::ostringstream os;
        os << "Diffusion Solve from " << t << " to " << t + h << "\n";
        out::Write(os.str());
    }
    const double t1 = Cpu();
    int r = 0;
    try {
        r = stepper_->Solve(t, h);
        if (r == 0) failure_ = stepper_->failure();
    } catch (const NumericalError& e) {
        // A numerical breakdown is a failed step: the caller restores and
        // retries shorter. Any other error is the command's.
        failure_ = e.what();
        GlobalExpr.ClearCache();
        r = 0;
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    const double setup = t1 - t0, solve = Cpu() - t1;
    if (simopts.verbosity > 0 && setup + solve > 0) {
        std::ostringstream os;
        os << "Efficiency " << solve / (setup + solve) << "\nsetup " << setup << " solve " << solve << " imat 0\n";
        out::Write(os.str());
    }
    return r;
}

double DampedGrowth(double t, double nm, int damp, double nmMax, double nmScale, double nmClip) {
    if (t > 0.1 && damp) {
        if (nm > nmMax) nm *= nmScale;
        nm = std::min(nm, nmClip);
    }
    return nm;
}

double DiffController::DiffStep(double t, double h) {
    const double t0 = Cpu();
    double nm;
    try {
        nm = stepper_->EstimateErrors(h);
    } catch (const NumericalError& e) {
        failure_ = e.what();
        GlobalExpr.ClearCache();
        return -1.0;
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    if (t > 0.1 && damp_) {
        nm = DampedGrowth(t, nm, damp_, nmMax_, nmScale_, nmClip_);
        std::ostringstream os;
        os << " new increase " << nm << "\n";
        out::Write(os.str());
    }
    std::ostringstream os;
    os << "step: " << h << ", nm: " << nm << ", newstep: " << h * nm << "\n";
    if (simopts.verbosity > 1) os << "Diffstep " << Cpu() - t0 << "\n";
    out::Write(os.str());
    return h * nm;
}
