/*
 * Two Tcl commands grow a layer on the exposed surface, one by sputtering and one by oxidation.
 * Each parses its options, refuses bad values and sizes a level-set box around the surface, with
 * growth running toward smaller x. A speed model then moves the top surface of a top/bottom
 * level-set pair, and a remeshing adds the layer it has swept. The remeshing puts a new structure
 * in place of the old one, so both commands fetch the current structure again before the final
 * cleanup. Sputtering also has a one-dimensional path without level sets, while oxidation refuses
 * one dimension.
 */
#include "topography/GrowthCommands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/SputterVelocity.h"
#include "levelset/LevelGrid.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/PdbAccess.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/Deposition.h"
#include "topography/OneDim.h"
#include "topography/TopoStep.h"

namespace {

// The oxidation model's fixed constants: the initial rate (user length
// unit per minute), the activation energy (cal/mol) and its increase with
// the oxide thickness (cal/(mol Angstrom)).
constexpr double kOxidRate = 0.1;
constexpr double kOxidEnergy = 5000.0;
constexpr double kOxidEnergyGrowth = 320.0;
// The gas constant in cal/(mol K).
constexpr double kGasConstant = 1.987;

// Whether a region's surface is left alone by the oxidation (the gas, and
// surfaces already oxidised or nitrided).
bool OxidationSkips(const std::string& name) {
    // The whole name must match, case included: a longer name that only ends in "Oxide" is not
    // skipped.
    static const char* const kSkipped[] = {"Gas", "Gas_Oxide", "Gas_Nitride", "Oxide", "oxide", "Nitride", "nitride"};
    for (const char* s : kSkipped)
        if (name == s) return true;
    return false;
}

// Remeshes with the grown layer (the step's hold moves onto the structure
// put in place of the old one).
void AddLayer(TopBottomLevelSet& tb, const Material& m, const std::string& command) {
    // The mesh is built from the level-set grid and its top values, so tb must still be alive and
    // its run finished.
    const bool meshed = MeshDeposition(*tb.grid(), *tb.topValues(), m, "");
    if (!meshed) StepRefuse(command, "the structure could not be remeshed");
}

}  // namespace

// Closed form of growth that slows with its own thickness: dx/dt = a exp(-b x) with x = 0 at time
// 0 gives x = ln(1 + a b t) / b. The coefficients go back to the caller too, so that the speed
// model can follow the same law. With scale 1e-4, 1.33 Pa, 300 K and 13 min, a is about 2.2e-7
// cm/min and b about 5.4e7 per cm, which gives about 9.4e-8 cm, or 9.4 Angstrom.
double OxideThickness(double time, double pressure, double temperature, double scale, double& a, double& b) {
    a = std::pow(pressure, 0.6) * (kOxidRate * scale * 80) * std::exp(-kOxidEnergy / (kGasConstant * temperature));
    // The factor 1e8 is the number of Angstrom in a cm, so b is per cm and matches a length scaled
    // to cm.
    b = kOxidEnergyGrowth * 1e8 / (kGasConstant * temperature);
    // log1p keeps its precision when a b t is tiny; zero time or zero pressure gives exactly zero
    // thickness.
    return std::log1p(a * b * time) / b;
}

int sputterlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "Sputter");
    UserParamList& list = parse.List();
    auto* md = new UserParamBool("MD", 0, "molecular dynamics based target flux distribution", 0, list);
    auto* quasi3d = new UserParamBool("3D", 0, "run quasi-3D simulation assuming axisymmetry", 0, list);
    auto* rough = new UserParamBool(
        "surf_roughness", 0, "add surface roughness using a simple harmonic function during sputtering", 0, list);
    new UserParamString("machine_name", nullptr, "machine specification for etch", 0, list);
    auto* rate = new UserParamFloat("rate", 0.1, "sputter deposition rate scale/min", 0, list);
    auto* time = new UserParamFloat("time", 1.0, "sputter deposition time min", 0, list);
    // Target height and diameter are given in cm and used as they are, whereas rate and spacing
    // are in the user's length unit and are multiplied by the length scale below.
    auto* height = new UserParamFloat("targetHeight", 8.0, "distance between target and substrate in cm", 0, list);
    auto* diameter = new UserParamFloat("targetDiameter", 34.0, "target diameter in cm", 0, list);
    auto* sp1 = new UserParamFloat("sp1", 1.0, "primary sticking probability", 0, list);
    auto* sp2 = new UserParamFloat("sp2", 0.9, "secondary sticking probability", 0, list);
    auto* pressure = new UserParamFloat("pressure", 0.5, "gas pressure (in pascal) during sputtering", 0, list);
    new UserParamInt("stack", 0, "index of the deposition surface added to create a 3D profile from a stack of 2D layers",
                     0, list);
    new UserParamInt("layer", 0, "number of layers used to create the 3D profile", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh", 0, list);
    auto* grid = new UserParamInt("grid", 1, "grid steps in the sputter deposition", 0, list);
    new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    new UserParamBool("plot.surface", 0, "plot the surface step by step", 0, list);
    parse.AddAllBulkMaterials(0);
    const Material* m = nullptr;
    // Later code dereferences m without a test, so it relies on ParseStep having set it whenever
    // the code is TCL_OK.
    const int code = ParseStep(parse, argc, argv, "sputter", m);
    if (code != TCL_OK) return code;

    FieldServer& f = StepStructure("sputter");
    StructureHold hold(&f, f.name(), "sputter");
    const double scale = simopts.lengthScale;
    const double d = rate->FloatValue() * time->FloatValue() * scale;
    // Everything the step needs is checked before the structure or the
    // level structures change.
    const double s1 = sp1->FloatValue(), s2 = sp2->FloatValue();
    // The checks are written as negated conditions so that a NaN, which fails every comparison, is
    // refused as well.
    if (!(s1 >= 0.0 && s1 <= 1.0)) StepRefuse("sputter", "sp1 must lie between 0 and 1");
    if (!(s2 >= 0.0 && s2 <= 1.0)) StepRefuse("sputter", "sp2 must lie between 0 and 1");
    if (s2 == 1.0 && s1 != 1.0) StepRefuse("sputter", "sp2 = 1 needs sp1 = 1");
    if (!(height->FloatValue() > 0.0)) StepRefuse("sputter", "targetHeight must be positive");
    if (!(diameter->FloatValue() > 0.0)) StepRefuse("sputter", "targetDiameter must be positive");
    // The target is summed in ten-thousandths of its diameter: a diameter
    // under the length tolerance makes steps that never advance, or
    // advance by so little that the sums never end.
    const double target = diameter->FloatValue();
    // isnormal also turns away a step so small that it is subnormal, and an infinite diameter,
    // which passes the test for a positive one.
    if (!std::isnormal(target / 10000) || target < Location::epsilon)
        StepRefuse("sputter", "targetDiameter=" + StepNumber(target) + " cm is below the length tolerance " +
                                  StepNumber(Location::epsilon) + " cm");
    if (!(d >= 0.0) || !std::isfinite(d)) StepRefuse("sputter", "rate times time must not be negative");
    if (!(spacing->FloatValue() > 0.0)) StepRefuse("sputter", "spacing must be positive");
    if (grid->IntValue() < 1) StepRefuse("sputter", "grid must be at least 1");
    // One dimension has no surface to move: the layer is added straight to the column with `grid`
    // steps, and the level-set spacing plays no part.
    if (f.dimension() == 1) {
        CheckColumnMemory("sputter", grid->IntValue());
        PrepareAdapt(f);
        Sputter1D(f, d, grid->IntValue(), *m);
        return TCL_OK;
    }
    ElementSeq surface = ExposedSurface(f, "sputter");
    // Zero thickness ends here as a success with nothing grown; going on would make the level-set
    // spacing below zero-width.
    if (d == 0.0) return TCL_OK;
    PrepareAdapt(f);

    // The spacing never exceeds the layer thickness. A 0.1 um layer with spacing 0.01 keeps 0.01
    // um, while a 0.005 um layer brings it down to 0.005 um.
    const double sp = std::min(d, spacing->FloatValue() * scale);
    const double total = UserCpuSeconds();
    Location lo, hi;
    SurfaceBox(surface, lo, hi);
    Tcl_Interp* pdb = ti.interp();
    // The roughness allowance: the frequency the speed model reads and the
    // largest amplitude.
    const double freq = pdbDoubleOr(pdb, {"LevelSet", "sputter", "frequency", "num"}, 10.0);
    const double amp = pdbDoubleOr(pdb, {"LevelSet", "sputter", "amplitude", "max"}, 1.0);
    // Room for the growth goes on the low-x side. With frequency 10 and amplitude 1 the factor is
    // 2, so a 0.1 um layer at 0.01 um spacing gets 0.2 + 1.0 = 1.2 um, plus the tolerance term,
    // against 0.1 um on the other side.
    lo.x -= (d + 100 * Location::epsilon) * (1 + 0.1 * freq * amp) + 100 * sp;
    hi.x += 10 * sp;

    CheckLevelGridMemory("sputter",
                         "rate and time (a layer of " + StepNumber(d / scale) + " um at the level-set spacing " +
                             StepNumber(sp / scale) + " um)",
                         f.dimension(), lo, hi, sp);
    TopBottomLevelSet tb(surface, sp, lo, hi);
    LevelSet& level = *tb.top();
    SputterVelocity speed(level, height->FloatValue(), diameter->FloatValue(), md->BoolValue() != 0,
                          quasi3d->BoolValue() != 0);
    // The rate is passed as length per minute, which must agree with the minutes given to Run.
    speed.SetParams(rate->FloatValue() * scale, m, pressure->FloatValue(), s1, s2, rough->BoolValue() != 0);
    // Declared after speed and tb, so it is destroyed before them; keep this order, since it is
    // built on both.
    AttachedSpeed attach(level, speed);
    level.band = 5 * sp;
    tb.Run(time->FloatValue(), 0.0, true);
    out::Write("\n*******************************************\n");
    out::Write("        Levelset operation complete!       \n");
    out::Write("*******************************************\n");
    AddLayer(tb, *m, "sputter");
    level.ReportTime();
    // The remeshing has replaced the structure, so f must not be used from here on.
    FieldServer& now = StepStructure("sputter");
    now.StoreLocations();
    now.CleanandRepair();
    out::Write("Total Sputter Time: " + StepNumber(UserCpuSeconds() - total) + "\n");
    return TCL_OK;
}

int oxidlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "oxidize");
    UserParamList& list = parse.List();
    auto* time = new UserParamFloat("time (min)", 13.0, "time of oxidation", 0, list);
    auto* pressure = new UserParamFloat("pressure (pascal) ", 1.33, "oxygen pressure used in experiment", 0, list);
    auto* temp = new UserParamFloat("temperature (kelvin)", 300.0, "oxidation temperature", 0, list);
    new UserParamBool("plot.surface", 0, "plot the surface step by step", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh in um", 0, list);
    new UserParamInt("grid", 1, "grid steps in the oxidation", 0, list);
    new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    parse.AddAllBulkMaterials(0);
    parse.Clear();
    int code = parse.Parser(argc, argv, "oxidation");
    if (code != 0) return code;
    // Unlike in sputter, the material is optional here: m may be null, and the region under the
    // surface then names the oxide.
    const Material* m = StepMaterial(parse);
    ti.ResetResult();

    FieldServer& f = StepStructure("oxidize");
    StructureHold hold(&f, f.name(), "oxidize");
    const double scale = simopts.lengthScale;
    const double minutes = time->FloatValue();
    if (f.dimension() == 1) StepRefuse("oxidize", "Oxidation in 1D not defined!");
    if (!(minutes >= 0.0) || !std::isfinite(minutes)) StepRefuse("oxidize", "the time must not be negative");
    if (!(temp->FloatValue() > 0.0)) StepRefuse("oxidize", "the temperature must be positive");
    if (!(pressure->FloatValue() >= 0.0)) StepRefuse("oxidize", "the pressure must not be negative");
    if (!(spacing->FloatValue() > 0.0)) StepRefuse("oxidize", "spacing must be positive");
    ElementSeq gasSurface = ExposedSurface(f, "oxidize");

    // The exposed surface over a material that oxidises, and the region
    // under it that names the oxide.
    ElementSeq surface(100);
    const Region* under = nullptr;
    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double inf = std::numeric_limits<double>::infinity();
    // Only x is reset, so that its range comes from the nodes that oxidise alone; y and z keep the
    // extent of the whole structure.
    lo.x = inf;
    hi.x = -inf;
    for (Element* e : gasSurface) {
        ElementSeq matches;
        e->ElementMatch(matches);
        // A surface element is taken once, at its first matching element whose region oxidises;
        // the break keeps it from being appended again for a second match.
        for (Element* o : matches) {
            const Region& r = FieldServer::RegionOf(*o->mesh());
            if (OxidationSkips(r.pdbName())) continue;
            // The first region found names the oxide, even when the surface spans several
            // materials.
            if (under == nullptr) under = &r;
            surface.append(e);
            NodeSeq nodes;
            e->nodes(nodes);
            for (Node* n : nodes) {
                const Location p = n->position();
                lo.x = std::min(lo.x, p.x);
                hi.x = std::max(hi.x, p.x);
                lo.y = std::min(lo.y, p.y);
                hi.y = std::max(hi.y, p.y);
            }
            break;
        }
    }
    if (surface.count() == 0) StepRefuse("oxidize", "Cannot oxidize the surface material!");
    // With no material given and "Silicon" found first, the layer becomes "SiliconOxide". A name
    // not yet known is checked now, before the structure is prepared, but its material is made
    // only after the run.
    const std::string oxideName = (m != nullptr ? m->pdbName() : under->pdbName()) + "Oxide";
    if (MatchMaterial(oxideName) == nullptr) Region::CheckName(oxideName);

    const double total = UserCpuSeconds();
    double a = 0, b = 0;
    const double grown = OxideThickness(minutes, pressure->FloatValue(), temp->FloatValue(), scale, a, b);
    // This is the time at the fixed initial rate, not the oxide thickness; it serves only to cap
    // the spacing. 13 min gives 1.3 um, so a spacing of 0.01 um stands.
    const double d = kOxidRate * minutes * scale;
    double sp = std::min(d, spacing->FloatValue() * scale);
    // Zero time gives zero spacing and ends here as a success, with the structure unchanged.
    if (!(sp > 0.0)) return TCL_OK;
    // The level-set step is a twentieth of the spacing, because the oxide is so thin: 0.01 um
    // gives 0.0005 um, or 5 Angstrom, about half of the 9.4 Angstrom grown at the default values.
    const double h = 0.05 * sp;
    // The box reaches past the thickness the model grows over the time.
    lo.x -= grown + 5 * h;
    hi.x += 2 * h;
    CheckLevelGridMemory("oxidize",
                         "temperature=" + StepNumber(temp->FloatValue()) + " and time=" + StepNumber(minutes) +
                             " (an oxide of " + StepNumber(grown / scale) + " um at the level-set spacing " +
                             StepNumber(h / scale) + " um)",
                         f.dimension(), lo, hi, h);
    PrepareAdapt(f);

    // Only the surface elements collected above go in, so the skipped regions do not take part in
    // the growth.
    TopBottomLevelSet tb(surface, h, lo, hi);
    LevelSet& level = *tb.top();
    MetalOxidVel speed(level, *tb.bottomValues());
    // These are the coefficients that sized the box, so the moving surface and the room left for
    // it follow one law.
    speed.A = a;
    speed.B = b;
    speed.material = m;
    AttachedSpeed attach(level, speed);
    level.band = 5 * h;
    tb.Run(minutes, 0.0, true);
    out::Write("Oxidation complete!\n");
    Material* oxide = MatchMaterial(oxideName);
    if (oxide == nullptr) oxide = MakeMaterial(oxideName);
    // The color is set on a material that already existed as well as on a new one.
    oxide->SetColor(10);
    AddLayer(tb, *oxide, "oxidize");
    FieldServer& now = StepStructure("oxidize");
    now.StoreLocations();
    now.CleanandRepair();
    out::Write("Total Oxidation Time: " + StepNumber(UserCpuSeconds() - total) + "\n");
    return TCL_OK;
}
