/*
 * Grows a layer on the current structure from a rate and a time. A one-dimensional structure goes
 * straight to Dep1D. Otherwise a guarded step builds a level-set grid around the exposed surface,
 * advances the top front for the given time and remeshes up to its zero contour. The grid spacing
 * is settled first, because the box, the memory check, the band and the remeshing depend on it.
 */
#include "topography/DepositCommand.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/LevelGrid.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/Deposition.h"
#include "topography/OneDim.h"
#include "topography/StepGuard.h"
#include "topography/TopoStep.h"

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw TervanError("deposit: " + message, {"TERVAN", "DEPOSIT"}); }

}  // namespace

int deplvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "Deposit");
    parse.AddAllBulkMaterials(0);
    UserParamList& list = parse.List();
    auto* rate = new UserParamFloat("rate", 0.1, "isotropic deposition rate default length scale/min", 0, list);
    auto* time = new UserParamFloat("time", 1.0, "isotropic deposition time min", 0, list);
    auto* contact = new UserParamString("contact", "", "Contact name for top surface", 0, list);
    new UserParamString("machine_name", nullptr, "machine specification for etch", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh", 0, list);
    auto* grid = new UserParamInt("grid", 1, "grid steps in the deposition", 0, list);
    auto* tolerance = new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    new UserParamBool("plot.surface", 0, "plot the surface step by step", 0, list);
    auto* af = new UserParamFloat("af", 0.0, "degree of anisotropy 0 = isotropic, 1 = anisotropic", 0, list);
    const Material* m = nullptr;
    if (int code = ParseStep(parse, argc, argv, "deposit", m)) return code;

    FieldServer& f = StepStructure("deposit");
    StructureHold hold(&f, f.name(), "deposit");
    const double scale = simopts.lengthScale;
    // Everything the step needs is checked before the structure or the
    // level structures change.
    const double thickness = StepDepth("deposit", rate->FloatValue(), time->FloatValue(), f.dimension() != 1);
    if (grid->IntValue() < 1) Refuse("grid must be at least 1");
    if (!(spacing->FloatValue() > 0.0)) Refuse("spacing must be positive");
    // The default tolerance is never used as a spacing, so only a given one is checked; the
    // negated comparison also catches NaN.
    if (tolerance->IsSpecified() && !(tolerance->FloatValue() > 0.0)) Refuse("tolerance must be positive");
    if (f.dimension() == 1) {
        CheckColumnMemory("deposit", grid->IntValue());
        PrepareAdapt(f);
        Dep1D(f, thickness, grid->IntValue(), *m);
        return TCL_OK;
    }
    GuardedStepInfo info;
    info.command = "deposit";
    info.material = m->pdbName();
    info.touched.insert(m->pdbName());
    info.hint = "a finer level-set spacing (spacing=, now " + StepNumber(spacing->FloatValue()) +
                " um) or another thickness (rate= or time=)";
    RunGuarded(f, info, [&] {
        ElementSeq surface = ExposedSurface(f, "deposit");
        // Leaves only the lambda: a zero thickness skips the level set and the remeshing, and the
        // command still returns TCL_OK.
        if (thickness == 0.0) return;
        PrepareAdapt(f);

        // Without a tolerance the spacing is a tenth of the depth grown per grid step. Rate 0.1,
        // time 1 and grid 2 give 0.5 * 0.5 * 0.1 * 0.2 = 0.005, half the default spacing of 0.01,
        // so the finer value wins below.
        double sp = tolerance->IsSpecified()
                        ? tolerance->FloatValue() * scale
                        : (time->FloatValue() / static_cast<float>(grid->IntValue())) * 0.5 * rate->FloatValue() * scale * 0.2;
        sp = std::min(sp, spacing->FloatValue() * scale);
        const double total = UserCpuSeconds();
        Location lo, hi;
        SurfaceBox(surface, lo, hi);
        // The layer grows toward smaller x, so that side gets room for the whole thickness besides
        // the margin of three cells. A spacing of 0.01 and a thickness of 0.1 extend the box by
        // 0.13 there and by 0.03 on the other side.
        lo.x -= 3 * sp + thickness;
        hi.x += 3 * sp;

        // The exact comparison works because std::min returns one of its operands unchanged.
        const char* from = sp == spacing->FloatValue() * scale ? "spacing"
                           : tolerance->IsSpecified()                  ? "tolerance"
                                                                       : "rate, time and grid";
        CheckLevelGridMemory("deposit", "the level-set spacing " + StepNumber(sp / scale) + " um from " + from, f.dimension(),
                             lo, hi, sp);
        TopBottomLevelSet tb(surface, sp, lo, hi);
        LevelSet& level = *tb.top();
        IsoVelocity speed(level, 0);
        speed.material = m;
        // The rate stays per minute and AdvanceTo gets the time in minutes, so their product is a
        // depth in scaled length.
        speed.rate = rate->FloatValue() * scale;
        speed.otherFactor = 0.01;
        speed.selective = 0;
        speed.anisotropy = StepAnisotropy(*af, 0.0);
        // Declared after speed and tb, so it is destroyed before the speed and the level set it
        // refers to.
        AttachedSpeed attached(level, speed);
        level.Initialize(0, 0, 0);
        level.band = 5 * sp;
        const double advance = UserCpuSeconds();
        level.AdvanceTo(time->FloatValue());

        // A remeshing that succeeds puts a new structure in f's place; the
        // hold moves onto it.
        const bool meshed = MeshDeposition(*tb.grid(), *tb.topValues(), *m, contact->StringValue() ? contact->StringValue() : "", thickness);
        // MeshDeposition also returns true when meshing is disabled in the parameter database, so
        // that case passes here with the structure unchanged.
        if (!meshed) Refuse("the structure could not be remeshed");
        out::Write("Deposition Time 0\n");
        out::Write("Deposition Grid " + StepNumber(UserCpuSeconds() - advance) + "\n");
        level.ReportTime();
        // The repair goes through fs because f may still name the structure that the remeshing
        // replaced.
        if (fs != nullptr) {
            fs->StoreLocations();
            fs->CleanandRepair();
        }
        out::Write("Total Deposit Time " + StepNumber(UserCpuSeconds() - total) + "\n");
    });
    return TCL_OK;
}
