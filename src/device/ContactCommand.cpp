// The `contact` command: adds contacts to the current structure and asks
// about them (their list, a variable's flux through one, its size, the mean
// of an expression over its nodes, its materials), sets their alias,
// interface restriction, effective width and depth, and attaches a contact
// to the structure's circuit as a supply whose value is a Tcl expression.
//
// Every refusal is a Tcl error and changes nothing: a current supply, a
// change of supply kind while a device analysis runs, a supply text that
// Tcl cannot evaluate, an `avgval` expression that is not a scalar or does not
// compile, a contact name the region registry refuses.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "device/Circuit.h"
#include "device/DevController.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Element.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

std::string Format(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%e", v);
    return buf;
}

int Fail(TclInterp_cl& ti, const std::string& message) {
    ti.ResetResult();
    ti.AppendResult(message);
    ti.SetErrorCode({"TERVAN", "CONTACT"});
    return TCL_ERROR;
}

int Answer(TclInterp_cl& ti, const std::string& text) {
    ti.ResetResult();
    ti.AppendResult(text);
    return TCL_OK;
}

UserParamSwitch* Switch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    return new UserParamSwitch(name, bag, help, 0, parse.List());
}

bool Given(const UserParam* p) { return p->IsSpecified() != 0; }
bool True(const UserParam* p) { return p->IsSpecified() != 0 && p->BoolValue() != 0; }

// The mean of the expression over the contact's nodes.
double AverageValue(TclInterp_cl& ti, ContactBound& c, const std::string& text) {
    const NodeSeq& nodes = c.nodes();
    Node* first = nullptr;
    for (Node* n : nodes)
        if (n != nullptr && first == nullptr) first = n;
    if (first == nullptr) throw TervanError("contact " + c.name() + " has no nodes", {"TERVAN", "CONTACT"});
    std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(ti, text, *first->mesh());
    double sum = 0.0;
    int count = 0;
    try {
        for (Node* n : nodes) {
            if (n == nullptr) continue;
            SelRet r = eq->Compute(*n);
            if (r.kind != 0)
                throw TervanError("avgval: \"" + text + "\" is not a scalar expression", {"TERVAN", "CONTACT"});
            sum += r.v[0];
            ++count;
        }
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    GlobalExpr.ClearCache();
    return sum / count;
}

}  // namespace

int contact_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "set contact parameters");
    UserParamList& list = parse.List();
    parse.AddCurrentMaterials(0);
    auto* interfaceOpt = new UserParamBool("interface", 0, "to an interface (true) or reflecting boundary (false)", 0, list);
    auto* name = new UserParamString("name", nullptr, "contact name", 0, list);
    auto* alias = new UserParamString("alias", nullptr, "material alias", 0, list);
    FieldServer* f = fs;
    Location lo(0, 0, 0), hi(0, 0, 0);
    if (f != nullptr) f->BoundingBox(lo, hi);
    const double unit = simopts.lengthScale;
    UserParam* box[6];
    const char* boxNames[6] = {"xlo", "xhi", "ylo", "yhi", "zlo", "zhi"};
    for (int i = 0; i < 6; ++i) {
        const double v = (i % 2 == 0 ? lo : hi).get(i / 2) / unit;
        box[i] = new UserParamFloat(boxNames[i], v, "bounds in default length scale", 0, list);
    }
    auto* width = new UserParamFloat("width", 1.0, "effective width for 1D in default length scale", 0, list);
    auto* depth = new UserParamFloat("depth", 1.0, "effective depth for 1&2D in default length scale", 0, list);
    auto* sol = new UserParamString("sol", nullptr, "solution to get flux from", 0, list);
    auto* avgval = new UserParamString("avgval", nullptr, "Get the average nodal value of an morvalan expression", 0, list);
    auto* size = new UserParamBool("size", 0, "Get the contact length/area", 0, list);
    UserParamList acts(3);
    auto* lst = new UserParamBool("list", 0, "list all contacts", 0, acts);
    auto* add = new UserParamBool("add", 0, "add contact", 0, acts);
    auto* flux = new UserParamBool("flux", 0, "flux from contact", 0, acts);
    Switch(parse, acts, "act", "contact action");
    auto* acreal = new UserParamBool("acreal", 0, "specify or get ac values", 0, list);
    auto* acimag = new UserParamBool("acimag", 0, "specify or get ac values", 0, list);
    auto* currentText = new UserParamString("current", nullptr, "equation for current flow", 0, list);
    auto* supply = new UserParamString("supply", nullptr, "equation for supply value", 0, list);
    auto* getSupply = new UserParamBool("get_supply", 0, "get equation for supply value", 0, list);
    auto* getMater = new UserParamBool("get_mater", 0, "get specified material contact is on", 0, list);
    auto* getMaters = new UserParamBool("get_maters", 0, "get list of materials contact is on", 0, list);
    UserParamList types(3);
    auto* voltage = new UserParamBool("voltage", 1, "contact is connected to a voltage supply", 0, types);
    auto* currentKind = new UserParamBool("current", 0, "contact is connected to a current supply", 0, types);
    auto* network = new UserParamBool("network", 0, "contact is connected to a circuit network", 0, types);
    Switch(parse, types, "types", "supply kind");
    parse.Clear();
    int code = parse.Parser(argc, argv, "contact");
    if (code != 0) return code;
    if (f == nullptr) return Fail(ti, "contact: there is no current structure");
    InstallBoundHooks();

    if (True(lst)) {
        std::string out;
        for (Bound* b : f->bounds())
            if (b != nullptr) out += b->name() + " ";
        return Answer(ti, out);
    }
    if (!Given(name) || name->StringValue() == nullptr) return Fail(ti, "Must specify contact name");
    const std::string cname = name->StringValue();
    BoundRegion* region = MakeBound(cname);

    if (True(add)) {
        if (!parse.MatSpecified()) return Fail(ti, "Must specify a material to be contacted");
        Region *first = nullptr, *second = nullptr, *inter = nullptr;
        parse.MaterParse(first, second, inter);
        if (first == nullptr) return Fail(ti, "Must specify a material to be contacted");
        if (MatchContactBound(*f, *region) != nullptr) return Fail(ti, "Contact " + cname + " already exists");
        double l[3], h[3];
        for (int i = 0; i < 3; ++i) {
            l[i] = Given(box[2 * i]) ? box[2 * i]->FloatValue() * unit : lo.get(i);
            h[i] = Given(box[2 * i + 1]) ? box[2 * i + 1]->FloatValue() * unit : hi.get(i);
        }
        if (second != nullptr) {
            out::Write("Contact to material " + first->pdbName() + "\n");
            out::Write("Contact Nodes on material " + (inter != nullptr ? inter->pdbName() : second->pdbName()) + "\n");
        }
        ContactBound& c = BuildContactBound(*f, cname, first, second != nullptr ? inter : nullptr, l, h,
                                            Given(interfaceOpt) ? 1 : 0, interfaceOpt->BoolValue());
        c.SetWidth(width->FloatValue() * unit);
        c.SetDepth(depth->FloatValue() * unit);
    }
    ContactBound* c = MatchContactBound(*f, *region);
    if (c == nullptr) return Fail(ti, "no contact found with name " + cname);
    if (Given(alias) && alias->StringValue() != nullptr) region->AddAlias(alias->StringValue());
    if (Given(interfaceOpt)) c->SetSharing(1, interfaceOpt->BoolValue());
    if (Given(width)) c->SetWidth(width->FloatValue() * unit);
    if (Given(depth)) c->SetDepth(depth->FloatValue() * unit);

    if (True(flux)) {
        SolutionID* id = Given(sol) && sol->StringValue() != nullptr ? MatchSolutionID(sol->StringValue()) : nullptr;
        Solution* s = nullptr;
        if (id != nullptr)
            for (Solution* x : Solutions(*f))
                if (x != nullptr && &x->variable() == id) s = x;
        if (s == nullptr) return Fail(ti, "no contact solution found ");
        const int kind = True(acreal) ? Solution::kReal : True(acimag) ? Solution::kImag : Solution::kValue;
        return Answer(ti, Format(s->BoundValue(kind, c->number())));
    }
    if (Given(size)) {
        if (c->elementsStale()) c->BuildElements();
        double sum = 0.0;
        for (Element* e : c->elements())
            if (e != nullptr) sum += e->Size();
        if (f->dimension() == 1) sum *= unit * unit;
        if (f->dimension() == 2) sum *= unit;
        return Answer(ti, Format(sum));
    }
    if (Given(avgval) && avgval->StringValue() != nullptr) return Answer(ti, Format(AverageValue(ti, *c, avgval->StringValue())));
    if (Given(getSupply)) return Answer(ti, c->GetSupEqn());
    if (Given(getMater)) return Answer(ti, c->ContactTo() != nullptr ? c->ContactTo()->pdbName() : std::string());
    if (Given(getMaters)) {
        std::set<std::string> names;
        for (Node* n : c->nodes()) {
            if (n == nullptr) continue;
            for (Node* o : n->point()->nodes())
                if (o != nullptr && o->mesh() != nullptr && o->mesh()->kind() == Mesh::kBulk)
                    names.insert(FieldServer::RegionOf(*o->mesh()).pdbName());
        }
        std::string out;
        for (const std::string& s : names) out += s + " ";
        return Answer(ti, out);
    }
    if (!(Given(currentText) || Given(supply) || Given(voltage) || Given(currentKind) || Given(network)))
        return Answer(ti, "");

    // The supply.
    int kind = c->supplyType();
    if (True(voltage)) kind = 0;
    if (True(currentKind)) kind = 1;
    if (True(network)) kind = 2;
    if (Given(supply) && supply->StringValue() != nullptr) {
        double v;
        std::string error;
        if (!exprtcl::ExprDouble(ti, supply->StringValue(), v, error))
            return Fail(ti, "contact " + cname + ": the supply \"" + std::string(supply->StringValue()) +
                                "\" cannot be evaluated: " + error);
    }
    if (kind == 1) return Fail(ti, "only voltage supplies at contacts are supported");
    CktSol& circuit = Circuit(*f);
    CktNode* node = circuit.Find(cname);
    std::string texts[3];
    if (node != nullptr && kind != c->supplyType()) {
        // A new kind is a new circuit node; the device solvers' equations
        // read the old one and go with it (refused while one runs).
        if (dc != nullptr) dc->CircuitChanged("contact " + cname);
        texts[0] = node->baseText();
        texts[1] = node->realText();
        texts[2] = node->imagText();
        circuit.Remove(cname);
        node = nullptr;
    }
    if (node == nullptr) {
        node = &circuit.Add(std::make_unique<ContVss>(cname, *c));
        node->SetBase(texts[0]);
        node->SetReal(texts[1]);
        node->SetImag(texts[2]);
    }
    if (Given(currentText) && currentText->StringValue() != nullptr) c->SetCurEqn(currentText->StringValue());
    if (Given(supply) && supply->StringValue() != nullptr) {
        const std::string text = supply->StringValue();
        if (!Given(acreal) && !Given(acimag)) c->SetSupEqn(text);
        if (Given(acreal))
            node->SetReal(text);
        else if (Given(acimag))
            node->SetImag(text);
        else
            node->SetBase(text);
    }
    if (kind == 2 && !node->solved()) {
        // The floating potential starts from the supply's value, if any.
        double start = 0.0;
        try {
            start = node->Value(ti, 0);
        } catch (const TervanError&) {
            start = 0.0;
        }
        node->SetSolved(true);
        node->SetSolvedValue(std::isfinite(start) ? start : 0.0);
    }
    c->SetSupplyType(kind);
    return TCL_OK;
}
