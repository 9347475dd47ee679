#include "topography/EtchCommand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "doping/SurfaceMask.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/CMPVelocity.h"
#include "levelset/Machine.h"
#include "levelset/PlasmaEtch.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "structure/StructureFile.h"
#include "topography/Etch.h"
#include "topography/InternalEtch.h"
#include "topography/OneDim.h"
#include "topography/TopoStep.h"

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw TervanError(message, {"TERVAN", "ETCH"}); }

// CurrentMask for the life of the object; null again on every exit.
struct MaskScope {
    explicit MaskScope(SurfaceMask* m) { CurrentMask() = m; }
    ~MaskScope() { CurrentMask() = nullptr; }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;
};

enum class Road { kMachine, kCmp, kIsotropic, kAnisotropic, kPlasma };

// The internal etch edits the meshes in place: a copy in the structure
// file's form puts the structure back when it fails part way.
void InternalEtchOrRestore(FieldServer& f, AniMesh& grid, RealData& values) {
    std::ostringstream snapshot;
    WriteStructure(f, snapshot);
    try {
        InternalEtch(grid, values);
    } catch (...) {
        std::istringstream in(snapshot.str());
        std::unique_ptr<FieldServer> fresh = ReadStructure(in, f.name(), f);
        fresh->Compute(1);
        InstallStructure(f, std::move(fresh));
        throw;
    }
}

}  // namespace

int etchlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "Etch");
    parse.AddCurrentBulkMaterials(0);
    UserParamList& list = parse.List();
    new UserParamBool("smooth", 1, "smooth gas after", 0, list);
    auto* rate = new UserParamFloat("rate", 0.1, "etch rate default length scale/min", 0, list);
    auto* time = new UserParamFloat("time", 1.0, "etch time min", 0, list);
    new UserParamFloat("depth", 0.1, "polish to depth", 0, list);
    UserParamList types(5);
    new UserParamBool("isotropic", 0, "iso etch", 0, types);
    new UserParamBool("anisotropic", 0, "aniso etch", 0, types);
    new UserParamBool("plasma", 0, "plasma etch", 0, types);
    new UserParamBool("cmp", 0, "chemical mechanical polish", 0, types);
    new UserParamBool("exact", 0, "exact etch", 0, types);
    StepSwitch(parse, types, "type", "Etch Type");
    new UserParamFloat("tolerance", 1.0, "grid accruacy tolerance in default length scale", 0, list);
    auto* mask = new UserParamString("mask", nullptr, "mask for the aniso etch", 0, list);
    auto* machineName = new UserParamString("machine_name", nullptr, "machine specification for etch", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "spacing in the level set mesh", 0, list);
    auto* af = new UserParamFloat("af", 0.0, "degree of anisotropy 0 = isotropic, 1 = anisotropic", 0, list);
    auto* pressure = new UserParamFloat("pressure", 18000.0, "pressure applied at CMP pad (in Pascal)", 0, list);
    auto* speedOpt = new UserParamFloat("speed", 0.6, "speed at which CMP pad scrubs the wafer (m/s)", 0, list);
    auto* internal = new UserParamBool("internal", 0, "multi material internal etch, no remeshing", 0, list);
    auto* voltage = new UserParamFloat("voltage", 5.0, "electrode potential of the plasma etch system", 0, list);
    auto* ratio = new UserParamFloat("ion_neutral_ratio", 0.01, "concentration of ion:neutral flux ratio", 0, list);
    const Material* m = nullptr;
    if (int code = ParseStep(parse, argc, argv, "etch", m)) return code;

    FieldServer& f = StepStructure("etch");
    StructureHold hold(&f, f.name(), "etch");
    const double scale = simopts.lengthScale;
    if (!(time->FloatValue() >= 0.0)) Refuse("etch: time must not be negative");
    if (f.dimension() == 1) {
        PrepareAdapt(f);
        Etch1D(f, rate->FloatValue() * time->FloatValue() * scale, *m);
        return TCL_OK;
    }

    // Every refusal comes before the level structures are made.
    Machine* machine = nullptr;
    const char* machineGiven = machineName->StringValue();
    if (machineGiven != nullptr) {
        machine = FindMachine(machineGiven, kEtchMachine);
        if (machine == nullptr) Refuse(std::string("Unable to find machine ") + machineGiven);
        for (const auto& r : machine->rates())
            if (r->Type() != kIsotropicRate && r->Type() != kAnisotropicRate)
                Refuse("etch: machine " + machine->name() +
                       " holds a rate that cannot drive an etch step; only isotropic and anisotropic rates can");
    }
    Road road;
    if (machine != nullptr) {
        road = Road::kMachine;
    } else if (chosen(parse, "cmp")) {
        road = Road::kCmp;
    } else if (chosen(parse, "isotropic")) {
        road = Road::kIsotropic;
    } else if (chosen(parse, "anisotropic")) {
        road = Road::kAnisotropic;
    } else if (chosen(parse, "plasma")) {
        road = Road::kPlasma;
    } else {
        Refuse("etch: no etch model: name a machine or one of isotropic, anisotropic, cmp, plasma");
    }
    SurfaceMask* theMask = nullptr;
    const bool masked = road == Road::kMachine || road == Road::kAnisotropic || road == Road::kPlasma;
    if (masked && mask->StringValue() != nullptr) {
        theMask = FindMask(mask->StringValue());
        if (theMask == nullptr) Refuse(std::string("Unable to find mask ") + mask->StringValue());
    }
    const bool inside = internal->IsSpecified() != 0;
    if (!(spacing->FloatValue() > 0.0)) Refuse("etch: spacing must be positive");
    ElementSeq surface = ExposedSurface(f, "etch");

    const double r = machine != nullptr ? machine->MaxRate() / scale : rate->FloatValue();
    const double d = r * time->FloatValue() * scale;
    // A negative isotropic rate grows material: the grid then also reaches
    // above the surface by the grown thickness.
    const double depth = std::fabs(d);
    if (depth == 0.0) return TCL_OK;
    const bool grows = road == Road::kIsotropic && d < 0;
    PrepareAdapt(f);

    const double total = UserCpuSeconds();
    Location lo, hi, slo, shi;
    f.BoundingBox(lo, hi);
    SurfaceBox(surface, slo, shi);
    const double sp = std::min(depth, spacing->FloatValue() * scale);
    lo.x = slo.x - 5 * sp - (grows ? depth : 0.0);
    hi.x = shi.x + depth + 100 * Location::epsilon + 20 * sp;

    MaskScope scope(nullptr);
    TopBottomLevelSet tb(surface, sp, lo, hi);
    LevelSet& level = *tb.top();
    std::unique_ptr<VelocityLevel> speed;
    switch (road) {
    case Road::kMachine: {
        auto v = std::make_unique<VelocityLevel>(level, 0);
        v->SetMachine(machine);
        v->mask = theMask;
        speed = std::move(v);
        break;
    }
    case Road::kCmp: {
        auto v = std::make_unique<CMPVelocity>(level, 0);
        v->material = m;
        v->rate = -std::fabs(rate->FloatValue() * scale);
        v->padSpeed = speedOpt->FloatValue();
        v->FindCMPDistance(pressure->FloatValue());
        speed = std::move(v);
        break;
    }
    case Road::kIsotropic: {
        auto v = std::make_unique<IsoVelocity>(level, 0);
        v->material = m;
        v->rate = -(rate->FloatValue() * scale);
        v->otherFactor = 0.01;
        v->selective = 1;
        v->anisotropy = StepAnisotropy(*af, 0.0);
        speed = std::move(v);
        break;
    }
    case Road::kAnisotropic: {
        CurrentMask() = theMask;
        auto v = std::make_unique<AnisoVelocity>(level, 0);
        v->mask = theMask;
        v->material = m;
        v->rate = -std::fabs(rate->FloatValue() * scale);
        v->otherFactor = 0;
        speed = std::move(v);
        break;
    }
    case Road::kPlasma: {
        CurrentMask() = theMask;
        auto v = std::make_unique<PlasmaEtchVelocity>(voltage->FloatValue(), ratio->FloatValue(), level, 0);
        v->SetParams(rate->FloatValue() * scale, m, theMask);
        speed = std::move(v);
        break;
    }
    }
    AttachedSpeed attached(level, *speed);
    level.Initialize(time->FloatValue(), sp / 2, 0);
    level.band = 5 * sp;
    level.AdvanceTo(time->FloatValue());
    level.band = std::numeric_limits<double>::infinity();

    bool rebuilt = true;
    if (inside) {
        InternalEtchOrRestore(f, *tb.grid(), *tb.topValues());
    } else if (f.dimension() == 3) {
        SimpleEtch3D(*tb.grid(), *tb.topValues(), *m);
    } else if (machine != nullptr) {
        OverEtch(*tb.grid(), *tb.topValues(), positive);
    } else {
        rebuilt = PatchwiseEtch(*tb.grid(), *tb.topValues(), *m);
    }
    // A remeshing that succeeds puts a new structure in f's place; the
    // hold moves onto it.
    if (!rebuilt) Refuse("etch: the etched surface crosses no region that the remeshing can rebuild");
    out::Write("Total Etch Time " + StepNumber(UserCpuSeconds() - total) + "\n");
    return TCL_OK;
}
