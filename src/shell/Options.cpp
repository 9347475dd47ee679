#include "shell/Options.h"

#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

const char* const cmstr = "centimeters";
const char* const umstr = "microns";
const char* const nmstr = "nanometers";

std::function<void(double)> Options::setMinGridSp;
Options simopts;

// The record is made before main runs, when no structure exists: the
// defaults set no point tolerance.
Options::Options() = default;

namespace {

// One row per length unit: name, centimetres per unit, the minimum grid
// spacing that sets the point tolerance, and the axis labels.
struct Unit {
    const char* name;
    double scale;
    double minGridSp;
    const char* depth;
    const char* lateral;
};
const Unit kCentimeters = {cmstr, 1.0, 1e-6, "Depth (cm)", "Lateral (cm)"};
const Unit kMicrons = {umstr, 1e-4, 1e-10, "Depth (#gmm)", "Lateral (#gmm)"};
const Unit kNanometers = {nmstr, 1e-7, 1e-13, "Depth (nm)", "Lateral (nm)"};

void Apply(Options& o, const Unit& u) {
    o.unitName = u.name;
    o.lengthScale = u.scale;
    o.depthLabel = u.depth;
    o.lateralLabel = u.lateral;
    o.thirdLabel = u.depth;
    if (Options::setMinGridSp) Options::setMinGridSp(u.minGridSp);
}

}  // namespace

void Options::SetCentimeters() { Apply(*this, kCentimeters); }
void Options::SetMicrons() { Apply(*this, kMicrons); }
void Options::SetNanometers() { Apply(*this, kNanometers); }

int options_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The choices belong to these lists for the duration of the command;
    // they outlive the parser, whose switches hold them.
    UserParamList verbosChoices(4);
    UserParamList unitChoices(3);
    ParamParse parse(ti, nullptr);
    UserParamList& list = parse.List();

    auto* echo = new UserParamBool("echo", 0, "echo commands", 0, list);
    auto* smooth = new UserParamBool("smooth", 0, "smooth the grid", 1, list);
    auto* adapt = new UserParamBool("adapt", 0, "adapt the grid", 1, list);
    auto* dimension = new UserParamBool("dimension", 0, "dimension the adapt and smooth parameters apply to", 1, list);

    auto* chat = new UserParamBool("chat", 0, nullptr, 1, verbosChoices);
    auto* quiet = new UserParamBool("quiet", 0, nullptr, 1, verbosChoices);
    auto* barf = new UserParamBool("barf", 0, nullptr, 1, verbosChoices);
    auto* debug = new UserParamBool("debug", 0, nullptr, 1, verbosChoices);
    new UserParamSwitch("verbos", verbosChoices, "talkative level", 0, list);

    auto* cm = new UserParamBool("cm", 0, nullptr, 1, unitChoices);
    auto* um = new UserParamBool("um", 0, nullptr, 1, unitChoices);
    auto* nm = new UserParamBool("nm", 0, nullptr, 1, unitChoices);
    new UserParamSwitch("units", unitChoices, "default length specifier", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "options");
    if (code != 0) return code;

    auto isChosen = [](const UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    // The entry that smooth and adapt set: 1 with a true `dimension`.
    int entry = isChosen(dimension) ? 1 : 0;

    if (echo->IsSpecified()) simopts.echo = echo->BoolValue();
    if (smooth->IsSpecified()) simopts.smooth[entry] = smooth->BoolValue() ? 1 : 0;
    if (adapt->IsSpecified()) simopts.adapt[entry] = adapt->BoolValue() ? 1 : 0;

    if (isChosen(quiet))
        simopts.verbosity = 0;
    else if (isChosen(chat))
        simopts.verbosity = 1;
    else if (isChosen(barf))
        simopts.verbosity = 2;
    else if (isChosen(debug))
        simopts.verbosity = 3;

    if (isChosen(cm))
        simopts.SetCentimeters();
    else if (isChosen(um))
        simopts.SetMicrons();
    else if (isChosen(nm))
        simopts.SetNanometers();

    ti.ResetResult();
    return TCL_OK;
}
