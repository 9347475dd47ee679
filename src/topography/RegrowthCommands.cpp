#include "topography/RegrowthCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Builds the regrowth level grid over the exposed surface, from `eps`
// below its deepest point to `depth` further into the substrate, and starts
// the regrowth level set from the concentration field named `field`; the
// command's code. A missing field is answered before the grid is made; the
// start from a concentration level is refused by the level-set engine,
// whose message ends the command.
int StartRegrowth(TclInterp_cl& ti, FieldServer& f, const std::string& command, const std::string& field,
                  double sp, double eps, double depth, double conc) {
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
        return TCL_ERROR;
    }
    AniMesh* grid = newAniMesh(*FSLVL(f), lo, hi, sp);
    SPER sper(*grid, *GetLvlRealData(*grid, "Level", 0), 0);
    sper.Initializer(data, static_cast<float>(conc));
    return TCL_OK;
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
    new UserParamBool("movie.plot", 0, "plot the surface like a movie", 0, list);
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
    if (!(thickness >= 0.0) || !std::isfinite(thickness)) StepRefuse("SPER", "the time must not be negative");
    if (f.dimension() == 1 && m == nullptr) StepRefuse("SPER", "a material must be given for the regrown layer");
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
    double sp = spacing->IsSpecified() ? spacing->FloatValue() * scale
                                       : (time->FloatValue() / grid->IntValue()) * 0.5 * r;
    sp = std::min(sp, tolerance->FloatValue() * scale);
    if (!(sp > 0.0)) StepRefuse("SPER", "the level-set spacing must be positive");
    const std::string field = levelMat->StringValue() ? levelMat->StringValue() : "";
    return StartRegrowth(ti, f, "SPER", field, sp, Location::epsilon, 3 * sp + 0.4 * scale, conc->FloatValue());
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
    new UserParamFloat("init", 1e-20, "initial time step in seconds", 0, list);
    new UserParamFloat("offset", 0.0, "beginning time", 0, list);
    new UserParamFloat("userstep", std::numeric_limits<double>::infinity(), "maximum time step", 0, list);
    new UserParamBool("continue", 0, "continue with last time step", 0, list);
    auto* smooth = new UserParamBool("smooth", 0, "smooth the grid during adaption", 0, list);
    auto* adapt = new UserParamBool("adapt", 0, "adapth the grid during diffusion", 0, list);
    auto* damp = new UserParamBool("damp.trbdf", 0, nullptr, 0, list);
    auto* thin = new UserParamBool("thin", 0, nullptr, 0, list);
    auto* reload = new UserParamBool("reload", 0, nullptr, 0, list);
    new UserParamString("movie", nullptr, nullptr, 0, list);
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
    if (grid->IntValue() < 1) StepRefuse("regrow", "grid must be at least 1");
    code = DefineTemperature(interp, temp->FloatValue());
    if (code != TCL_OK) return code;
    ti.ResetResult();
    const double r = RegrowthRate(temp->FloatValue());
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
    PrepareAdapt(f);
    double sp = spacing->IsSpecified() ? spacing->FloatValue() * 1e-4 : (t / grid->IntValue()) * 0.5 * r;
    sp = std::min(sp, tolerance->FloatValue() * 1e-4);
    if (!(sp > 0.0)) StepRefuse("regrow", "the level-set spacing must be positive");
    const std::string field = levelMat->StringValue() ? levelMat->StringValue() : "";
    code = StartRegrowth(ti, f, "regrow", field, sp, 1e-8, 3 * sp + 4e-5, conc->FloatValue());
    if (code == TCL_OK) guard.Keep();
    return code;
}
