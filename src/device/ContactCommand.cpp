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
#include <cstdio>
#include <string>

#include "batch/Solution.h"
#include "device/ContactActions.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Location.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

// Six digits follow the point: 0.00123 becomes 1.230000e-03.
std::string Format(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%e", v);
    return buf;
}

// The result is reset first, so that text left by earlier evaluations does not run into the
// message.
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

// Groups the choices under one switch and registers that switch in the parser's own list. The
// choices stay in a separate list, which is how two parameters can both be called current.
UserParamSwitch* Switch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    return new UserParamSwitch(name, bag, help, 0, parse.List());
}

bool Given(const UserParam* p) { return p->IsSpecified() != 0; }
// A default does not count as true: voltage defaults to 1, yet this holds only when the user wrote
// it.
bool True(const UserParam* p) { return p->IsSpecified() != 0 && p->BoolValue() != 0; }
const char* Text(const UserParam* p) { return Given(p) ? p->StringValue() : nullptr; }

}  // namespace

// Declares the parameters, parses, then works in a fixed order: list, add, settings, questions,
// supply. Settings come before questions, so one command can set a width and ask for something in
// the same call. The first question that applies returns at once, and any supply given with it is
// not attached.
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
    // The bounding box supplies the defaults of the box parameters, so it is read before parsing.
    // With no structure the corners stay zero, and the refusal comes only after the parse.
    if (f != nullptr) f->BoundingBox(lo, hi);
    const double unit = simopts.lengthScale;
    UserParam* box[6];
    const char* boxNames[6] = {"xlo", "xhi", "ylo", "yhi", "zlo", "zhi"};
    for (int i = 0; i < 6; ++i) {
        // Even entries are low bounds and odd ones high, with i / 2 as the axis: i = 3 is yhi,
        // read from hi.get(1). With a length scale of 1e-4, a corner at 5e-4 is offered as 5.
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

    // The list is the one request that needs no contact name, so it is answered before the name is
    // demanded.
    if (True(lst)) return Answer(ti, ContactNames(*f));
    if (Text(name) == nullptr) return Fail(ti, "Must specify contact name");
    const std::string cname = name->StringValue();
    BoundRegion* region = MakeBound(cname);

    if (True(add)) {
        if (!parse.MatSpecified()) return Fail(ti, "Must specify a material to be contacted");
        Region *first = nullptr, *second = nullptr, *inter = nullptr;
        parse.MaterParse(first, second, inter);
        if (first == nullptr) return Fail(ti, "Must specify a material to be contacted");
        // The duplicate test comes before anything is built, and it matches on the region rather
        // than on the typed text.
        if (MatchContactBound(*f, *region) != nullptr) return Fail(ti, "Contact " + cname + " already exists");
        ContactShape shape{};
        for (int i = 0; i < 3; ++i) {
            // A bound the user gave is converted from the default length scale: 0.5 at a scale of
            // 1e-4 becomes 5e-5. One not given is taken straight from the bounding box, which is
            // already in the mesh's units and must not be scaled again.
            shape.lo[i] = Given(box[2 * i]) ? box[2 * i]->FloatValue() * unit : lo.get(i);
            shape.hi[i] = Given(box[2 * i + 1]) ? box[2 * i + 1]->FloatValue() * unit : hi.get(i);
        }
        // Two separate facts are passed on: whether the user made a choice at all, and what it
        // was. Without the first, a written false would look the same as silence.
        shape.sharingTest = Given(interfaceOpt) ? 1 : 0;
        shape.toInterface = interfaceOpt->BoolValue();
        // The default of 1.0 is scaled too, so a contact added without a width gets one default
        // length unit.
        shape.width = width->FloatValue() * unit;
        shape.depth = depth->FloatValue() * unit;
        AddContact(*f, cname, first, second, inter, shape);
    }
    // A contact just added is looked up again here and goes on through the settings and questions
    // below like an existing one.
    ContactBound* c = MatchContactBound(*f, *region);
    if (c == nullptr) return Fail(ti, "no contact found with name " + cname);
    if (Text(alias) != nullptr) region->AddAlias(alias->StringValue());
    if (Given(interfaceOpt)) c->SetSharing(1, interfaceOpt->BoolValue());
    // Width and depth are touched only when given; otherwise their defaults of 1.0 would overwrite
    // the stored values on every call.
    if (Given(width)) c->SetWidth(width->FloatValue() * unit);
    if (Given(depth)) c->SetDepth(depth->FloatValue() * unit);

    if (True(flux)) {
        // The real part wins when both small-signal flags are true; with neither, the steady flux
        // is read.
        const int kind = True(acreal) ? Solution::kReal : True(acimag) ? Solution::kImag : Solution::kValue;
        return Answer(ti, Format(ContactFlux(*f, *c, Text(sol), kind)));
    }
    if (Given(size)) return Answer(ti, Format(ContactSize(*f, *c)));
    if (Text(avgval) != nullptr) return Answer(ti, Format(ContactAverage(ti, *c, avgval->StringValue())));
    if (Given(getSupply)) return Answer(ti, c->GetSupEqn());
    if (Given(getMater)) return Answer(ti, c->ContactTo() != nullptr ? c->ContactTo()->pdbName() : std::string());
    if (Given(getMaters)) return Answer(ti, ContactMaterials(*c));
    // With nothing about a supply in the command, it ends here with an empty answer, so setting
    // just an alias or a width does not attach the contact to the circuit.
    if (!(Given(currentText) || Given(supply) || Given(voltage) || Given(currentKind) || Given(network)))
        return Answer(ti, "");

    ContactSupply request;
    // Network goes before current and current before voltage. A command that gives only a supply
    // text yields -1, which keeps the contact's present kind.
    request.kind = True(network) ? 2 : True(currentKind) ? 1 : True(voltage) ? 0 : -1;
    request.value = Text(supply);
    request.current = Text(currentText);
    request.acreal = Given(acreal);
    request.acimag = Given(acimag);
    // The typed name is passed on, not the region's, because the circuit node is found and created
    // under it.
    SetContactSupply(ti, *f, *c, cname, request);
    return TCL_OK;
}
