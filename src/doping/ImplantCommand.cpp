/*
 * Carries out the `implant` command: declares the parameters, parses the arguments, settles
 * species and mass key, then runs one mode. The table mode records a model, a file or a minimum
 * concentration in the ImpData of that pair, and the query mode returns text about it; both need a
 * material and finish before a structure is looked up. The work mode resolves the mask, checks the
 * beam, holds the structure and hands over to ImplantWork. When an adaptation fails there, the
 * structure is put back before the error is reported.
 */
#include "doping/ImplantCommand.h"

#include <optional>

#include "adapt/Adaptation.h"
#include "batch/SolutionID.h"
#include "doping/ImpData.h"
#include "doping/ImplantWork.h"
#include "doping/SurfaceMask.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

namespace {

// Resets the current mask when the command ends, by return or by throw, so that code running later
// does not find a mask set for this implant.
struct MaskScope {
    explicit MaskScope(SurfaceMask* m) { CurrentMask() = m; }
    ~MaskScope() { CurrentMask() = nullptr; }
};

// Adds one switch to the parser with the parameters in `choices` as its alternatives, so `choices`
// must be filled before the call.
UserParamSwitch* Switch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    return new UserParamSwitch(name, bag, help, 0, parse.List());
}

}  // namespace

int implant_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "implant");
    UserParamList modes(4);
    new UserParamBool("work", 1, "perform an implant", 0, modes);
    new UserParamBool("table", 0, "define the table location for an implant", 0, modes);
    new UserParamBool("query", 0, "return implant parameters", 0, modes);
    new UserParamBool("build", 0, "build an implanter with user defined params", 0, modes);
    Switch(parse, modes, "opt", "major implant command options");
    parse.AddImplantSolutions(1);
    UserParamList& list = parse.List();
    new UserParamBool("bf2", 0, "bf2", 0, list);
    auto* atm = new UserParamInt("atm", 0, "override the default atomic mass of the implanted isotope", 0, list);
    parse.AddAllBulkMaterials(0);
    UserParamList models(4);
    new UserParamBool("pearson", 0, nullptr, 0, models);
    new UserParamBool("gaussian", 0, nullptr, 0, models);
    new UserParamBool("tasch", 0, nullptr, 0, models);
    new UserParamBool("dualpearson", 0, nullptr, 0, models);
    Switch(parse, models, "mod", "what model this file is used for");
    auto* minConc = new UserParamFloat("min.conc", 1e10, "minimum concentration to use", 0, list);
    new UserParamFloat("range", 0.0, "projected range", 0, list);
    new UserParamFloat("standard", 0.1, "standard deviation", 0, list);
    auto* file = new UserParamString("file", nullptr, "data file location", 0, list);
    auto* energy = new UserParamFloat("energy", 0.0, "energy in keV", 0, list);
    auto* dose = new UserParamFloat("dose", 0.0, "dose in cm-2", 0, list);
    auto* tilt = new UserParamFloat("tilt", 0.0, "wafer tilt to beam", 0, list);
    auto* rotation = new UserParamFloat("rotation", 0.0, "wafer rotation", 0, list);
    auto* mask = new UserParamString("mask", nullptr, "mask for the implant", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Implant", "help/implant.html");
    if (code != 0) return code;

    SolutionID* species = nullptr;
    int key = 0;
    // A key of its own keeps this table apart from those recorded for Boron under other masses. An
    // `atm` value has no effect when bf2 is chosen.
    if (chosen(parse, "bf2")) {
        species = MatchSolutionID("Boron");
        key = 49;
    } else {
        species = parse.SolParse();
        if (species != nullptr) key = atm->IsSpecified() ? atm->IntValue() : species->atomicMass();
    }
    if (species == nullptr) throw TervanError("Implant species must be specified", {"TERVAN", "IMPLANT"});

    const char* dir = Tcl_GetVar(interp, "ImplantDataDir", TCL_GLOBAL_ONLY);
    IMPLOC() = dir != nullptr ? dir : "";

    Region* region = parse.MaterParse();
    // Null when no region was given or when it is not a material. Only the table and query modes
    // insist on one.
    const Material* material = dynamic_cast<const Material*>(region);

    if (chosen(parse, "table")) {
        if (material == nullptr)
            throw TervanError("must specify a material in adding an implant table", {"TERVAN", "IMPLANT"});
        ImpData& table = MakeImpData(species, key);
        const struct {
            const char* name;
            int model;
        } kModels[] = {{"pearson", kImpPearson}, {"gaussian", kImpGaussian}, {"tasch", kImpTasch},
                       {"dualpearson", kImpDualPearson}};
        for (const auto& m : kModels)
            if (chosen(parse, m.name)) table.AddModel(material, m.model);
        if (std::optional<std::string> f = file->GivenText()) table.AddFile(material, *f);
        // Set only when given, so that a later table command without min.conc does not put an
        // earlier value back to the default.
        if (minConc->IsSpecified()) table.SetMinConc(minConc->FloatValue());
        return TCL_OK;
    }
    // Makes an empty table when nothing was recorded for this species and key, so a missing entry
    // is not an error at this point.
    ImpData& table = MakeImpData(species, key);
    const double e = energy->FloatValue(), d = dose->FloatValue();
    if (chosen(parse, "query")) {
        if (material == nullptr)
            throw TervanError("must specify a material in querying an implant table", {"TERVAN", "IMPLANT"});
        ti.AppendResult(ImplantQuery(material, table, e, d, tilt->FloatValue(), rotation->FloatValue()));
        return TCL_OK;
    }
    if (chosen(parse, "build")) return TCL_OK;

    // work: everything is checked before the structure changes.
    MaskScope scope(nullptr);
    SurfaceMask* m = nullptr;
    // An unknown mask name throws before the structure is looked up; without a name m stays null.
    if (std::optional<std::string> name = mask->GivenText()) {
        m = FindMask(*name);
        if (m == nullptr) throw TervanError("Unable to find mask " + *name, {"TERVAN", "IMPLANT", *name});
    }
    FieldServer& f = BuiltStructure("implant");
    // An implant adds to the fields and may refine the grid: never under
    // another command that keeps pointers into the structure.
    StructureHold::Refuse(&f, "implant");
    // The rotation passed on to ImplantWork is the value returned here, not the one the user
    // typed.
    const double r = CheckImplantBeam(f.dimension(), e, d, tilt->FloatValue(), rotation->FloatValue());
    // Set only after the checks have passed; `scope` sets it back to null on the way out.
    CurrentMask() = m;
    // The implant reads its tables and adaptation settings through the
    // parameter procedures (user Tcl) while it keeps pointers into f.
    StructureHold hold(&f, f.name(), "implant");
    try {
        ImplantWork(f, *species, table, e, d, tilt->FloatValue(), r, m);
    } catch (const AdaptFailed& failed) {
        // `failed` carries the structure's text from before the adaptation. The hold was taken
        // outside the try block, so it still covers f during the put-back. Errors of other kinds
        // pass through without one.
        PutBack(f, failed);
        throw TervanError(std::string("implant: ") + failed.what() + "; the structure is put back as it was",
                          failed.Code());
    }
    return TCL_OK;
}
