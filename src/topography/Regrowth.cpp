#include "topography/Regrowth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tcl.h>

#include "doping/AnnealTotals.h"
#include "doping/DiffController.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/LevelGrid.h"
#include "levelset/Sper.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"
#include "topography/OneDim.h"
#include "topography/TopoStep.h"

namespace {

// The structure's fields as they were before an anneal controller was made
// on it: the controller adds the storages of the variables it solves with
// their time levels, and copies the current values into the levels. Unless
// kept, what was added goes again and the values come back when the guard
// ends, after the controller.
class FieldsGuard {
public:
    explicit FieldsGuard(FieldServer& f) : structure_(f), fields_(f.fields().begin(), f.fields().end()) {
        for (BaseData* d : fields_) {
            if (d->Type() != FieldServer::kRealData || !d->DefinedOn(Element::kNode)) continue;
            auto* real = static_cast<RealData*>(d);
            std::vector<double> v;
            ForEachNode([&](Node& n) { v.push_back((*real)[n]); });
            values_.emplace_back(real, std::move(v));
        }
    }
    ~FieldsGuard() {
        if (kept_) return;
        const std::unordered_set<const BaseData*> old(fields_.begin(), fields_.end());
        std::vector<BaseData*> made;
        for (BaseData* d : structure_.fields())
            if (old.count(d) == 0) made.push_back(d);
        for (BaseData* d : made) structure_.DataDelete(*d);
        for (auto& kept : values_) {
            RealData* real = kept.first;
            const std::vector<double>& v = kept.second;
            size_t i = 0;
            ForEachNode([&](Node& n) { (*real)[n] = v[i++]; });
        }
    }
    FieldsGuard(const FieldsGuard&) = delete;
    FieldsGuard& operator=(const FieldsGuard&) = delete;
    void Keep() { kept_ = true; }

private:
    template <class F>
    void ForEachNode(F fn) {
        for (Mesh* m : structure_.meshes())
            for (Node* n : m->Nodes())
                if (n != nullptr) fn(*n);
    }

    FieldServer& structure_;
    std::vector<BaseData*> fields_;
    std::vector<std::pair<RealData*, std::vector<double>>> values_;
    bool kept_ = false;
};

// The regrowth level set of one command on the level grid: the SPER level
// set started from the concentration field and the isotropic speed model
// that moves it. The speed model goes before the level set it reads.
struct RegrowthLevel {
    RegrowthLevel() = default;
    ~RegrowthLevel() { Drop(); }
    RegrowthLevel(const RegrowthLevel&) = delete;
    RegrowthLevel& operator=(const RegrowthLevel&) = delete;
    void Drop() {
        if (level) level->speed = nullptr;
        speed.reset();
        level.reset();
    }
    AniMesh* grid = nullptr;
    std::unique_ptr<SPER> level;
    std::unique_ptr<IsoVelocity> speed;
};

// The level-set spacing (cm) of the front and the words naming what chose
// it: the spacing given, the tolerance that caps it, or time, grid and the
// temperature's rate.
double FrontSpacing(const RegrowthFront& front, double time, std::string& setting) {
    const double candidate =
        front.spacingGiven ? front.spacing * front.unit : (time / front.steps) * 0.5 * front.rate;
    const double cap = front.tolerance * front.unit;
    const double sp = std::min(candidate, cap);
    const char* from = sp == cap ? "tolerance" : front.spacingGiven ? "spacing" : "time, grid and temp";
    setting = "the level-set spacing " + StepNumber(sp / front.unit) + " um from " + from;
    return sp;
}

// Builds the regrowth level grid over the exposed surface, from `eps`
// below its deepest point to `depth` further into the substrate, starts
// the regrowth level set from the concentration field named `field` at
// `conc` and gives it the isotropic speed r (cm/s) over a band of five
// spacings, with one Hamiltonian-only pass for its speed factor. A
// missing field is answered (null, the message in the result) before the
// grid is made, and so is a grid too large for memory (TervanError,
// `setting` naming what chose the spacing).
std::unique_ptr<RegrowthLevel> StartRegrowth(TclInterp_cl& ti, FieldServer& f, const std::string& command,
                                             const std::string& field, double sp, double eps, double depth,
                                             double conc, double r, const std::string& setting) {
    out::Write("Final Spacing " + StepNumber(sp) + "\n");
    ElementSeq exposed = ExposedSurface(f, command);
    Location lo, hi;
    SurfaceBox(exposed, lo, hi);
    if (field == "Level") {
        lo.x = hi.x - eps;
    } else {
        lo.x = hi.x + eps;
        lo.y += eps;
    }
    hi.y -= eps;
    hi.x += depth;
    const RealData* data = f.RealFindMatch(field);
    if (data == nullptr) {
        ti.AppendResult("Can't find Data - please use the select command ");
        return nullptr;
    }
    CheckLevelGridMemory(command, setting, f.dimension(), lo, hi, sp);
    auto run = std::make_unique<RegrowthLevel>();
    run->grid = NewLevelGrid(f, lo, hi, sp);
    run->level = std::make_unique<SPER>(*run->grid, *GetLvlRealData(*run->grid, "Level", 0), 0);
    SPER& level = *run->level;
    level.Initializer(data, static_cast<float>(conc));
    run->speed = std::make_unique<IsoVelocity>(level, 0);
    IsoVelocity& speed = *run->speed;
    speed.rate = r;
    speed.anisotropy = 0;
    speed.material = nullptr;
    speed.otherFactor = 0.01;
    speed.selective = 0;
    level.speed = &speed;
    level.band = 5 * sp;
    level.speedFactor = 1;
    level.hamOnly = 1;
    level.DoStep(1.0);
    level.hamOnly = 0;
    return run;
}

// Advances the regrowth level by `span` from its own time 0. A front that
// regrows the whole layer within the span (no positive value left, so no
// front on the grid) ends the advance there.
void AdvanceRegrowth(SPER& level, double span) {
    try {
        level.AdvanceTo(span, 1);
    } catch (const LevelSetError& e) {
        if (level.AnyPositive() || std::string(e.what()) != kSurfaceLeftGrid) throw;
    }
}

// Evaluates a movie text at global level; the interpreter's code.
int RunMovie(Tcl_Interp* interp, const std::string& text) {
    Tcl_Obj* script = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(script);
    const int code = Tcl_EvalObjEx(interp, script, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(script);
    return code;
}

}  // namespace

double RegrowthRate(double t) { return 3.1e8 * std::exp(-2.7 / ((t + 273) * 8.617e-5)); }

int RegrowLayer(TclInterp_cl& ti, FieldServer& f, const Material* m, const SperStep& step) {
    const RegrowthFront& front = step.front;
    out::Write("Regrowth rate at the given temperature is " + StepNumber(front.rate * 1e7 * 3600) + "nm/hr\n");
    PrepareAdapt(f);
    if (f.dimension() == 1) {
        Dep1D(f, step.time * front.rate, front.steps, *m, "regrow");
        return TCL_OK;
    }
    std::string setting;
    const double sp = FrontSpacing(front, step.time, setting);
    if (!(sp > 0.0)) StepRefuse("SPER", "the level-set spacing must be positive");
    const double total = UserCpuSeconds();
    std::unique_ptr<RegrowthLevel> run = StartRegrowth(ti, f, "SPER", front.field, sp, Location::epsilon,
                                                       3 * sp + 0.4 * front.unit, front.conc, front.rate, setting);
    if (run == nullptr) return TCL_ERROR;
    SPER& level = *run->level;
    const double duration = step.time;
    double levelWork = 0;
    if (!step.movie) {
        out::Write("Regrowing 0.0\n");
        const int steps = front.steps;
        for (int i = 1; i <= steps && level.AnyPositive(); ++i) {
            const double start = UserCpuSeconds();
            AdvanceRegrowth(level, duration / steps);
            levelWork += UserCpuSeconds() - start;
            out::Write("Regrowing " + StepNumber(duration * i / steps) + "\n");
        }
    } else {
        // Steps of half a spacing at the fastest speed, the last cut to end
        // at `time`, drawn as they go; the stepping stops once the layer
        // has regrown.
        double t = 0;
        while (t < duration && level.AnyPositive()) {
            const double start = UserCpuSeconds();
            const double v = level.ExtVelocity(level.band);
            const double dt = std::min(0.5 * run->grid->MinGridSpace() / v, duration - t);
            level.CheckNormal(*run->grid);
            level.DoStep(dt);
            t += dt;
            level.PlotZero(2);
            levelWork += UserCpuSeconds() - start;
        }
    }
    out::Write("Regrowth Time " + StepNumber(levelWork) + "\n");
    out::Write("Regrowth Grid " + StepNumber(UserCpuSeconds() - total - levelWork) + "\n");
    level.ReportTime();
    run.reset();
    out::Write("Total Regrowth Time " + StepNumber(UserCpuSeconds() - total) + "\n");
    return TCL_OK;
}

namespace {

// Remainders below this fraction of a span are rounding, not time.
constexpr double kRound = 1e-10;

// The diffusion of a regrowth anneal: error-controlled steps, each failure
// restored and quartered, the movie text run after each accepted step.
class RegrowthDiffusion {
public:
    RegrowthDiffusion(TclInterp_cl& ti, FieldServer& f, DiffController& control, const RegrowAnneal& anneal)
        : ti_(ti), f_(f), control_(control), anneal_(anneal), dtd_(anneal.firstStep),
          hmin_(std::max(1e-12 * anneal.time, 1e-15)) {}

    // Steps over the span that begins `elapsed` after the anneal's start,
    // from the proposed step, the last one cut to the span's end without an
    // estimate. Each step starts at the offset plus the time elapsed (which
    // counts the steps exactly at any offset). The command's code.
    int Over(double elapsed, double span) {
        double s = 0;
        while (span - s > kRound * span) {
            const bool estimate = s + dtd_ <= span;
            double dstep = estimate ? dtd_ : span - s;
            {
                std::ostringstream os;
                os << "NeedDiffEst is " << (estimate ? 1 : 0) << "\t" << " dstep is " << dstep << "\n";
                out::Write(os.str());
            }
            if (anneal_.adapt) {
                control_.Adapt(anneal_.method);
                long nodes = 0;
                for (Mesh* m : f_.meshes()) nodes += m->Nodes().count();
                std::ostringstream os;
                os << "\n#New Grid  = " << static_cast<double>(nodes) << "\n";
                out::Write(os.str());
            }
            control_.Store();
            if (anneal_.smooth) control_.Smoothing(dstep);
            double next = dtd_;
            if (const int code = Step(anneal_.offset + (elapsed + s), estimate, dstep, next); code != TCL_OK)
                return code;
            if (estimate) dtd_ = next;
            if (!anneal_.movie.empty() && RunMovie(ti_.interp(), anneal_.movie) == TCL_ERROR) {
                Tcl_AddErrorInfo(ti_.interp(), "\n    (movie text of regrow)");
                return TCL_ERROR;
            }
            s += dstep;
        }
        return TCL_OK;
    }

private:
    // One step of dstep from `from`, cut back by four until accepted; with
    // an estimate, `next` takes the proposed step. The command's code.
    int Step(double from, bool estimate, double& dstep, double& next) {
        // Cut-backs end below the anneal's floor, or twelve decades below a
        // first step already under it (the default start).
        const double floor = std::min(hmin_, 1e-12 * dstep);
        for (;;) {
            if (dstep < floor) {
                control_.Restore();
                std::ostringstream os;
                os << "regrow: the time step was cut back below " << floor << " s at time " << from
                   << " s; the values of the last accepted step are kept";
                if (!control_.failure().empty()) os << " (" << control_.failure() << ")";
                ti_.ResetResult();
                ti_.AppendResult(os.str());
                ti_.SetErrorCode({"TERVAN", "REGROW", "STEP"});
                return TCL_ERROR;
            }
            // An error that is no numerical breakdown ends the command with
            // its own message, the last accepted values restored.
            int done = 0;
            try {
                done = control_.DoStep(from, dstep);
                {
                    std::ostringstream os;
                    os << "Is complete " << done << "\n";
                    out::Write(os.str());
                }
                if (done == DiffController::kSetupFailed) return TCL_ERROR;
                if (done != 0 && estimate) {
                    next = control_.DiffStep(from, dstep);
                    // No positive step proposed (a breakdown, or an
                    // estimate that is not a number): the time must go on.
                    if (!(next > 0) || !std::isfinite(next)) done = 0;
                }
            } catch (...) {
                control_.Restore();
                throw;
            }
            if (done != 0) return TCL_OK;
            out::Write("Cutting back time step\n");
            control_.Restore();
            dstep /= 4;
        }
    }

    TclInterp_cl& ti_;
    FieldServer& f_;
    DiffController& control_;
    const RegrowAnneal& anneal_;
    double dtd_;
    const double hmin_;
};

}  // namespace

int RegrowDuringAnneal(TclInterp_cl& ti, FieldServer& f, const RegrowAnneal& anneal) {
    const RegrowthFront& front = anneal.front;
    const double t = anneal.time;
    out::Write("Regrowth rate at the given temperature is " + StepNumber(front.rate * 1e7 * 3600) + "nm/hr\n");
    // The anneal's controller is set up before the regrowth starts; a
    // regrowth that does not start leaves the structure as it was. The
    // set-up runs the variables' procedures, user Tcl: the caller holds the
    // structure.
    FieldsGuard guard(f);
    DiffController control(ti.interp(), f);
    if (control.setupStatus() != 0) return TCL_ERROR;
    SetDiffControl(control, anneal.pressure, kInert, anneal.thin, anneal.reload, anneal.adapt, anneal.smooth,
                   anneal.method);
    if (anneal.damp) control.SetDamp(1);
    const double started = AnnealCpuSeconds();
    // The time elapsed since the anneal's start: counted from 0, the offset
    // added only where the time is shown and where the equations see it,
    // so that at a large offset no step is rounded away.
    double now = 0.0;
    const double end = t;
    PrepareAdapt(f);
    std::string setting;
    const double sp = FrontSpacing(front, t, setting);
    if (!(sp > 0.0)) StepRefuse("regrow", "the level-set spacing must be positive");
    std::unique_ptr<RegrowthLevel> run =
        StartRegrowth(ti, f, "regrow", front.field, sp, 1e-8, 3 * sp + 4e-5, front.conc, front.rate, setting);
    if (run == nullptr) return TCL_ERROR;
    // From here the anneal changes the structure: like diffstep, a command
    // that ends early keeps the values of the last accepted step.
    guard.Keep();
    SPER& level = *run->level;
    RegrowthDiffusion diffusion(ti, f, control, anneal);

    // The level set moves by steps of half a spacing at its fastest speed,
    // the diffusion catching up after each; once the layer has regrown (no
    // positive value left) the rest of the anneal is diffusion alone.
    bool regrowing = true;
    while (end - now > kRound * t) {
        double span = end - now;
        if (regrowing && level.AnyPositive()) {
            out::Write("The present time=" + StepNumber(anneal.offset + now) + "\nLevelSet working now\n");
            const double v = level.ExtVelocity(level.band);
            const double dtl = std::min(0.5 * run->grid->MinGridSpace() / v, end - now);
            level.CheckNormal(*run->grid);
            level.DoStep(dtl);
            if (level.AnyPositive()) span = dtl;
            else regrowing = false;
        } else {
            regrowing = false;
        }
        if (const int code = diffusion.Over(now, span); code != TCL_OK) return code;
        now += span;
        if (!regrowing) break;
    }
    run.reset();
    PrintAnnealTotals(started);
    return TCL_OK;
}
