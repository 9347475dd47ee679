#include "topography/RegrowthCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doping/AnnealTotals.h"
#include "doping/DiffController.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "levelset/Sper.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/OneDim.h"
#include "topography/TopoStep.h"

namespace {

// Draws the zero contour of the level field in colour 2: its first point,
// points spread evenly along it and its last point.
void DrawLevel(AniMesh& grid, RealData& level) {
    Contour c(grid, level, 0.0);
    const LocationSeq& pts = c.points();
    const int n = pts.count();
    if (n == 0) return;
    const int m = n / 2 - 1;
    LocationSeq drawn;
    drawn.append(pts[0]);
    for (int i = 1; i < m; ++i) drawn.append(c.Interpolate(static_cast<double>(i) / m));
    drawn.append(pts[n - 1]);
    PlotContour(drawn, 2);
}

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

// The regrowth speed (cm/s) of amorphised silicon at t degrees C.
double RegrowthRate(double t) { return 3.1e8 * std::exp(-2.7 / ((t + 273) * 8.617e-5)); }

// Defines the constant solution "Temp" at t; the interpreter's code.
int DefineTemperature(Tcl_Interp* interp, double t) {
    char value[64];
    std::snprintf(value, sizeof value, " %e ", t);
    const char* words[] = {"solution", "name=Temp", "add", "solve", "const", "val", "=", value};
    std::vector<Tcl_Obj*> objv;
    for (const char* w : words) {
        objv.push_back(Tcl_NewStringObj(w, -1));
        Tcl_IncrRefCount(objv.back());
    }
    const int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), 0);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return code;
}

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

// The words naming what chose the regrowth's level-set spacing sp (cm):
// the spacing given, the tolerance that caps it, or time, grid and the
// temperature's rate. `scale`: cm per unit of the spacing settings.
std::string RegrowthSpacingSetting(double sp, double scale, bool spacingGiven, const UserParam* tolerance) {
    const char* from = sp == tolerance->FloatValue() * scale ? "tolerance"
                       : spacingGiven                         ? "spacing"
                                                              : "time, grid and temp";
    return "the level-set spacing " + StepNumber(sp / scale) + " um from " + from;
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
    run->grid = newAniMesh(*FSLVL(f), lo, hi, sp);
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

int epilvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "Epi");
    parse.AddAllBulkMaterials(0);
    UserParamList& list = parse.List();
    auto* rate = new UserParamFloat("rate", 0.1, "isotropic deposition rate default length scale/min", 0, list);
    auto* time = new UserParamFloat("time", 1.0, "isotropic deposition time min", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh", 0, list);
    new UserParamInt("grid", 1, "grid steps in the deposition", 0, list);
    auto* tolerance = new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    new UserParamBool("plot.surface", 1, "plot the surface step by step", 0, list);
    const Material* m = nullptr;
    const int code = ParseStep(parse, argc, argv, "epi", m);
    if (code != TCL_OK) return code;
    FieldServer& f = StepStructure("epi");
    StructureHold hold(&f, f.name(), "epi");
    if (f.dimension() != 2) {
        ti.AppendResult("epi only works in two dimensions");
        return TCL_ERROR;
    }
    const double scale = simopts.lengthScale;
    const double grown = time->FloatValue() * rate->FloatValue() * scale;
    if (!(grown >= 0.0) || !std::isfinite(grown)) StepRefuse("epi", "rate times time must not be negative");
    double sp = tolerance->IsSpecified() ? tolerance->FloatValue() * scale : 0.5 * 0.01 * grown;
    sp = std::min(sp, spacing->FloatValue() * scale);
    if (!(sp > 0.0)) StepRefuse("epi", "the level-set spacing must be positive");
    ElementSeq exposed = ExposedSurface(f, "epi");
    ElementSeq seeds(100);
    for (Element* e : exposed) {
        ElementSeq matches;
        e->ElementMatch(matches);
        for (Element* o : matches) {
            if (o->mesh() != nullptr && FieldServer::RegionOf(*o->mesh()) == *m) {
                seeds.append(e);
                break;
            }
        }
    }
    if (seeds.count() == 0) StepRefuse("epi", "no exposed surface of " + m->pdbName());
    out::Write("Final Spacing " + StepNumber(sp) + "\n");
    const double total = UserCpuSeconds();
    Location lo, hi;
    SurfaceBox(exposed, lo, hi);
    hi.x += 3 * sp;
    lo.x -= 3 * sp + grown;

    FieldServer* levelFs = FSLVL(f);
    AniMesh* grid = newAniMesh(*levelFs, lo, hi, sp);
    RealData* values = GetLvlRealData(*grid, "Level", 0);
    LevelSet level(*grid, *values, 0);
    level.InitializeLevel(f, seeds);
    FacetVelocity speed(level, *grid, *values, 0);
    speed.rate = rate->FloatValue() * scale;
    AttachedSpeed attach(level, speed);
    level.Initialize(time->FloatValue(), 0.5 * sp, 0);
    level.band = 5 * sp;
    DrawLevel(*grid, *values);
    out::Write("Depositing 0.0\n");
    double deposition = 0;
    for (int i = 1; i <= 100; ++i) {
        const double start = UserCpuSeconds();
        level.AdvanceTo(0.01 * time->FloatValue(), 1);
        DrawLevel(*grid, *values);
        deposition += UserCpuSeconds() - start;
    }
    out::Write("Deposition Time " + StepNumber(deposition) + "\n");
    level.ReportTime();
    out::Write("Total Deposit Time " + StepNumber(UserCpuSeconds() - total) + "\n");
    return TCL_OK;
}

int Sperlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "SPER");
    parse.AddAllBulkMaterials(0);
    UserParamList& list = parse.List();
    auto* time = new UserParamFloat("time", 1.0, "regrowth time min", 0, list);
    auto* conc = new UserParamFloat("conc", 0.0, "conc. at which levelset initializes /cm3", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh in default length scale", 0, list);
    auto* grid = new UserParamInt("grid", 1, "grid steps in the deposition", 0, list);
    auto* tolerance = new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    auto* levelMat = new UserParamString("level_mat", "Damage", "material whose conc. initializes levelset", 0, list);
    auto* temp = new UserParamFloat("temp", 500.0, "temperature for regrowth in C", 0, list);
    new UserParamBool("plot.surface", 0, "plot the surface step by \t\tstep", 0, list);
    auto* movie = new UserParamBool("movie.plot", 0, "plot the surface like a movie", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "sper");
    if (code != 0) return code;
    const Material* m = StepMaterial(parse);
    FieldServer& f = StepStructure("SPER");
    StructureHold hold(&f, f.name(), "SPER");
    const double scale = simopts.lengthScale;
    const double r = RegrowthRate(temp->FloatValue());
    const double thickness = time->FloatValue() * r;
    // The checks come before the temperature solution is defined.
    if (grid->IntValue() < 1) StepRefuse("SPER", "grid must be at least 1");
    if (!(r > 0.0) || !std::isfinite(r))
        StepRefuse("SPER", "temp=" + StepNumber(temp->FloatValue()) + " gives no regrowth rate");
    if (!(thickness >= 0.0) || !std::isfinite(thickness)) StepRefuse("SPER", "the time must not be negative");
    if (f.dimension() == 1 && m == nullptr) StepRefuse("SPER", "a material must be given for the regrown layer");
    if (f.dimension() == 3) StepRefuse("SPER", "the regrowth level set works in one or two dimensions only");
    if (f.dimension() == 1) CheckColumnMemory("SPER", grid->IntValue());
    ti.ResetResult();
    code = DefineTemperature(interp, temp->FloatValue());
    if (code != TCL_OK) return code;
    ti.ResetResult();
    out::Write("Regrowth rate at the given temperature is " + StepNumber(r * 1e7 * 3600) + "nm/hr\n");
    PrepareAdapt(f);
    if (f.dimension() == 1) {
        Dep1D(f, thickness, grid->IntValue(), *m);
        return TCL_OK;
    }
    const double candidate = spacing->IsSpecified() ? spacing->FloatValue() * scale
                                                    : (time->FloatValue() / grid->IntValue()) * 0.5 * r;
    const double cap = tolerance->FloatValue() * scale;
    const double sp = std::min(candidate, cap);
    if (!(sp > 0.0)) StepRefuse("SPER", "the level-set spacing must be positive");
    const std::string field = levelMat->StringValue() ? levelMat->StringValue() : "";
    const double total = UserCpuSeconds();
    std::unique_ptr<RegrowthLevel> run =
        StartRegrowth(ti, f, "SPER", field, sp, Location::epsilon, 3 * sp + 0.4 * scale, conc->FloatValue(), r,
                      RegrowthSpacingSetting(sp, scale, spacing->IsSpecified(), tolerance));
    if (run == nullptr) return TCL_ERROR;
    SPER& level = *run->level;
    const double duration = time->FloatValue();
    double levelWork = 0;
    if (!movie->BoolValue()) {
        out::Write("Regrowing 0.0\n");
        const int steps = grid->IntValue();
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
    ti.ResetResult();
    return TCL_OK;
}

int regrow_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "diffstep - not normally called directly by users");
    parse.AddAllBulkMaterials(0);
    UserParamList& list = parse.List();
    auto* conc = new UserParamFloat("conc", 0.0, "conc. at which levelset initializes /cm3", 0, list);
    auto* levelMat = new UserParamString("level_mat", "Damage", "material whose conc. initializes levelset", 0, list);
    auto* temp = new UserParamFloat("temp", 500.0, "temperature for regrowth in C", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh", 0, list);
    auto* grid = new UserParamInt("grid", 1, "grid steps in the deposition", 0, list);
    auto* tolerance = new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in um", 0, list);
    new UserParamBool("plot.surface", 0, "plot the surface step by \t\tstep", 0, list);
    auto* time = new UserParamFloat("time", 0.0, nullptr, 0, list);
    auto* init = new UserParamFloat("init", 1e-20, "initial time step in seconds", 0, list);
    auto* offset = new UserParamFloat("offset", 0.0, "beginning time", 0, list);
    new UserParamFloat("userstep", std::numeric_limits<double>::infinity(), "maximum time step", 0, list);
    new UserParamBool("continue", 0, "continue with last time step", 0, list);
    auto* smooth = new UserParamBool("smooth", 0, "smooth the grid during adaption", 0, list);
    auto* adapt = new UserParamBool("adapt", 0, "adapth the grid during diffusion", 0, list);
    auto* damp = new UserParamBool("damp.trbdf", 0, nullptr, 0, list);
    auto* thin = new UserParamBool("thin", 0, nullptr, 0, list);
    auto* reload = new UserParamBool("reload", 0, nullptr, 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    auto* pressure = new UserParamFloat("pressure", 1.0, nullptr, 0, list);
    auto* method = new UserParamInt("method", 0, nullptr, 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Diffuse", "pravel/diffuse.html");
    if (code != 0) return code;
    ti.ResetResult();
    const double t = time->FloatValue();
    if (t < 1e-25) {
        out::Write(" a zero diffusion time was specified skipping step \n");
        return TCL_OK;
    }
    FieldServer& f = StepStructure("regrow");
    StructureHold hold(&f, f.name(), "regrow");
    if (!std::isfinite(t)) StepRefuse("regrow", "the time must be finite");
    if (!std::isfinite(offset->FloatValue())) StepRefuse("regrow", "the offset must be finite");
    if (grid->IntValue() < 1) StepRefuse("regrow", "grid must be at least 1");
    if (f.dimension() != 2) StepRefuse("regrow", "the regrowth level set works in two dimensions only");
    const double r = RegrowthRate(temp->FloatValue());
    if (!(r > 0.0) || !std::isfinite(r))
        StepRefuse("regrow", "temp=" + StepNumber(temp->FloatValue()) + " gives no regrowth rate");
    code = DefineTemperature(interp, temp->FloatValue());
    if (code != TCL_OK) return code;
    ti.ResetResult();
    out::Write("Regrowth rate at the given temperature is " + StepNumber(r * 1e7 * 3600) + "nm/hr\n");
    // The anneal's controller is set up before the regrowth starts; a
    // regrowth that does not start leaves the structure as it was. The
    // set-up runs the variables' procedures, user Tcl, so the structure is
    // held (from the start: defining the temperature runs user Tcl too).
    FieldsGuard guard(f);
    DiffController control(interp, f);
    if (control.setupStatus() != 0) return TCL_ERROR;
    SetDiffControl(control, pressure->FloatValue(), kInert, thin->BoolValue(), reload->BoolValue(), adapt->BoolValue(),
                   smooth->BoolValue(), method->IntValue());
    if (damp->BoolValue()) control.SetDamp(1);
    double dtd = init->IsSpecified() && init->FloatValue() > 0 ? init->FloatValue() : 1e-20;
    const double started = AnnealCpuSeconds();
    double now = offset->FloatValue();
    const double end = t + now;
    PrepareAdapt(f);
    const double candidate = spacing->IsSpecified() ? spacing->FloatValue() * 1e-4 : (t / grid->IntValue()) * 0.5 * r;
    const double cap = tolerance->FloatValue() * 1e-4;
    const double sp = std::min(candidate, cap);
    if (!(sp > 0.0)) StepRefuse("regrow", "the level-set spacing must be positive");
    const std::string field = levelMat->StringValue() ? levelMat->StringValue() : "";
    std::unique_ptr<RegrowthLevel> run =
        StartRegrowth(ti, f, "regrow", field, sp, 1e-8, 3 * sp + 4e-5, conc->FloatValue(), r,
                      RegrowthSpacingSetting(sp, 1e-4, spacing->IsSpecified(), tolerance));
    if (run == nullptr) return TCL_ERROR;
    // From here the anneal changes the structure: like diffstep, a command
    // that ends early keeps the values of the last accepted step.
    guard.Keep();
    SPER& level = *run->level;
    const std::string movieText = movie->IsSpecified() && movie->StringValue() != nullptr ? movie->StringValue() : "";
    const double hmin = std::max(1e-12 * t, 1e-15);
    const bool withAdapt = adapt->BoolValue() != 0, withSmooth = smooth->BoolValue() != 0;
    // Remainders below this fraction of a span are rounding, not time.
    const double kRound = 1e-10;

    // Diffusion steps over [now, now + span]: error-controlled steps from
    // dtd, the last one cut to the span's end without an estimate, each
    // failure restored and quartered. The command's code.
    auto diffuse = [&](double span) {
        double s = 0;
        while (span - s > kRound * span) {
            const bool estimate = s + dtd <= span;
            double dstep = estimate ? dtd : span - s;
            {
                std::ostringstream os;
                os << "NeedDiffEst is " << (estimate ? 1 : 0) << "\t" << " dstep is " << dstep << "\n";
                out::Write(os.str());
            }
            if (withAdapt) {
                control.Adapt(method->IntValue());
                long nodes = 0;
                for (Mesh* m : f.meshes()) nodes += m->Nodes().count();
                std::ostringstream os;
                os << "\n#New Grid  = " << static_cast<double>(nodes) << "\n";
                out::Write(os.str());
            }
            control.Store();
            if (withSmooth) control.Smoothing(dstep);
            const double from = now + s;
            // Cut-backs end below the anneal's floor, or twelve decades
            // below a first step already under it (the default start).
            const double floor = std::min(hmin, 1e-12 * dstep);
            double next = dtd;
            for (;;) {
                if (dstep < floor) {
                    control.Restore();
                    std::ostringstream os;
                    os << "regrow: the time step was cut back below " << floor << " s at time " << from
                       << " s; the values of the last accepted step are kept";
                    if (!control.failure().empty()) os << " (" << control.failure() << ")";
                    ti.ResetResult();
                    ti.AppendResult(os.str());
                    ti.SetErrorCode({"TERVAN", "REGROW", "STEP"});
                    return TCL_ERROR;
                }
                // An error that is no numerical breakdown ends the command
                // with its own message, the last accepted values restored.
                int done = 0;
                try {
                    done = control.DoStep(from, dstep);
                    {
                        std::ostringstream os;
                        os << "Is complete " << done << "\n";
                        out::Write(os.str());
                    }
                    if (done == DiffController::kSetupFailed) return TCL_ERROR;
                    if (done != 0 && estimate) {
                        next = control.DiffStep(from, dstep);
                        if (next < 0) done = 0;
                    }
                } catch (...) {
                    control.Restore();
                    throw;
                }
                if (done != 0) break;
                out::Write("Cutting back time step\n");
                control.Restore();
                dstep /= 4;
            }
            if (estimate) dtd = next;
            if (!movieText.empty() && RunMovie(interp, movieText) == TCL_ERROR) {
                Tcl_AddErrorInfo(interp, "\n    (movie text of regrow)");
                return TCL_ERROR;
            }
            s += dstep;
        }
        return TCL_OK;
    };

    // The level set moves by steps of half a spacing at its fastest speed,
    // the diffusion catching up after each; once the layer has regrown (no
    // positive value left) the rest of the anneal is diffusion alone.
    bool regrowing = true;
    while (end - now > kRound * t) {
        double span = end - now;
        if (regrowing && level.AnyPositive()) {
            out::Write("The present time=" + StepNumber(now) + "\nLevelSet working now\n");
            const double v = level.ExtVelocity(level.band);
            const double dtl = std::min(0.5 * run->grid->MinGridSpace() / v, end - now);
            level.CheckNormal(*run->grid);
            level.DoStep(dtl);
            if (level.AnyPositive()) span = dtl;
            else regrowing = false;
        } else {
            regrowing = false;
        }
        code = diffuse(span);
        if (code != TCL_OK) return code;
        now += span;
        if (!regrowing) break;
    }
    run.reset();
    PrintAnnealTotals(started);
    ti.ResetResult();
    return TCL_OK;
}
