/*
 * Turns three Tcl commands into level-set runs on the current structure. Each parses its settings,
 * holds the structure and refuses bad values before a front moves. Epitaxy is carried out here:
 * exposed elements of the chosen material seed a level grid, which is then advanced in a hundred
 * drawn steps. The two regrowth commands only prepare: they define the temperature solution, pack
 * their settings into a step or anneal record through a shared helper and hand that on. They clear
 * the interpreter's result between stages, so that text left by one does not show up as the
 * outcome of the next.
 */
#include "topography/RegrowthCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Element.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/OneDim.h"
#include "topography/Regrowth.h"
#include "topography/TopoStep.h"

namespace {

// Draws the zero contour of the level field in colour 2: its first point,
// points spread evenly along it and its last point.
void DrawLevel(AniMesh& grid, RealData& level) {
    Contour c(grid, level, 0.0);
    const LocationSeq& pts = c.points();
    const int n = pts.count();
    // An empty contour has to leave here, since pts[0] and pts[n - 1] are read below.
    if (n == 0) return;
    // Thins the contour to about half its points: n = 10 gives m = 4, so the two ends and the
    // fractions 0.25, 0.5 and 0.75 are drawn. Up to n = 5, m is at most 1 and the loop does not
    // run, which also keeps m = 0 from dividing.
    const int m = n / 2 - 1;
    LocationSeq drawn;
    drawn.append(pts[0]);
    for (int i = 1; i < m; ++i) drawn.append(c.Interpolate(static_cast<double>(i) / m));
    drawn.append(pts[n - 1]);
    PlotContour(drawn, 2);
}

// Defines the constant solution "Temp" at t; the interpreter's code.
int DefineTemperature(Tcl_Interp* interp, double t) {
    char value[64];
    // 500 becomes " 5.000000e+02 "; digits past the sixth decimal of the mantissa are lost.
    std::snprintf(value, sizeof value, " %e ", t);
    const char* words[] = {"solution", "name=Temp", "add", "solve", "const", "val", "=", value};
    std::vector<Tcl_Obj*> objv;
    for (const char* w : words) {
        objv.push_back(Tcl_NewStringObj(w, -1));
        // Tcl_EvalObjv needs the caller to hold a reference to each word while it runs; the
        // matching release below happens whatever code comes back.
        Tcl_IncrRefCount(objv.back());
    }
    // The words go in as separate objects, so Tcl does not split or substitute them again, and the
    // value stays one word despite its blanks.
    const int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), 0);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return code;
}

// The regrowth front of a command's settings; `unit`: cm per unit of the
// spacing settings.
RegrowthFront Front(const UserParam* levelMat, double conc, double rate, int steps, const UserParam* spacing,
                    double tolerance, double unit) {
    RegrowthFront front;
    // A std::string must not be built from a null pointer, so an unset name becomes an empty one.
    front.field = levelMat->StringValue() ? levelMat->StringValue() : "";
    front.conc = conc;
    front.rate = rate;
    front.steps = steps;
    // The spacing setting has a default, so its value alone cannot tell whether the user gave it;
    // the flag carries that to the regrowth.
    front.spacingGiven = spacing->IsSpecified() != 0;
    front.spacing = spacing->FloatValue();
    front.tolerance = tolerance;
    front.unit = unit;
    return front;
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
    // The minutes cancel, leaving the distance grown in cm.
    const double grown = time->FloatValue() * rate->FloatValue() * scale;
    // Written as a negated comparison so that NaN is refused too. Zero passes here, but without a
    // tolerance it makes the spacing zero, which is refused below.
    if (!(grown >= 0.0) || !std::isfinite(grown)) StepRefuse("epi", "rate times time must not be negative");
    // Without a tolerance the spacing is half the distance grown in one of the hundred steps,
    // capped by the spacing setting. With the defaults 0.1 unit is grown, so half of 0.001 gives
    // 0.0005, well under the cap of 0.01.
    double sp = tolerance->IsSpecified() ? tolerance->FloatValue() * scale : 0.5 * 0.01 * grown;
    sp = std::min(sp, spacing->FloatValue() * scale);
    if (!(sp > 0.0)) StepRefuse("epi", "the level-set spacing must be positive");
    ElementSeq exposed = ExposedSurface(f, "epi");
    ElementSeq seeds(100);
    // An exposed element becomes a seed when one of its matches lies in a region of the chosen
    // material; the break keeps an element with several such matches from being added twice.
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
    // Three spacings of margin go on both x sides; the low side also gets the whole grown
    // distance, because the front needs room there to move.
    hi.x += 3 * sp;
    lo.x -= 3 * sp + grown;

    AniMesh* grid = NewLevelGrid(f, lo, hi, sp);
    RealData* values = GetLvlRealData(*grid, "Level", 0);
    LevelSet level(*grid, *values, 0);
    level.InitializeLevel(f, seeds);
    FacetVelocity speed(level, *grid, *values, 0);
    // In cm per minute, so the times given to the level set below are in minutes as well.
    speed.rate = rate->FloatValue() * scale;
    // Declared after level and speed, so it is destroyed before both of them on every way out.
    AttachedSpeed attach(level, speed);
    level.Initialize(time->FloatValue(), 0.5 * sp, 0);
    level.band = 5 * sp;
    DrawLevel(*grid, *values);
    out::Write("Depositing 0.0\n");
    double deposition = 0;
    // The hundred passes match the 0.01 in the default spacing above; change one and the other
    // must follow. The time summed covers advancing and drawing, while the total also includes
    // building the grid.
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
    auto* time = new UserParamFloat("time", 1.0, "regrowth time in seconds", 0, list);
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
    // A distance in cm, worked out only for the check below.
    const double thickness = time->FloatValue() * r;
    // The checks come before the temperature solution is defined.
    if (grid->IntValue() < 1) StepRefuse("SPER", "grid must be at least 1");
    // Keeps the front's rule of a positive, finite speed; NaN fails the comparison. With the speed
    // known to be positive, a negative thickness can only come from a negative time, as the next
    // refusal says.
    if (!(r > 0.0) || !std::isfinite(r))
        StepRefuse("SPER", "temp=" + StepNumber(temp->FloatValue()) + " gives no regrowth rate");
    if (!(thickness >= 0.0) || !std::isfinite(thickness)) StepRefuse("SPER", "the time must not be negative");
    // Only a column needs the material; in two dimensions m may be null.
    if (f.dimension() == 1 && m == nullptr) StepRefuse("SPER", "a material must be given for the regrown layer");
    if (f.dimension() == 3) StepRefuse("SPER", "the regrowth level set works in one or two dimensions only");
    if (f.dimension() == 1) CheckColumnMemory("SPER", grid->IntValue());
    ti.ResetResult();
    code = DefineTemperature(interp, temp->FloatValue());
    if (code != TCL_OK) return code;
    ti.ResetResult();
    SperStep step;
    step.front = Front(levelMat, conc->FloatValue(), r, grid->IntValue(), spacing, tolerance->FloatValue(), scale);
    step.time = time->FloatValue();
    step.movie = movie->BoolValue() != 0;
    code = RegrowLayer(ti, f, m, step);
    // Success returns an empty result; on failure the text stays for the caller.
    if (code == TCL_OK) ti.ResetResult();
    return code;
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
    // Negative times are skipped as well, and before a structure is looked up, so this succeeds
    // without one. NaN is not below the limit and falls through to the finite check.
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
    RegrowAnneal anneal;
    // The unit is fixed at 1e-4 cm here, whatever the length scale: a spacing of 0.01 means 1e-6
    // cm.
    anneal.front = Front(levelMat, conc->FloatValue(), r, grid->IntValue(), spacing, tolerance->FloatValue(), 1e-4);
    anneal.time = t;
    anneal.offset = offset->FloatValue();
    // An unset, zero, negative or NaN first step falls back to 1e-20, which keeps the anneal's
    // rule that it be positive.
    anneal.firstStep = init->IsSpecified() && init->FloatValue() > 0 ? init->FloatValue() : 1e-20;
    if (movie->IsSpecified() && movie->StringValue() != nullptr) anneal.movie = movie->StringValue();
    anneal.pressure = pressure->FloatValue();
    anneal.method = method->IntValue();
    anneal.adapt = adapt->BoolValue() != 0;
    anneal.smooth = smooth->BoolValue() != 0;
    anneal.damp = damp->BoolValue() != 0;
    anneal.thin = thin->BoolValue() != 0;
    anneal.reload = reload->BoolValue() != 0;
    code = RegrowDuringAnneal(ti, f, anneal);
    if (code == TCL_OK) ti.ResetResult();
    return code;
}
