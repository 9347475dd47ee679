/*
 * Turns one `machine` command into a single call on the machine lists: clear, list or define. The
 * options are declared and parsed first, then the etch or deposit type and the optional name
 * select what the call works on. A definition gathers model, material and numbers into a
 * RateDefinition, converts the lengths to internal units and hands it over last, after the checks
 * made here.
 */
#include "topography/MachineCommand.h"

#include <string>
#include <vector>

#include "fields/Region.h"
#include "levelset/Machine.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "topography/TopoStep.h"

namespace {

std::vector<double> Values(const UserParam* p) {
    // The zero count and null pointer make the result an empty vector if ArrayValue sets neither.
    int n = 0;
    double* v = nullptr;
    p->ArrayValue(n, &v);
    return std::vector<double>(v, v + n);
}

[[noreturn]] void Refuse(const std::string& message) { throw TervanError("machine: " + message, {"TERVAN", "MACHINE"}); }

}  // namespace

// Every refusal comes before a machine or a rate is made or deleted: a
// refused command leaves the machine lists as they were.
int machine_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "Machine");
    UserParamList types(2);
    new UserParamBool("etch", 0, "etch machine", 0, types);
    auto* deposit = new UserParamBool("deposit", 0, "deposit machine", 0, types);
    StepSwitch(parse, types, "type", "type of machine");
    UserParamList& list = parse.List();
    auto* lst = new UserParamBool("list", 0, "list machines", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear machines", 0, list);
    parse.AddAllBulkMaterials(0);
    auto* name = new UserParamString("name", nullptr, "machine name", 0, list);
    auto* rate = new UserParamFloat("rate", 0.0, "rate um/min", 0, list);
    UserParamList models(6);
    // The chosen entry's name goes into the definition as its model, so these strings are both
    // option names and the values machines::Define receives.
    const char* const kModels[] = {"isotropic", "anisotropic", "sputter", "photolith", "lmfp", "cmp"};
    for (const char* m : kModels) new UserParamBool(m, 0, nullptr, 0, models);
    StepSwitch(parse, models, "model", "type");
    auto* dir = new UserParamArray("dir", nullptr, 0, list);
    auto* depth = new UserParamFloat("depth", 0.0, "polish depth", 0, list);
    auto* coef = new UserParamArray("coef", nullptr, 0, list);
    auto* sharpness = new UserParamFloat("sharpness", 0.1, nullptr, 0, list);
    auto* left = new UserParamFloat("left", 0.75, nullptr, 0, list);
    auto* right = new UserParamFloat("right", 1.5, nullptr, 0, list);
    auto* front = new UserParamFloat("front", -10000.0, nullptr, 0, list);
    auto* back = new UserParamFloat("back", 10000.0, nullptr, 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "machine");
    if (code != 0) return code;

    // Etch is the fallback: it holds whenever deposit is not the chosen type.
    const MachineType type = chosen(parse, "deposit") ? kDepositMachine : kEtchMachine;
    (void)deposit;
    const char* given = name->StringValue();
    // Drops what parsing may have left in the interpreter result, so a listing starts from an
    // empty one.
    ti.ResetResult();

    // Tested before `list`, so clear wins when both are given. A missing name is passed on as null
    // in both cases.
    if (clear->IsSpecified() && clear->BoolValue()) {
        machines::Clear(type, given);
        return TCL_OK;
    }
    if (lst->IsSpecified() && lst->BoolValue()) {
        ti.AppendResult(machines::Listing(type, given).c_str());
        return TCL_OK;
    }

    UserParam* model = parse.ChosenChoice("model");
    RateDefinition def;
    // Without a model the string is empty and no material is demanded below; the definition still
    // goes through under the given name.
    def.model = model != nullptr ? model->Name() : "";
    if (given == nullptr) Refuse("a machine needs a name");
    def.material = StepMaterial(parse);
    if (model != nullptr && def.material == nullptr) Refuse("a rate needs a material");

    // The defaults are scaled like given values: with a lengthScale of 1e-4, the default `left` of
    // 0.75 becomes 7.5e-5. The `dir` and `coef` arrays are passed unscaled.
    const double scale = simopts.lengthScale;
    def.value = rate->FloatValue() * scale;
    def.dir = Values(dir);
    def.coef = Values(coef);
    def.depth = depth->FloatValue() * scale;
    def.sharpness = sharpness->FloatValue() * scale;
    def.left = left->FloatValue() * scale;
    def.right = right->FloatValue() * scale;
    def.front = front->FloatValue() * scale;
    def.back = back->FloatValue() * scale;
    machines::Define(type, given, def);
    return TCL_OK;
}
