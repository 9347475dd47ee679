#include "topography/MachineCommand.h"

#include <cmath>
#include <memory>
#include <string>

#include "fields/Region.h"
#include "levelset/Machine.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "topography/TopoStep.h"

namespace {

std::vector<double> Values(const UserParam* p) {
    int n = 0;
    double* v = nullptr;
    p->ArrayValue(n, &v);
    return std::vector<double>(v, v + n);
}

[[noreturn]] void Refuse(const std::string& message) { throw TervanError("machine: " + message, {"TERVAN", "MACHINE"}); }

// The last photolithography rate of the machine for the material, or null.
PhotolithRate* PhotolithOf(Machine* m, const Material& mat) {
    PhotolithRate* found = nullptr;
    if (m == nullptr) return nullptr;
    for (auto& r : m->rates())
        if (r->Type() == kPhotolithRate && r->region() == mat) found = static_cast<PhotolithRate*>(r.get());
    return found;
}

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

    const MachineType type = chosen(parse, "deposit") ? kDepositMachine : kEtchMachine;
    (void)deposit;
    MachineList& machines = type == kDepositMachine ? dep() : etchers();
    const char* given = name->StringValue();
    Machine* m = FindMachine(given, type);
    ti.ResetResult();

    if (clear->IsSpecified() && clear->BoolValue()) {
        if (m != nullptr) {
            m->rates().clear();
        } else if (given != nullptr) {
            Refuse(std::string("no ") + (type == kDepositMachine ? "deposit" : "etch") + " machine is named " +
                   given);
        } else {
            machines.clear();
        }
        return TCL_OK;
    }
    if (lst->IsSpecified() && lst->BoolValue()) {
        std::string text;
        if (m != nullptr) {
            text = m->name();
            for (const auto& r : m->rates()) text += "\n\t{ " + r->Info() + " }";
        } else {
            for (const auto& k : machines) text += k->name() + " ";
        }
        ti.AppendResult(text.c_str());
        return TCL_OK;
    }

    UserParam* model = parse.ChosenChoice("model");
    const std::string modelName = model != nullptr ? model->Name() : "";
    if (given == nullptr) Refuse("a machine needs a name");
    const Material* mat = StepMaterial(parse);
    if (model != nullptr && mat == nullptr) Refuse("a rate needs a material");

    const double scale = simopts.lengthScale;
    const double value = rate->FloatValue() * scale;
    Location direction(1, 0, 0);
    std::vector<double> d = Values(dir);
    if (d.size() > 0) direction.x = d[0];
    if (d.size() > 1) direction.y = d[1];
    if (d.size() > 2) direction.z = d[2];
    const bool directed = modelName == "anisotropic" || modelName == "sputter";
    for (double v : d)
        if (!std::isfinite(v)) Refuse("the direction must be finite (dir=" + StepNumber(v) + ")");
    if (directed && !(direction.Length() > 0)) Refuse("the direction must not be the zero vector");
    std::vector<double> c = Values(coef);
    if (modelName == "sputter" && c.empty()) Refuse("a sputter rate needs its coefficients (coef)");
    if (c.size() > 6) Refuse("a sputter rate takes at most six coefficients");
    PhotolithRate* photo = modelName == "photolith" ? PhotolithOf(m, *mat) : nullptr;
    if (photo != nullptr && photo->rectangles() >= PhotolithRate::kMaxRects)
        Refuse("a photolithography rate holds at most 10 mask rectangles");

    if (m == nullptr) {
        machines.push_back(std::make_unique<Machine>(given, type));
        m = machines.back().get();
    }
    std::unique_ptr<Rate> made;
    if (modelName == "isotropic") {
        made = std::make_unique<IsotropicRate>(*mat, value, type);
    } else if (modelName == "anisotropic") {
        auto a = std::make_unique<AnisotropicRate>(*mat, value, type);
        a->setDirection(direction);
        made = std::move(a);
    } else if (modelName == "sputter") {
        auto s = std::make_unique<SputterRate>(*mat, value, c.data(), static_cast<int>(c.size()), type);
        s->setDirection(direction);
        made = std::move(s);
    } else if (modelName == "photolith") {
        PhotolithRate* p = photo;
        if (p == nullptr) {
            auto fresh = std::make_unique<PhotolithRate>(*mat, value, type);
            p = fresh.get();
            made = std::move(fresh);
        }
        p->setSharpness(sharpness->FloatValue() * scale);
        p->setMask(left->FloatValue() * scale, right->FloatValue() * scale, front->FloatValue() * scale,
                   back->FloatValue() * scale);
    } else if (modelName == "lmfp") {
        made = std::make_unique<LongMfpRate>(*mat, value, type);
    } else if (modelName == "cmp") {
        made = std::make_unique<CMP_Rate>(*mat, depth->FloatValue() * scale, type);
    }
    if (made) m->rates().push_back(std::move(made));
    return TCL_OK;
}
