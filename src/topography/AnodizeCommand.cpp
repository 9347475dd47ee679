/*
 * Reads the anodize arguments into an AnodizeStep and runs it on the current structure. Arguments
 * are parsed first, and any code but TCL_OK goes straight back to Tcl. The structure is then
 * fetched and held, the values and the oxide's name are checked, and Anodize does the work while
 * the hold lasts.
 */
#include "topography/AnodizeCommand.h"

#include <cmath>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/Anodization.h"
#include "topography/TopoStep.h"

int anodization_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "anodize");
    UserParamList& list = parse.List();
    auto* time = new UserParamFloat("time", 1.0, "anodization time in minutes", 0, list);
    auto* voltage = new UserParamFloat("voltage", 10.0, "anodization voltage in volts", 0, list);
    auto* rateText = new UserParamString("rate_function", "1e-8*exp(abs(dot(DevPsi,DevPsi))/1e13)",
                                         "Electric field morvalan rate expression", 0, list);
    auto* expansion = new UserParamFloat("vol_expansion", 2.5,
                                         "volumetric expansion of exide, ration of total to consumed", 0, list);
    new UserParamFloat("spacing", 0.01, "spacing in the level set mesh in um", 0, list);
    new UserParamFloat("tolerance", 0.01, "grid accruacy tolerance in default length scale", 0, list);
    parse.AddAllBulkMaterials(0);
    const Material* m = nullptr;
    // m is dereferenced below without a null test, so TCL_OK here has to mean that a material was
    // found.
    const int code = ParseStep(parse, argc, argv, "anodize", m);
    if (code != TCL_OK) return code;

    // Everything the step needs is checked before the parameter database,
    // the level structure or the structure change.
    FieldServer& f = StepStructure("anodize");
    StructureHold hold(&f, f.name(), "anodize");
    if (f.dimension() != 2) StepRefuse("anodize", "anodization is defined for two-dimensional structures only");
    AnodizeStep step;
    step.time = time->FloatValue();
    step.voltage = voltage->FloatValue();
    step.expansion = expansion->FloatValue();
    // A null text becomes an empty string, since a std::string cannot be built from null, and the
    // empty check below then refuses it.
    step.rateFunction = rateText->StringValue() != nullptr ? rateText->StringValue() : "";
    if (!std::isfinite(step.time)) StepRefuse("anodize", "the time must be finite");
    if (!std::isfinite(step.voltage)) StepRefuse("anodize", "the voltage must be finite");
    // Written as !(x > 0) so that NaN is refused too; infinity passes that test and needs the
    // second one.
    if (!(step.expansion > 0.0) || !std::isfinite(step.expansion)) StepRefuse("anodize", "vol_expansion must be positive");
    if (step.rateFunction.empty()) StepRefuse("anodize", "the rate_function is empty");
    const std::string oxideName = m->pdbName() + "Oxide";
    // Anodize makes a missing oxide material without checking its name, so a new name is checked
    // here.
    if (MatchMaterial(oxideName) == nullptr) Region::CheckName(oxideName);
    Anodize(ti, f, *m, step);
    return TCL_OK;
}
