// The anneal commands `diffuse`, `furnace`, `rta` and `flash`: each turns a
// thermal step given by temperature and time into a definition of the
// solution variable Temp and one or more `diffstep` calls (for `flash`, a
// short sequence of `sel`, `term`, `interpolate` and `diffuse` calls). They
// do no numerical work themselves.
//
// Every composed command runs as a list of words (Tcl_EvalObjv), so a movie
// text or any other word of the user reaches the called command as one
// word and is never parsed as script text. A number placed in a composed
// command is written as " %e " writes it; where the blanks would have been
// dropped by Tcl's word splitting they are dropped here too, and a braced
// word keeps them. Each command holds its structure from its checks to its
// last phase; its own calls run as part of it, anything else is refused.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "doping/DiffController.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

int diffuse_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int furnace_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int rta_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int flash_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

namespace {

using Words = std::vector<std::string>;

// The number as "%e" writes it.
std::string E(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%e", v);
    return buf;
}

// The number as " %e " writes it, blanks kept (inside a braced word).
std::string Padded(double v) { return " " + E(v) + " "; }

bool True(const UserParam* p) { return p->IsSpecified() != 0 && p->BoolValue() != 0; }

// The movie text given, or empty.
std::string MovieText(const UserParam* movie) {
    return movie->IsSpecified() && movie->StringValue() != nullptr ? movie->StringValue() : "";
}

// The ambient switch "type" of diffuse and furnace: dryO2 or wetO2.
class Ambients {
public:
    explicit Ambients(ParamParse& parse) : choices_(2) {
        dry_ = new UserParamBool("dryO2", 0, nullptr, 0, choices_);
        wet_ = new UserParamBool("wetO2", 0, nullptr, 0, choices_);
        UserParamBag bag;
        for (UserParam* p : choices_) bag.append(p);
        new UserParamSwitch("type", bag, nullptr, 0, parse.List());
    }
    // Appends "dry" or "wet" (the diffstep option prefixes) when given.
    void AppendTo(std::vector<std::string>& words) const {
        if (True(dry_)) words.push_back("dry");
        if (True(wet_)) words.push_back("wet");
    }

private:
    UserParamList choices_;
    UserParam* dry_;
    UserParam* wet_;
};

// "solution name=Temp add solve const val = <value>".
Words TempWords(const std::string& value) {
    return {"solution", "name=Temp", "add", "solve", "const", "val", "=", value};
}

// The value "(<a> +Time* <b> )" of a temperature ramping from a at b per
// second, as the braced word of the solution command.
std::string Ramp(double start, double rate) { return "(" + Padded(start) + "+Time*" + Padded(rate) + ")"; }

int Refuse(TclInterp_cl& ti, const char* command, const std::string& message, const char* option) {
    ti.ResetResult();
    ti.AppendResult(message);
    ti.SetErrorCode({"TERVAN", "ANNEAL", command, option});
    return TCL_ERROR;
}

// The lowest temperature an anneal may start at or reach, in C: absolute
// zero, where the models' Arrhenius terms stop being numbers.
constexpr double kAbsoluteZero = -273.15;

// TCL_ERROR naming the temperature when t (C) is not above absolute zero;
// `when` says where in the step the anneal has it.
int RefuseCold(TclInterp_cl& ti, const char* command, double t, const std::string& when, const char* option) {
    return Refuse(ti, command,
                  std::string(command) + ": the temperature " + when + " is " + E(t) +
                      " C, at or below absolute zero (-273.15 C)",
                  option);
}

// A rate or a duration that must be a positive finite number.
bool Positive(double v) { return v > 0 && std::isfinite(v); }

// Saves how the variable Temp is defined and solved, and puts it back when
// destroyed: `flash` makes the heat equation Temp's silicon entry, and later
// anneals must find Temp as it was (a variable made by flash is left
// unsolved, with its per-region entries following the default).
class TempDefinition {
public:
    TempDefinition() {
        SolutionID* s = MatchSolutionID("Temp");
        existed_ = s != nullptr;
        if (s == nullptr) return;
        mode_ = s->solveMode();
        hasList_ = s->hasPresentList();
        list_ = s->presentList();
        def_ = Saved(s->defaultEqn());
        for (const EqnComplex& e : s->regionEqns()) regions_.push_back(Saved(e));
    }
    ~TempDefinition() {
        SolutionID* s = MatchSolutionID("Temp");
        if (s == nullptr) return;
        if (!existed_) {
            s->SetSolveMode(SolutionID::kNeverSolved);
            for (EqnComplex& e : s->regionEqns()) Follow(*s, e);
            s->ClearEquations();
            return;
        }
        if (hasList_)
            s->SetSolveIfPresent(list_);
        else
            s->SetSolveMode(mode_);
        Put(s->defaultEqn(), def_);
        size_t k = 0;
        for (EqnComplex& e : s->regionEqns()) {
            if (k < regions_.size())
                Put(e, regions_[k]);
            else
                Follow(*s, e);
            ++k;
        }
        s->ClearEquations();
    }
    TempDefinition(const TempDefinition&) = delete;
    TempDefinition& operator=(const TempDefinition&) = delete;

private:
    struct Entry {
        EqnComplex::EqnType kind;
        bool hasText;
        std::string text;
        bool follows;
    };
    static Entry Saved(const EqnComplex& e) { return {e.kind, e.hasText(), e.text(), e.followsDefault}; }
    static void Put(EqnComplex& e, const Entry& saved) {
        e.kind = saved.kind;
        e.SetText(saved.hasText ? saved.text.c_str() : nullptr);
        e.followsDefault = saved.follows;
    }
    static void Follow(SolutionID& s, EqnComplex& e) {
        e.kind = s.defaultEqn().kind;
        e.SetText(s.defaultEqn().hasText() ? s.defaultEqn().text().c_str() : nullptr);
        e.followsDefault = true;
    }

    bool existed_ = false;
    int mode_ = SolutionID::kNeverSolved;
    bool hasList_ = false;
    std::string list_;
    Entry def_{};
    std::vector<Entry> regions_;
};

// The current structure, refused (before Temp is touched) while another
// command run holds it: the diffstep calls to come would be refused too.
FieldServer& AnnealStructure(const std::string& command) {
    FieldServer& f = BuiltStructure(command);
    StructureHold::Refuse(&f, command);
    return f;
}

// Runs one command the anneal is composed of, as part of the anneal's own
// run (see StructureHold::Composed).
int Call(TclInterp_cl& ti, const Words& words) {
    StructureHold::Composed mark(words.front());
    return ti.EvalObjv(words);
}

// flash reads the temperature that sets its cooling time in silicon at
// x = 375 (the depth of a wafer's back, in the length unit) of a 1D
// column; a structure without it is refused before the first phase.
void CheckCoolingDepth(const FieldServer& f) {
    const double depth = 375.0;
    const std::string unit = simopts.unitName;
    const std::string what = "flash: the cooling time is read from the temperature in silicon at x = 375 " + unit;
    if (f.dimension() != 1)
        throw TervanError(what + " of a one-dimensional column; this structure is " +
                              std::to_string(f.dimension()) + "D: anneal it with rta or diffuse, or build a 1D "
                              "silicon column from x = 0 to at least 375 " + unit,
                          {"TERVAN", "ANNEAL", "flash", "depth"});
    const Location p(depth * simopts.lengthScale, 0, 0);
    OctTree& tree = const_cast<FieldServer&>(f).GetOctTree();
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr && FieldServer::RegionOf(*m).pdbName() == "Silicon" && tree.GetElementAt(p, m) != nullptr)
            return;
    throw TervanError(what + ", which this structure does not hold in silicon: build the silicon column from the "
                          "surface to at least x = 375 " + unit + " (a wafer's thickness; the lines may be coarse "
                          "below the surface)",
                      {"TERVAN", "ANNEAL", "flash", "depth"});
}

}  // namespace

int diffuse_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "diffuse");
    UserParamList& list = parse.List();
    auto* temperature = new UserParamFloat("temperature", 0.0, nullptr, 0, list);
    auto* ramprate = new UserParamFloat("ramprate", 0.0, nullptr, 0, list);
    auto* time = new UserParamFloat("time", 0.0, nullptr, 0, list);
    auto* pressure = new UserParamFloat("pressure", 1.0, nullptr, 0, list);
    auto* init = new UserParamFloat("init", 0.001, nullptr, 0, list);
    auto* offset = new UserParamFloat("offset", 0.0, nullptr, 0, list);
    auto* userstep = new UserParamFloat("userstep", std::numeric_limits<double>::infinity(), nullptr, 0, list);
    new UserParamFloat("delT", 3.0, nullptr, 0, list);
    auto* damp = new UserParamBool("damp.trbdf", 0, nullptr, 0, list);
    new UserParamBool("dash.init", 1, nullptr, 0, list);
    new UserParamBool("makeact", 0, nullptr, 0, list);
    new UserParamBool("outputterms", 0, nullptr, 0, list);
    auto* smooth = new UserParamBool("smooth", 0, nullptr, 0, list);
    auto* adapt = new UserParamBool("adapt", 0, nullptr, 0, list);
    auto* thin = new UserParamBool("thin", 0, nullptr, 0, list);
    new UserParamBool("adptStr", 0, nullptr, 0, list);
    auto* reload = new UserParamBool("reload", 0, nullptr, 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    const Ambients ambient(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Diffuse");
    if (code != 0) return code;

    // Held from the first setting read (user code) to the last phase; the
    // anneal's own calls run as part of it.
    FieldServer& f = AnnealStructure("diffuse");
    StructureHold hold(&f, f.name(), "diffuse");
    DiffNewtonTempStep(interp);
    if (!(time->FloatValue() >= 1e-25)) {
        out::Write(" a zero diffusion time was specified skipping step \n");
        return TCL_OK;
    }
    if (temperature->FloatValue() < 0) {
        out::Write(" Temperature specified is less than 100C.  Skipping diffusion step...\n");
        return TCL_OK;
    }
    // The ramp is linear: its lowest point is the start or the end.
    const double endTemp = temperature->FloatValue() + ramprate->FloatValue() * time->FloatValue() * 60;
    if (!(temperature->FloatValue() > kAbsoluteZero))
        return RefuseCold(ti, "diffuse", temperature->FloatValue(), "at the start", "temperature");
    if (!(endTemp > kAbsoluteZero)) return RefuseCold(ti, "diffuse", endTemp, "at the end of the ramp", "ramprate");
    Words step = {"diffstep"};
    if (pressure->IsSpecified()) step.insert(step.end(), {"pressure=", E(pressure->FloatValue())});
    if (True(thin)) step.push_back("thin");
    if (True(reload)) step.push_back("reload");
    if (True(adapt)) step.push_back("adapt");
    if (True(smooth)) step.push_back("smooth");
    if (movie->IsSpecified()) step.insert(step.end(), {"movie", "=", " " + MovieText(movie) + " "});
    if (True(damp)) step.push_back("damp.trbdf");
    if (init->IsSpecified()) step.insert(step.end(), {"init=", E(init->FloatValue())});
    if (userstep->IsSpecified()) step.insert(step.end(), {"user=", E(userstep->FloatValue())});

    code = Call(ti, TempWords(Ramp(temperature->FloatValue(), ramprate->FloatValue())));
    if (code != TCL_OK) return code;
    ambient.AppendTo(step);
    step.insert(step.end(), {"time=", E(time->FloatValue() * 60), "off=", E(offset->FloatValue())});
    return Call(ti, step);
}

int furnace_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "furnace");
    UserParamList& list = parse.List();
    auto* temperature = new UserParamFloat("temperature", 0.0, "temperature in C", 0, list);
    auto* time = new UserParamFloat("time", 0.0, "time in minutes", 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    const Ambients ambient(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Furnace Anneal");
    if (code != 0) return code;
    // Held from the first setting read (user code) to the last phase; the
    // anneal's own calls run as part of it.
    FieldServer& f = AnnealStructure("furnace");
    StructureHold hold(&f, f.name(), "furnace");
    DiffNewtonTempStep(interp);
    if (!(temperature->FloatValue() > kAbsoluteZero))
        return RefuseCold(ti, "furnace", temperature->FloatValue(), "of the furnace", "temperature");

    code = Call(ti, TempWords(E(temperature->FloatValue())));
    if (code != TCL_OK) return code;
    Words step = {"diffstep"};
    ambient.AppendTo(step);
    step.insert(step.end(), {"time", "=", E(time->FloatValue() * 60)});
    const std::string text = MovieText(movie);
    if (!text.empty()) step.insert(step.end(), {"movie", "=", " " + text + " "});
    return Call(ti, step);
}

int rta_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "rta");
    UserParamList& list = parse.List();
    auto* dwellTemp = new UserParamFloat("dwell.temp", 1050.0, "dwell temperature in C", 0, list);
    auto* dwellTime = new UserParamFloat("dwell.time", 0.0, "dwell time in s", 0, list);
    auto* startTemp = new UserParamFloat("start.temp", 100.0, "start temperature in C", 0, list);
    auto* ramp = new UserParamFloat("ramp", 100.0, "ramp rate in C/s", 0, list);
    auto* cool = new UserParamFloat("cool", 50.0, "cooling rate in C/s", 0, list);
    auto* init = new UserParamFloat("init", 0.001, nullptr, 0, list);
    auto* userstep = new UserParamFloat("userstep", std::numeric_limits<double>::infinity(), nullptr, 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    auto* dry = new UserParamBool("dryO2", 0, nullptr, 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "rta");
    if (code != 0) return code;

    // Held from the first setting read (user code) to the last phase; the
    // anneal's own calls run as part of it.
    FieldServer& f = AnnealStructure("rta");
    StructureHold hold(&f, f.name(), "rta");
    DiffNewtonTempStep(interp);
    const double Ts = startTemp->FloatValue(), Td = dwellTemp->FloatValue();
    if (Ts > Td) return Refuse(ti, "rta", "dwell temp has to be greater than start temp", "start.temp");
    // The ramp starts and the cooling ends at the start temperature.
    if (!(Ts > kAbsoluteZero)) return RefuseCold(ti, "rta", Ts, "at the start", "start.temp");
    // A rate that is not positive gives phases of infinite or negative
    // length: refused before Temp is touched.
    if (!Positive(ramp->FloatValue()))
        return Refuse(ti, "rta", "rta: ramp must be a positive rate (C/s), not " + E(ramp->FloatValue()), "ramp");
    if (!Positive(cool->FloatValue()))
        return Refuse(ti, "rta", "rta: cool must be a positive rate (C/s), not " + E(cool->FloatValue()), "cool");

    const double t1 = (Td - Ts) / ramp->FloatValue();
    Words common = {"diffstep"};
    if (True(dry)) common.push_back("dry");
    if (userstep->IsSpecified()) common.insert(common.end(), {"user", "=", Padded(userstep->FloatValue())});
    if (movie->IsSpecified()) common.insert(common.end(), {"movie", "=", " " + MovieText(movie) + " "});
    auto with = [&](Words tail) {
        Words w = common;
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    };

    code = Call(ti, TempWords(Ramp(Ts, ramp->FloatValue())));
    if (code != TCL_OK) return code;
    Words heat = with({"time", "=", E(t1)});
    if (init->IsSpecified()) heat.insert(heat.end(), {"init", "=", Padded(init->FloatValue())});
    code = Call(ti, heat);
    if (code != TCL_OK) return code;

    code = Call(ti, TempWords(E(Td)));
    if (code != TCL_OK) return code;
    code = Call(ti, with({"cont", "time", "=", E(dwellTime->FloatValue()), "offset=", E(t1)}));
    if (code != TCL_OK) return code;

    const double t2 = t1 + dwellTime->FloatValue();
    code = Call(ti, TempWords("(" + Padded(Td) + "-(Time-" + Padded(t2) + ")*" + Padded(cool->FloatValue()) + ")"));
    if (code != TCL_OK) return code;
    return Call(ti, with({"cont", "cont", "time", "=", E((Td - Ts) / cool->FloatValue()), "offset=", E(t2)}));
}

int flash_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "flash");
    UserParamList& list = parse.List();
    auto* dwellTemp = new UserParamFloat("dwell.temp", 600.0, "dwell temperature in C", 0, list);
    auto* dwellTime = new UserParamFloat("dwell.time", 0.0, "dwell time in s", 0, list);
    auto* startTemp = new UserParamFloat("start.temp", 25.0, "start temperature in C", 0, list);
    auto* ramp = new UserParamFloat("ramp", 100.0, "ramp rate in C/s", 0, list);
    auto* cool = new UserParamFloat("cool", 50.0, "cooling rate in C/s", 0, list);
    auto* pulse = new UserParamFloat("pulse", 0.001, "flash pulse duration (FWHM) in s", 0, list);
    auto* fluence = new UserParamFloat("fluence", 25.0, "flash fluence in J/cm^2", 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    new UserParamBool("dryO2", 0, nullptr, 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "flash");
    if (code != 0) return code;

    FieldServer& f = AnnealStructure("flash");
    const double Ts = startTemp->FloatValue(), Td = dwellTemp->FloatValue();
    const double rate = ramp->FloatValue(), down = cool->FloatValue(), width = pulse->FloatValue();
    if (Ts > Td) return Refuse(ti, "flash", "dwell temp has to be greater than start temp", "start.temp");
    // The furnace starts and the cooling ends at the start temperature.
    if (!(Ts > kAbsoluteZero)) return RefuseCold(ti, "flash", Ts, "at the start", "start.temp");
    if (!Positive(rate)) return Refuse(ti, "flash", "flash: ramp must be a positive rate (C/s), not " + E(rate), "ramp");
    if (!Positive(down)) return Refuse(ti, "flash", "flash: cool must be a positive rate (C/s), not " + E(down), "cool");
    if (!Positive(width))
        return Refuse(ti, "flash", "flash: pulse must be a positive duration (s), not " + E(width), "pulse");
    // Held for the whole run, from the first setting read: user code (a
    // trace, a parameter-database procedure) must not replace or clear the
    // structure between its phases.
    StructureHold hold(&f, f.name(), "flash");
    DiffNewtonTempStep(interp);
    CheckCoolingDepth(f);

    const double t1 = (Td - Ts) / rate;
    const double t2 = t1 + dwellTime->FloatValue();
    const double tp = 0.01 + 5 * width;
    const std::string M = MovieText(movie);
    // Whatever happens below, later anneals find Temp as it was.
    TempDefinition keep;

    // The heat equation of silicon becomes Temp's entry there, with its
    // sources "ramp" (the furnace rate), "FI" (the pulse in time) and "FPD"
    // (its absorbed power density); the outcome of these is ignored.
    Call(ti, {"temp_ramp", "name", "=", "flash", "clear"});
    const double u = t2 + 2.0 * width;
    const double s = width / std::sqrt(8 * std::log(2.0));
    const double R = 0.335, a = 3.124e3;
    const std::string FI = Padded(fluence->FloatValue()) + "*(1/(2*3.14*" + Padded(s) + "^2)^0.5)*exp(-((Time-" +
                           Padded(u) + ")^2/(2*" + Padded(s) + "^2)))";
    const std::string FPD = "FI * (1 -" + Padded(R) + ") * " + Padded(a) + "* exp(-" + Padded(a) + "* x * 1.0e-4)";
    // The terms carry their numbers; no Tcl variable of the user's is set.
    for (const Words& w : std::vector<Words>{{"term", "name=FI", "add", "silicon", "eqn=" + FI},
                                             {"term", "name=FPD", "add", "silicon", "eqn=" + FPD}})
        Call(ti, w);
    ti.ResetResult();

    const std::vector<Words> phases = {
        {"sel", "z=" + E(Ts), "name=Temp"},
        {"term", "name=ramp", "add", "silicon", "eqn=" + E(rate)},
        {"diffuse", "time=" + E(t1 / 60), "init=1.0e-3", "movie", "=", M},
        {"term", "name=ramp", "add", "silicon", "eqn=0"},
        {"diffuse", "time=" + E(dwellTime->FloatValue() / 60), "init=1.0e-3", "offset=" + E(t1), "movie", "=", M},
        {"diffuse", "time=" + E(tp / 60), "init=1.0e-7", "offset=" + E(t2), "userstep=1.0e-4", "movie", "=", M},
        {"sel", "z=Temp"},
    };
    for (const Words& w : phases) {
        code = Call(ti, w);
        if (code != TCL_OK) return code;
    }
    code = Call(ti, {"interpolate", "silicon", "x=375.0"});
    if (code != TCL_OK) return code;
    double endTemp = 0;
    const std::string answer = ti.Result();
    if (Tcl_GetDouble(nullptr, answer.c_str(), &endTemp) != TCL_OK)
        return Refuse(ti, "flash",
                      "flash: the temperature at x=375 in silicon is not a number: \"" + answer + "\"", "interpolate");
    code = Call(ti, {"term", "name=ramp", "add", "silicon", "eqn=-" + E(down)});
    if (code != TCL_OK) return code;
    char coolTime[64];
    std::snprintf(coolTime, sizeof coolTime, "%.17g", (endTemp - Ts) / (down * 60.0));
    return Call(ti, {"diffuse", std::string("time=") + coolTime, "init=1.0e-3", "offset=" + E(t2 + tp), "movie",
                        "=", M});
}
