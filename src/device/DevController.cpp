#include "device/DevController.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "device/Circuit.h"
#include "device/DevSolver.h"
#include "device/FloatingSolve.h"
#include "device/NoiseSolver.h"
#include "expr/CktNode.h"
#include "expr/ExprStore.h"
#include "fields/BaseData.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "math/Vector.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "pde/Solver.h"
#include "pde/TimeTRBDF.h"
#include "shell/DynString.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/StructureHold.h"

DevController* dc = nullptr;

namespace {

// Why a matrix is singular when these variables' levels are free; empty
// for none.
std::string FreeLevelText(const std::vector<std::string>& free) {
    if (free.empty()) return {};
    std::string list;
    for (const std::string& v : free) list += (list.empty() ? "" : ", ") + v;
    const bool many = free.size() > 1;
    return "the matrix is singular: " + list + (many ? " have" : " has") + " no equation that fixes " +
           (many ? "their levels" : "its level") + " where " + (many ? "they are" : "it is") +
           " solved, no contact and no fixed value; a process dopant is data in a device: solution name=" +
           free.front() + " nosolve, then device init (a change of solve or nosolve takes effect at the next "
           "device init)";
}

double Cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

std::string Text(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

[[noreturn]] void Fail(const std::string& message) { throw TervanError(message, {"TERVAN", "DEVICE"}); }

// The fields of a structure before a solver's set-up: the set-up makes
// the variables' stored copies, which a refused set-up drops again, so
// that the refusal leaves the structure as it was.
class FieldsBefore {
public:
    explicit FieldsBefore(FieldServer& f) : f_(f) {
        for (BaseData* d : f.fields())
            if (d != nullptr) before_.insert(d);
    }
    // Deletes every field made since (the solver that made them gone).
    void DropNew() {
        std::vector<BaseData*> made;
        for (BaseData* d : f_.fields())
            if (d != nullptr && before_.count(d) == 0) made.push_back(d);
        for (BaseData* d : made) f_.DataDelete(*d);
    }

private:
    FieldServer& f_;
    std::unordered_set<const BaseData*> before_;
};

// The most steps of iterative refinement of a small-signal solve.
constexpr int kRefinements = 4;

// Marks the controller busy and holds the structure for one analysis.
class Running {
public:
    Running(int& busy, FieldServer& f) : busy_(busy), hold_(&f, f.name(), "device") { ++busy_; }
    ~Running() { --busy_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    int& busy_;
    StructureHold hold_;
};

// y = A x for the system A the matrix was loaded with: a scaled matrix
// stores diag(r) A diag(c).
void MultiplyUnscaled(const Matrix& m, const Vector& x, Vector& y) {
    if (!m.scale()) {
        m.Multiply(x, y);
        return;
    }
    const VectorDynamic& r = m.rowScaleFactors();
    const VectorDynamic& c = m.colScaleFactors();
    VectorDynamic u;
    u.ReSize(x.size());
    for (int k = 0; k < x.size(); ++k) u[k] = x[k] / c[k];
    m.Multiply(u, y);
    for (int k = 0; k < y.size(); ++k) y[k] /= r[k];
}

}  // namespace

DevController::DevController(Tcl_Interp* interp) : interp_(interp) { InstallDeviceHooks(); }

DevController::~DevController() { ClearObjects(); }

void DevController::ClearObjects() {
    dcMatrix_.reset();
    dcPrecond_.reset();
    dcIterate_.reset();
    stepper_.reset();
    newton_.reset();
    solver_.reset();
    acMatrix_.reset();
    acScratch_.reset();
    acPrecond_.reset();
    acIterate_.reset();
    acSolver_.reset();
    coordCount_ = -1;
    setupFailure_.clear();
    GlobalExpr.ClearCache();
}

void DevController::Clear() {
    if (busy_) Fail("device clear: refused while a device analysis runs");
    ClearObjects();
    diagnostic_.clear();
}

void DevController::CircuitChanged(const std::string& who) {
    if (busy_) Fail(who + ": the supply kind cannot change while a device analysis runs");
    ClearObjects();
}

void DevController::ForgetStructure(FieldServer& f) {
    if (&f != structure_) return;
    ClearObjects();
    structure_ = nullptr;
}

FieldServer& DevController::Follow(const char* what) {
    FieldServer* f = fs;
    if (f == nullptr) Fail(std::string("device ") + what + ": there is no current structure");
    if (f != structure_) {
        ClearObjects();
        structure_ = f;
    }
    f->coordinates().compact();
    const int count = f->coordinates().count();
    if (count != coordCount_) {
        // A failed set-up belongs to the old structure too.
        ClearObjects();
        coordCount_ = count;
    }
    return *f;
}

void DevController::RefuseFailedSetup() const {
    if (!setupFailure_.empty()) Fail(setupFailure_);
}

void DevController::BuildDC() {
    RefuseFailedSetup();
    if (solver_) return;
    FieldServer& f = *structure_;
    MatrixParam& mp = MathParam.Entry(MathParamClass::kDevice, std::clamp(f.dimension(), 1, 3));
    const std::string conflict = mp.Conflict();
    if (!conflict.empty()) Fail("device: the math settings of the device analysis are refused: " + conflict);
    dcMatrix_.reset(mp.NewMatrix());
    dcPrecond_.reset(mp.NewPrecond());
    dcIterate_.reset(mp.NewIterate());
    stepper_.reset();
    newton_.reset();
    interp_.ResetResult();
    FieldsBefore fields(f);
    solver_ = std::make_unique<DevSolver>(f, interp_.interp());
    if (solver_->setupStatus() != 0) {
        setupFailure_ = interp_.Result();
        if (setupFailure_.empty()) setupFailure_ = "device: the set-up of the device equations failed";
        solver_.reset();
        fields.DropNew();
        Fail(setupFailure_);
    }
    newton_ = std::make_unique<Newton>(*solver_, *dcMatrix_, *dcPrecond_, *dcIterate_, interp_);
}

void DevController::BuildAC() {
    RefuseFailedSetup();
    if (acSolver_) return;
    FieldServer& f = *structure_;
    MatrixParam& mp = MathParam.Entry(MathParamClass::kAcDevice, std::clamp(f.dimension(), 1, 3));
    const std::string conflict = mp.Conflict();
    if (!conflict.empty()) Fail("device: the math settings of the small-signal analysis are refused: " + conflict);
    acMatrix_.reset(mp.NewMatrix());
    acScratch_.reset(mp.NewMatrix());
    acPrecond_.reset(mp.NewPrecond());
    acIterate_.reset(mp.NewIterate());
    interp_.ResetResult();
    FieldsBefore fields(f);
    acSolver_ = std::make_unique<ACDevSolver>(f, interp_.interp());
    if (acSolver_->setupStatus() != 0) {
        setupFailure_ = interp_.Result();
        if (setupFailure_.empty()) setupFailure_ = "device: the set-up of the device equations failed";
        acSolver_.reset();
        fields.DropNew();
        Fail(setupFailure_);
    }
}

void DevController::CopyValues(int from, int to) {
    if (structure_ == nullptr) return;
    for (Solution* s : Solutions(*structure_)) {
        if (s == nullptr || s->variable().dim() || s->variable().circuit()) continue;
        if (s->Field(from) == nullptr || s->Field(to) == nullptr) continue;
        s->Copy(from, to);
    }
}

void DevController::Store() {
    if (fs == nullptr) return;
    FieldServer& f = *fs;
    for (Solution* s : Solutions(f)) {
        if (s == nullptr || s->variable().dim() || s->variable().circuit() || s->valueField == nullptr) continue;
        // The copies are made on first use, from the values.
        s->TranInit(f, 0.0);
        s->Copy(Solution::kValue, Solution::kBeg);
        s->Copy(Solution::kValue, Solution::kOld);
    }
    if (solver_ && structure_ == &f) solver_->Store();
}

void DevController::Restore() {
    if (fs == nullptr) return;
    for (Solution* s : Solutions(*fs)) {
        if (s == nullptr || s->variable().dim() || s->variable().circuit()) continue;
        if (s->valueField == nullptr || s->begField == nullptr) continue;
        s->Copy(Solution::kBeg, Solution::kValue);
        if (s->oldField != nullptr) s->Copy(Solution::kBeg, Solution::kOld);
    }
    if (solver_ && structure_ == fs) solver_->Restore();
}

void DevController::Solve(const char* diagnostic) {
    FieldServer& f = Follow("steady state");
    Running running(busy_, f);
    // The fluxes through the bounds that go with the values, taken before
    // a new solver's set-up or the numbering resets them, and put back
    // with the values (by variable: a new solver may make new storages).
    std::vector<std::pair<std::string, std::vector<double>>> fluxes;
    for (Solution* s : Solutions(f)) {
        if (s == nullptr || s->variable().dim() || s->variable().circuit() || s->boundCount() == 0) continue;
        std::vector<double> kept;
        for (int b = 0; b < s->boundCount(); ++b) kept.push_back(s->BoundValue(Solution::kValue, b));
        fluxes.emplace_back(s->variable().name(), std::move(kept));
    }
    BuildDC();
    solver_->EqnNumber();
    solver_->Mapping();
    if (diagnostic != nullptr) diagnostic_ = diagnostic;
    newton_->SetPrefix("    ");
    newton_->SetDiagnostic(diagnostic_);
    newton_->SetStrictDiagnostic(true);
    newton_->SetRhsReference(rhsReference_);
    solver_->SetTimeStepMethod(kSteady);
    // The values before the solve are put back when it fails.
    for (Solution* s : solver_->solveList())
        if (!s->variable().dim() && s->oldField != nullptr) s->Copy(Solution::kValue, Solution::kOld);
    // The floating contacts' potentials go with the values.
    std::vector<double> floating;
    for (size_t k = 0; k < solver_->networkCount(); ++k) floating.push_back(solver_->NetworkPotential(k));
    auto putBack = [&] {
        for (Solution* s : solver_->solveList())
            if (!s->variable().dim() && s->oldField != nullptr) s->Copy(Solution::kOld, Solution::kValue);
        for (Solution* s : Solutions(f)) {
            if (s == nullptr || s->variable().dim() || s->variable().circuit()) continue;
            for (auto& [name, kept] : fluxes)
                if (name == s->variable().name())
                    for (int b = 0; b < s->boundCount() && static_cast<size_t>(b) < kept.size(); ++b)
                        s->BoundValue(Solution::kValue, b) = kept[static_cast<size_t>(b)];
        }
        for (size_t k = 0; k < floating.size(); ++k) solver_->SetNetworkPotential(k, floating[k]);
        GlobalExpr.ClearCache();
    };
    // Process time is read only when it is printed.
    const double t0 = simopts.verbosity > 1 ? Cpu() : 0.0;
    VectorDynamic work;
    work.ReSize(solver_->equationCount());
    work = 0.0;
    NewtonResult r;
    try {
        if (solver_->networkCount() == 1) {
            r = SolveFloating(*solver_, *newton_, work);
        } else if (solver_->anchorCount() > 0 && !solver_->hasNetwork()) {
            // A search that fails (regions whose levels are coupled too
            // strongly for it) leaves the whole system to Newton, from the
            // values the solve started from: where it converges its own
            // tests hold.
            const DevSolver::Kept start = solver_->Keep();
            r = SolveAnchored(*solver_, *newton_, work);
            if ((r.failed || r.diverged) && !r.scriptError) {
                const int searched = r.iterations;
                solver_->PutBack(start);
                r = newton_->Solve(work);
                r.iterations += searched;
            }
        } else if (solver_->hasNetwork()) {
            // The state at the network contacts' present potentials first:
            // from a poor start the floating potentials would swing with
            // the start's currents.
            solver_->HoldNetwork(true);
            r = newton_->Solve(work);
            solver_->HoldNetwork(false);
            if (!r.failed && !r.diverged && !r.scriptError) r = newton_->Solve(work);
        } else {
            r = newton_->Solve(work);
        }
    } catch (const std::exception& e) {
        solver_->HoldNetwork(false);
        solver_->HoldAnchors(false);
        out::Write(std::string("Caught Exception!\n") + e.what() + "\n");
        putBack();
        std::string message = std::string("device: the steady-state solve failed: ") + e.what();
        // A matrix the factorisation found singular was loaded in full (a
        // matrix refused while loading is not read).
        const bool singular = dynamic_cast<const NumericalError*>(&e) != nullptr &&
                              std::string(e.what()).find("numeric factorization") != std::string::npos;
        if (singular && dcMatrix_) {
            const std::string why = FreeLevelText(solver_->FreeLevelVariables(*dcMatrix_));
            if (!why.empty()) message += " (" + why + ")";
        }
        Fail(message);
    }
    // A pivoting or scaled factorisation need not notice that a variable's
    // level is free: a solve that went through on such a matrix moved that
    // variable anywhere along its free direction, which is no answer.
    if (dcMatrix_ && !r.failed && !r.diverged && !r.scriptError) {
        const std::string why = FreeLevelText(solver_->FreeLevelVariables(*dcMatrix_));
        if (!why.empty()) {
            putBack();
            Fail("device: the steady-state solve failed: " + why);
        }
    }
    GlobalExpr.ClearCache();
    if (r.scriptError) {
        const std::string message = interp_.Result();
        putBack();
        Fail(message);
    }
    if (simopts.verbosity > 1) out::Write("Solution time " + Text(Cpu() - t0) + "\n");
    diverged_ = r.diverged && !r.failed;
    if (r.failed || r.diverged) {
        putBack();
        std::string floating;
        if (solver_->anchorCount() > 0 && !solver_->hasNetwork()) {
            floating = "; no contact touches ";
            for (size_t k = 0; k < solver_->anchorCount(); ++k)
                floating += (k > 0 ? ", nor " : "") + solver_->AnchorText(k);
            floating += solver_->anchorCount() > 1 ? ": their carriers' levels float (they were searched"
                                                   : ": its carriers' level floats (it was searched";
            floating += ", then the whole system solved from the values before the solve)";
        }
        Fail(r.failed ? "device: the steady-state solve met a numerical failure" + floating
                      : "device: the steady-state solve did not converge (check that every contact has its "
                        "equations, for example with DeviceOhmic; start from DeviceGuess; ramp a large bias "
                        "change in smaller steps)" + floating);
    }
}

void DevController::SolveOrRestart(const char* diagnostic) {
    if (diagnostic != nullptr) diagnostic_ = diagnostic;
    diverged_ = false;
    std::exception_ptr first;
    try {
        Solve(nullptr);
        return;
    } catch (const TervanError&) {
        if (!diverged_ || restarting_) throw;
        first = std::current_exception();
    }
    // The new start may be far off at places (a contact whose supply
    // moved): its residual is no bar for the relative test.
    const double reference = newton_ ? newton_->firstRhs() : 0.0;
    Tcl_Interp* ti = interp_.interp();
    int avail = 0;
    DynString proc;
    if (pdbIsAvailable(ti, avail, {"Device", "RestartProc"}) != TCL_OK || !avail ||
        pdbgetString(ti, proc, {"Device", "RestartProc"}) != TCL_OK || proc.str().empty())
        std::rethrow_exception(first);
    // The new start solves the potential alone, with no device current,
    // which a contact attached to a circuit network cannot do without.
    if (solver_ && !solver_->firstNetwork().empty()) std::rethrow_exception(first);
    out::Write("device: the steady-state solve did not converge; " + proc.str() + " makes a new start\n");
    const std::string kept = diagnostic_;
    // The values and contact fluxes of the last converged solve, put back
    // whenever the restart ends in failure.
    FieldServer& f = *structure_;
    // The procedure runs any command: the structure stays while the copies
    // of its values are held.
    StructureHold hold(&f, f.name(), "device restart");
    struct Kept {
        std::string name;
        RealData* values;
        std::vector<double> fluxes;
    };
    std::vector<Kept> saved;
    for (Solution* s : Solutions(f)) {
        if (s == nullptr || s->variable().dim() || s->variable().circuit() || s->valueField == nullptr) continue;
        auto* copy = new RealData(f, Element::kNode, nullptr);
        *copy = *s->valueField;
        std::vector<double> fluxes;
        for (int b = 0; b < f.bounds().count(); ++b) fluxes.push_back(s->BoundValue(Solution::kValue, b));
        saved.push_back({s->variable().name(), copy, std::move(fluxes)});
    }
    struct Drop {
        FieldServer& f;
        std::vector<Kept>& saved;
        ~Drop() {
            for (Kept& k : saved) f.DataDelete(*k.values);
        }
    } drop{f, saved};
    auto putBack = [&] {
        for (Kept& k : saved)
            for (Solution* s : Solutions(f)) {
                if (s == nullptr || s->variable().name() != k.name || s->variable().dim() || s->valueField == nullptr)
                    continue;
                *s->valueField = *k.values;
                for (int b = 0; b < f.bounds().count() && static_cast<size_t>(b) < k.fluxes.size(); ++b)
                    s->BoundValue(Solution::kValue, b) = k.fluxes[static_cast<size_t>(b)];
            }
        GlobalExpr.ClearCache();
    };
    int code = TCL_OK;
    std::string answer;
    {
        struct Flag {
            bool& on;
            explicit Flag(bool& b) : on(b) { on = true; }
            ~Flag() { on = false; }
            Flag(const Flag&) = delete;
            Flag& operator=(const Flag&) = delete;
        } flag(restarting_);
        code = interp_.EvalObjv({proc.str()}, TCL_EVAL_GLOBAL);
        answer = interp_.Result();
    }
    diagnostic_ = kept;
    // A start not made leaves nothing of the procedure's own set-ups (a
    // refused one would otherwise answer the next solve): the device is
    // set up afresh from the values put back.
    if (code != TCL_OK || answer != "1") ClearObjects();
    if (code != TCL_OK) {
        putBack();
        try {
            std::rethrow_exception(first);
        } catch (const TervanError& e) {
            Fail(std::string(e.what()) + "; the restart procedure " + proc.str() + " failed: " + answer);
        }
    }
    if (answer != "1") {
        putBack();
        std::rethrow_exception(first);
    }
    // The procedure's own solves may have changed what is solved.
    if (busy_) Fail("device: refused while a device analysis runs");
    ClearObjects();
    rhsReference_ = reference;
    try {
        Solve(nullptr);
    } catch (...) {
        rhsReference_ = 0.0;
        putBack();
        throw;
    }
    rhsReference_ = 0.0;
}

int DevController::DoStep(double t, double dt) {
    BuildDC();
    if (!stepper_) {
        stepper_ = std::make_unique<Time_TRBDF>(*solver_, *newton_, *dcMatrix_, "Device");
        stepper_->SetInterp(interp_);
    }
    stepper_->SetPrefix("    ");
    newton_->SetPrefix("    ");
    Store();
    out::Write("Device Solve from " + Text(t) + " to " + Text(t + dt) + "\n");
    int ok = 0;
    // Only a numerical breakdown is a failed step that a smaller one may
    // mend; any other error (a supply or equation text that fails) would
    // fail again, and passes through.
    try {
        ok = stepper_->Solve(t, dt);
        if (!ok) lastStepFailure_ = "the Newton solve of a stage did not converge";
    } catch (const NumericalError& e) {
        ok = 0;
        lastStepFailure_ = e.what();
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    GlobalExpr.ClearCache();
    return ok;
}

// The stepper leaves the bound unknowns (the fluxes through the contacts)
// as the trapezoidal rule left them: averages over the step, which ring
// after a jump of a supply. The flux at the step's end is the steady part
// of the residual summed at the bound's nodes (the time terms of a fixed
// contact node vanish): set from one right-hand-side assembly, in which a
// bound row reads that sum less F / s.
void DevController::RefreshFluxes() {
    FieldServer& f = *structure_;
    solver_->SetSteady();
    VectorDynamic rhs;
    solver_->Load(nullptr, rhs);
    solver_->ClearSteady();
    GlobalExpr.ClearCache();
    Tcl_Interp* ti = interp_.interp();
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        for (Bound* b : f.bounds()) {
            const int e = b != nullptr ? s->BoundEqn(Solution::kBoundDC, b->number()) : 0;
            if (e <= 0 || e > rhs.size()) continue;
            double scale = 1.0;
            int avail = 0;
            if (pdbIsAvailable(ti, avail, {b->name(), s->variable().name(), "Flux.Scale"}) == TCL_OK && avail)
                pdbgetDouble(ti, scale, {b->name(), s->variable().name(), "Flux.Scale"});
            const double sc = scale * b->Scale(f);
            const double F = s->BoundValue(Solution::kValue, b->number());
            s->SetFlux(F + sc * rhs[e - 1], *b, Solution::kValue, 0);
        }
    }
}

double DevController::Estimate(double, double dt) {
    if (!stepper_) return dt;
    return dt * stepper_->EstimateErrors(dt);
}

void DevController::Movie(double, const char* text) {
    if (text == nullptr) return;
    if (Tcl_EvalEx(interp_.interp(), text, -1, TCL_EVAL_GLOBAL) != TCL_OK) Fail(interp_.Result());
}

double DevController::SmallestStep(double length) { return 1e-9 * length; }

void DevController::Transient(double length, double start, double first, double largest, const char* movie) {
    FieldServer& f = Follow("time");
    Running running(busy_, f);
    BuildDC();
    if (solver_->hasNetwork())
        Fail("device time: contact " + solver_->firstNetwork() +
             " is attached to a circuit network, which only the steady-state and small-signal analyses solve "
             "(its charge is not time-stepped)");
    // The stored copies first: making them clears the equation numbers.
    for (Solution* s : solver_->solveList())
        if (!s->variable().dim()) s->TranInit(f, 0.0);
    solver_->EqnNumber();
    solver_->Mapping();
    newton_->SetDiagnostic("");
    Store();
    const double end = start + length;
    const double smallest = SmallestStep(length);
    double T = start, h = first;
    // A step that keeps failing while the time barely moves has collapsed
    // as surely as one cut below the floor: the steps that pass may stay
    // above the floor and the run never end. So a run of cut-backs that
    // leaves the time within a thousandth of the length ends it.
    constexpr int kCollapseCuts = 40;
    constexpr double kProgress = 1e-3;
    int cuts = 0;
    double since = start;
    std::string cutFailure;
    // An error that is not a numerical breakdown ends the transient at
    // once: the values go back to those of the last accepted step.
    auto fromStep = [&](auto&& run) {
        try {
            return run();
        } catch (const NumericalError&) {
            throw;
        } catch (...) {
            Restore();
            GlobalExpr.ClearCache();
            throw;
        }
    };
    while (end > T) {
        Store();
        double dt = h;
        if (T + dt > end) dt = end - T;
        lastStepFailure_.clear();
        while (!fromStep([&] { return DoStep(T, dt); })) {
            out::Write("Cutting back time step\n");
            ++cuts;
            cutFailure = lastStepFailure_;
            Restore();
            dt *= 0.25;
            if (dt < smallest)
                Fail("device: the transient step fell below " + Text(smallest) + " s at time " + Text(T) +
                     " s; the values are those of that time (the last step failed: " + lastStepFailure_ + ")");
        }
        try {
            h = fromStep([&] { return Estimate(T, dt); });
            if (h < 0) {
                out::Write("Cutting back time step\n");
                ++cuts;
                h = 0.25 * dt;
            } else if (h > largest) {
                out::Write("Cutting back to User Specified Step Size " + Text(largest) + "\n");
                h = largest;
            }
        } catch (const NumericalError& e) {
            out::Write(std::string("Caught Exception!\n") + e.what() + "\n");
            out::Write("Cutting back time step\n");
            ++cuts;
            cutFailure = e.what();
            h = 0.25 * dt;
        }
        GlobalExpr.ClearCache();
        T += dt;
        RefreshFluxes();
        if (T - since >= kProgress * length) {
            since = T;
            cuts = 0;
        } else if (cuts >= kCollapseCuts) {
            Fail("device: the transient step collapsed: " + Text(cuts) + " cut-backs while the time moved " +
                 Text(T - since) + " s, to " + Text(T) + " s (the last step " + Text(dt) +
                 " s); the values are those of that time (the last failure: " + cutFailure + ")");
        }
        Movie(T, movie);
        if (T + h > end) h = end - T;
    }
}

void DevController::ACSolve(double omega) {
    FieldServer& f = Follow("freq");
    Running running(busy_, f);
    BuildAC();
    try {
        acSolver_->EqnNumber();
        acSolver_->Mapping();
        acSolver_->SetFrequency(omega);
        VectorDynamic rhs, x, check;
        acSolver_->Load(*acMatrix_, *acScratch_, rhs);
        if (acMatrix_->FinishLoad() != 0) Fail("Error in AC Analysis: the small-signal matrix holds a value that is not finite");
        const int n = acSolver_->equationCount();
        x.ReSize(n);
        x = 0.0;
        double norm = 0.0;
        for (int k = 0; k < n; ++k) norm = std::max(norm, std::fabs(rhs[k]));
        if (norm > 0) {
            acPrecond_->NewMatrix(*acMatrix_);
            VectorDynamic b = rhs;
            acIterate_->Solve(*acMatrix_, *acPrecond_, b, x);
            // The solve's own report is not trusted. Steps of iterative
            // refinement: a correction measures how well x solves the
            // system whatever the rows' scales. A nearly singular system
            // (the inversion layer's electrons at low frequency) may need a
            // few; the last one must be small.
            check.ReSize(n);
            VectorDynamic r, dx;
            r.ReSize(n);
            dx.ReSize(n);
            double big = 0.0, change = 0.0;
            for (int step = 0; step < kRefinements; ++step) {
                MultiplyUnscaled(*acMatrix_, x, check);
                for (int k = 0; k < n; ++k) r[k] = rhs[k] - check[k];
                dx = 0.0;
                acIterate_->Solve(*acMatrix_, *acPrecond_, r, dx);
                big = 0.0;
                change = 0.0;
                for (int k = 0; k < n; ++k) {
                    x[k] += dx[k];
                    big = std::max(big, std::fabs(x[k]));
                    change = std::max(change, std::fabs(dx[k]));
                }
                if (change <= 1e-6 * big) break;
            }
            if (!(change <= 1e-3 * big))
                Fail("Error in AC Analysis: the small-signal system was not solved (correction " + Text(change / big) +
                     " of the solution); it is nearly singular at this frequency (the minority carriers of an "
                     "inversion layer, say, are held by little but their slow generation at low frequencies): "
                     "try a higher frequency; the low-frequency capacitance is dQ/dV of two steady-state solves "
                     "(DeviceCharge at two biases)");
        }
        if (norm > 0) acSolver_->WeightedFluxes(*acScratch_, rhs, x);
        acSolver_->ACUpdateSolution(x);
    } catch (const TervanError& e) {
        GlobalExpr.ClearCache();
        if (std::string(e.what()).rfind("Error in AC Analysis", 0) == 0) throw;
        Fail(std::string("Error in AC Analysis: ") + e.what());
    } catch (const std::exception& e) {
        GlobalExpr.ClearCache();
        Fail(std::string("Error in AC Analysis: ") + e.what());
    }
    GlobalExpr.ClearCache();
}

void DevController::NoiseSolve(double omega, const char* node, const char* cross) {
    if (cross != nullptr) Fail("Cross spectral density not implemented for noise");
    FieldServer& f = Follow("noise");
    Running running(busy_, f);
    const std::string name = node != nullptr ? node : "";
    if (name.size() > 49) Fail("device noise: the node name " + name + " is longer than 49 characters");
    RefuseFailedSetup();
    if (Circuit(f).Find(name) == nullptr) Fail("device noise: no circuit node named " + name);
    out::Write("Noise Solver\nFrequency: " + Text(omega) + "\n");
    // Objects of its own: the controller's small-signal ones stay as they are.
    MatrixParam& mp = MathParam.Entry(MathParamClass::kAcDevice, std::clamp(f.dimension(), 1, 3));
    const std::string conflict = mp.Conflict();
    if (!conflict.empty()) Fail("device: the math settings of the small-signal analysis are refused: " + conflict);
    std::unique_ptr<Matrix> A(mp.NewMatrix()), scratch(mp.NewMatrix());
    std::unique_ptr<Preconditioner> precond(mp.NewPrecond());
    std::unique_ptr<Iterate> iterate(mp.NewIterate());
    interp_.ResetResult();
    FieldsBefore fields(f);
    auto owned = std::make_unique<ACDevSolver>(f, interp_.interp());
    if (owned->setupStatus() != 0) {
        std::string message = interp_.Result();
        if (message.empty()) message = "device: the set-up of the device equations failed";
        owned.reset();
        fields.DropNew();
        Fail(message);
    }
    ACDevSolver& solver = *owned;
    CktNode* n = Circuit(f).Find(name);
    struct AtContact {
        std::string name;
        Bound* bound;
        double re, im;
    };
    std::vector<AtContact> atContacts;
    try {
        solver.EqnNumber();
        solver.Mapping();
        solver.SetFrequency(omega);
        VectorDynamic rhs, x;
        solver.Load(*A, *scratch, rhs);
        const int k = n != nullptr ? solver.NetworkEquation(*n) : 0;
        if (k < 1) Fail("Couldn't find circuit equation");
        if (A->FinishLoad() != 0) Fail("device noise: the small-signal matrix holds a value that is not finite");
        const int count = solver.equationCount();
        // The adjoint system: the response of the node's potential to a
        // unit source in every equation.
        rhs.ReSize(count);
        rhs = 0.0;
        rhs[k - 1] = 1.0;
        x.ReSize(count);
        x = 0.0;
        precond->NewMatrix(*A);
        const double ratio = iterate->TranSolve(*A, *precond, rhs, x);
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(x[i])) Fail("device noise: the adjoint system was not solved (a value that is not finite)");
        solver.ACUpdateSolution(x);
        // A contact node's rows hold its boundary condition, whose adjoint
        // unknowns are not Green's functions; the equations of its nodes
        // went into the contact's flux row, whose adjoint unknown is.
        for (Solution* s : solver.solveList()) {
            if (s->variable().dim() || s->variable().circuit()) continue;
            for (Bound* b : f.bounds()) {
                if (b == nullptr || !b->isContact()) continue;
                const Solution& cs = *s;
                const long re = cs.BoundEqn(Solution::kBoundReal, b->number());
                const long im = cs.BoundEqn(Solution::kBoundImag, b->number());
                if (re < 1 || im < 1 || re > count || im > count) continue;
                atContacts.push_back({s->variable().name(), b, x[static_cast<int>(re - 1)], x[static_cast<int>(im - 1)]});
            }
        }
        out::Write("Noise Residual for " + name + ": " + Text(ratio) + "\n");
    } catch (const TervanError&) {
        GlobalExpr.ClearCache();
        throw;
    } catch (const std::exception& e) {
        GlobalExpr.ClearCache();
        Fail(std::string("device noise: ") + e.what());
    }
    GlobalExpr.ClearCache();
    NoiseSolver green(f);
    green.contact = name;
    green.Init_sGreen();
    for (const AtContact& a : atContacts) green.SetAtBound(a.name, *a.bound, a.re, a.im);
    green.Init_vGreen();
    green.NoiseCalc();
}

std::function<int(FieldServer&, const DevController::RegridWork&, int, const std::function<void()>&)>
    DevController::regrid;

void DevController::Adapt(int flag) {
    FieldServer* f = fs;
    if (f == nullptr) return;
    if (busy_) Fail("device regrid: refused while an analysis runs");
    Tcl_Interp* ti = interp_.interp();
    RegridWork work;
    for (Mesh* m : f->meshes()) {
        if (m == nullptr || m->kind() != Mesh::kBulk) continue;
        const std::string region = FieldServer::RegionOf(*m).pdbName();
        int avail = 0;
        if (pdbIsAvailable(ti, avail, {region, "Grid"}) != TCL_OK || !avail) continue;
        std::vector<RealData*> fields;
        for (Solution* s : Solutions(*f)) {
            const std::string& name = s->variable().name();
            int has = 0, on = 0;
            if (pdbIsAvailable(ti, has, {region, "Grid", name}) != TCL_OK || !has) continue;
            if (pdbIsAvailable(ti, has, {region, "Grid", name, "diff.regrid"}) != TCL_OK || !has) continue;
            if (pdbgetBoolean(ti, on, {region, "Grid", name, "diff.regrid"}) == TCL_OK && on && s->valueField != nullptr)
                fields.push_back(s->valueField);
        }
        if (!fields.empty()) work.emplace_back(m, std::move(fields));
    }
    interp_.ResetResult();
    if (regrid) {
        if (regrid(*f, work, flag, [this, f] { ForgetStructure(*f); }) > 0) ClearObjects();
        return;
    }
    for (const char* name : {"Error", "ErrDose"}) {
        RealData* d = f->RealFindMatch(name);
        if (d == nullptr) {
            d = new RealData(*f, Element::kNode, name);
            d->SetStore(0);
        }
        *d = 0.0;
    }
    if (!work.empty()) out::Write("device regrid: error-driven adaptation is not available yet\n");
}

void InstallDeviceHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto previous = solutionsDropped;
    solutionsDropped = [previous](FieldServer& f) {
        if (dc != nullptr) dc->ForgetStructure(f);
        if (previous) previous(f);
    };
    FieldServer::AddDeleteHook([](FieldServer& f) {
        if (dc != nullptr) dc->ForgetStructure(f);
    });
}
