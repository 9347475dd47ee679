#include "topography/EtchCommand.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doping/SurfaceMask.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Machine.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/EtchStep.h"
#include "topography/StepGuard.h"
#include "topography/TopoStep.h"

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw TervanError(message, {"TERVAN", "ETCH"}); }

// The etch machine of that name, holding only rates that can drive an
// etch step.
Machine* EtchMachine(const char* name) {
    Machine* machine = machines::FindMachine(name, kEtchMachine);
    if (machine == nullptr) Refuse(std::string("Unable to find machine ") + name);
    for (const auto& r : machine->rates())
        if (r->Type() != kIsotropicRate && r->Type() != kAnisotropicRate)
            Refuse("etch: machine " + machine->name() +
                   " holds a rate that cannot drive an etch step; only isotropic and anisotropic rates can");
    return machine;
}

// A strip of the mask narrower than this (cm, 10 nm) leaves a wall that
// Gmsh may drop; one this wide meshes at level-set spacings from 0.005 to
// 0.02 um.
const double kThinStrip = 1e-6;

// The strips of the box's width [lo, hi] (cm) that the mask covers and
// that are narrower than `narrow`: what a masked etch leaves under such a
// strip is a wall that thin, which Gmsh cannot mesh. The first, said with
// the change that works; empty when there is none. The cover is sampled
// at 4000 points and each edge found by bisection.
std::string ThinCover(const SurfaceMask& mask, double lo, double hi, double narrow) {
    if (!(hi > lo)) return "";
    auto covered = [&](double y) { return mask.Masked(Location(0.0, y, 0.0)); };
    const int n = 4000;
    std::vector<std::pair<double, double>> strips;
    double start = covered(lo) ? lo : -1.0;
    double before = lo;
    for (int i = 1; i <= n; ++i) {
        const double y = i == n ? hi : lo + (hi - lo) * i / n;
        if (covered(y) == covered(before)) {
            before = y;
            continue;
        }
        double a = before, b = y;
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (a + b);
            (covered(mid) == covered(before) ? a : b) = mid;
        }
        if (covered(y))
            start = b;
        else if (start >= 0.0)
            strips.emplace_back(start, a), start = -1.0;
        before = y;
    }
    if (start >= 0.0) strips.emplace_back(start, hi);
    const double unit = simopts.lengthScale;
    for (const auto& [a, b] : strips) {
        if (!(b - a < narrow)) continue;
        const bool side = a <= lo || b >= hi;
        char width[32];
        std::snprintf(width, sizeof width, "%.3g", (b - a) / unit);
        return "The mask " + mask.name() + " covers a strip only " + width + " um wide (y " +
               StepNumber(a / unit) + " to " + StepNumber(b / unit) + " um" + (side ? ", against the box's side" : "") +
               "), and what the etch leaves under it is too thin for Gmsh. Let the mask " +
               (side ? "reach the box's side" : "close that strip") + ", or make the strip " +
               StepNumber(narrow / unit) + " um wide or more";
    }
    return "";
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
    EtchStep step;
    step.material = m;
    step.rate = rate->FloatValue();
    step.time = time->FloatValue();

    // Every refusal comes before the level structures are made.
    if (f.dimension() != 1) {
        if (machineName->StringValue() != nullptr) {
            step.model = EtchModel::kMachine;
            step.machine = EtchMachine(machineName->StringValue());
        } else if (chosen(parse, "cmp")) {
            step.model = EtchModel::kCmp;
        } else if (chosen(parse, "isotropic")) {
            step.model = EtchModel::kIsotropic;
        } else if (chosen(parse, "anisotropic")) {
            step.model = EtchModel::kAnisotropic;
        } else if (chosen(parse, "plasma")) {
            step.model = EtchModel::kPlasma;
        } else {
            Refuse("etch: no etch model: name a machine or one of isotropic, anisotropic, cmp, plasma");
        }
        const bool masked = step.model == EtchModel::kMachine || step.model == EtchModel::kAnisotropic ||
                            step.model == EtchModel::kPlasma;
        if (masked && mask->StringValue() != nullptr) {
            step.mask = FindMask(mask->StringValue());
            if (step.mask == nullptr) Refuse(std::string("Unable to find mask ") + mask->StringValue());
        }
        step.spacing = spacing->FloatValue();
        if (!(step.spacing > 0.0)) Refuse("etch: spacing must be positive");
    }
    // The depth as the step takes it: a machine's largest rate; the
    // anisotropic, polishing and plasma speeds take the rate's size (a
    // negative rate etches as well); the isotropic speed its sign, and a
    // negative one, which would grow the material, is refused with the
    // rest: material is added with deposit.
    double depthRate = step.rate;
    if (step.machine != nullptr)
        depthRate = step.machine->MaxRate() / simopts.lengthScale;
    else if (f.dimension() != 1 && (step.model == EtchModel::kAnisotropic || step.model == EtchModel::kCmp ||
                                      step.model == EtchModel::kPlasma))
        depthRate = std::fabs(step.rate);
    StepDepth("etch", depthRate, step.time, f.dimension() != 1);
    if (af->IsSpecified()) step.anisotropy = af->FloatValue();
    step.pressure = pressure->FloatValue();
    step.padSpeed = speedOpt->FloatValue();
    step.voltage = voltage->FloatValue();
    step.ionRatio = ratio->FloatValue();
    step.internal = internal->IsSpecified() != 0;
    GuardedStepInfo info;
    info.command = "etch";
    info.material = m->pdbName();
    info.touched.insert(m->pdbName());
    if (step.machine != nullptr)
        for (const auto& r : step.machine->rates())
            if (r->value() > 0.0) info.touched.insert(r->region().pdbName());
    // The internal etch, and an etch of a material the gas does not touch
    // (whose remeshing rebuilds the region over it), may change any region.
    bool exposed = false;
    for (Mesh* b : f.bulkMeshes())
        exposed = exposed || (b != nullptr && &FieldServer::RegionOf(*b) == m && b->isExposed());
    // A machine's exact remeshing cuts every region its front enters,
    // those it has no rate for included (by up to a tenth of a level-set
    // spacing): their areas are not held to the check's 1e-9.
    info.touchesAll = step.internal || !exposed || step.machine != nullptr;
    info.checkResult = !step.internal;
    info.takesAway = step.spacing * simopts.lengthScale;
    info.hint = "a finer level-set spacing (spacing=, now " + StepNumber(step.spacing) +
                " um) or another time (time=, now " + StepNumber(step.time) + ")";
    if (step.mask != nullptr && f.dimension() == 2) {
        Location lo, hi;
        f.BoundingBox(lo, hi);
        info.thin = ThinCover(*step.mask, lo.y, hi.y, kThinStrip);
    }
    RunGuarded(f, info, [&] { RunEtch(f, step); });
    return TCL_OK;
}
