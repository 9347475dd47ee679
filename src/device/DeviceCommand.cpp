// The `device` command: manages the device controller (clear, init, store,
// restore) or runs exactly one analysis through it: noise, small-signal AC,
// transient or steady state, in this order of precedence. `clear` and
// `init` are served before anything else, so they work after a failed
// set-up too. Every failure is a Tcl error with the controller's message;
// the totals are printed after a successful analysis only. Time and
// frequency options no analysis could use are refused, naming the option,
// before anything happens.
#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "device/DevController.h"
#include "pde/RunCounters.h"
#include "pde/Solver.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

double Cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

// Puts the verbosity back however the command ends.
class VerbosityScope {
public:
    VerbosityScope() : saved_(simopts.verbosity) {}
    ~VerbosityScope() { simopts.verbosity = saved_; }
    VerbosityScope(const VerbosityScope&) = delete;
    VerbosityScope& operator=(const VerbosityScope&) = delete;

private:
    int saved_;
};

bool Given(const UserParam* p) { return p->IsSpecified() != 0; }
bool True(const UserParam* p) { return p->IsSpecified() != 0 && p->BoolValue() != 0; }

std::string Text(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

[[noreturn]] void Refuse(const std::string& option, const std::string& message) {
    throw TervanError(std::string("device: ") + message, {"TERVAN", "DEVICE", option});
}

// The time options, checked before anything changes: a step must be a
// positive finite time; a duration that is not a positive finite time
// (a transient of none takes no step: it would report a run that did not
// happen), or so short that the transient's smallest step could not
// advance the start time, is refused.
void CheckTimes(const UserParamFloat* time, const UserParamFloat* offset, const UserParamFloat* tinit,
                const UserParamFloat* userstep, const UserParamFloat* freq) {
    for (const UserParamFloat* step : {tinit, userstep}) {
        if (!Given(step)) continue;
        const double v = step->FloatValue();
        if (!(v > 0) || !std::isfinite(v))
            Refuse(step->Name(), step->Name() + " must be a positive finite time step (s), not " + Text(v));
    }
    if (Given(freq) && !std::isfinite(freq->FloatValue()))
        Refuse("freq", "freq must be a finite frequency (Hz), not " + Text(freq->FloatValue()));
    const double start = offset->FloatValue();
    if (Given(offset) && !std::isfinite(start))
        Refuse("offset", "offset must be a finite time (s), not " + Text(start));
    if (!Given(time)) return;
    const double length = time->FloatValue();
    if (!std::isfinite(length) || !(length > 0))
        Refuse("time", "time must be a positive finite duration (s), not " + Text(length));
    const double smallest = DevController::SmallestStep(length);
    if (!(smallest >= std::numeric_limits<double>::min()) || start + smallest == start)
        Refuse("time", "time=" + Text(length) + " s is too short to advance the time from " + Text(start) + " s");
}

}  // namespace

int device_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "device simulation");
    UserParamList& list = parse.List();
    auto* init = new UserParamBool("init", 0, "initial solution", 1, list);
    auto* clear = new UserParamBool("clear", 0, "clear solutions", 1, list);
    auto* silent = new UserParamBool("silent", 0, nullptr, 1, list);
    new UserParamFloat("Temperature", 300.0, "set device temperature K", 0, list);
    auto* freq = new UserParamFloat("freq", 0.0, "frequency for ac analysis", 1, list);
    auto* store = new UserParamBool("store", 0, nullptr, 1, list);
    auto* restore = new UserParamBool("restore", 0, nullptr, 1, list);
    auto* time = new UserParamFloat("time", 0.0, "length of time for transient (s)", 1, list);
    auto* tinit = new UserParamFloat("t.init", 1e-12, "initial time step for transient (s)", 1, list);
    auto* offset = new UserParamFloat("offset", 0.0, "start time for the transient (s)", 1, list);
    auto* movie = new UserParamString("movie", nullptr, "movie commands", 1, list);
    auto* diagnostic = new UserParamString("diagnostic", nullptr, "diagnostic commands", 1, list);
    auto* userstep = new UserParamFloat("userstep", HUGE_VAL, "maximum time step (s)", 1, list);
    auto* noise = new UserParamString("noise", nullptr, nullptr, 1, list);
    auto* cross = new UserParamString("cross", nullptr, nullptr, 1, list);
    parse.Clear();
    if (int code = parse.Parser(argc, argv, "device")) return code;
    CheckTimes(time, offset, tinit, userstep, freq);

    if (dc == nullptr) dc = new DevController(interp);

    if (True(init)) dc->Clear();
    if (True(clear)) {
        SimulatorSpecificClear();
        return TCL_OK;
    }
    if (True(store)) {
        dc->Store();
        return TCL_OK;
    }
    if (True(restore)) {
        dc->Restore();
        return TCL_OK;
    }

    VerbosityScope verbosity;
    if (True(silent)) simopts.verbosity = 0;
    const double t0 = Cpu();
    constexpr double kTwoPi = 6.283185307179586;
    if (Given(noise)) {
        dc->NoiseSolve(kTwoPi * freq->FloatValue(), noise->StringValue(), Given(cross) ? cross->StringValue() : nullptr);
    } else if (Given(freq)) {
        dc->ACSolve(kTwoPi * freq->FloatValue());
    } else if (Given(time)) {
        dc->Transient(time->FloatValue(), offset->FloatValue(), tinit->FloatValue(), userstep->FloatValue(),
                      Given(movie) ? movie->StringValue() : nullptr);
    } else {
        dc->SolveOrRestart(Given(diagnostic) ? diagnostic->StringValue() : nullptr);
    }
    Counters().solveTime += Cpu() - t0;
    std::ostringstream os;
    if (!True(silent)) os << "Total Device Solution Time " << Counters().solveTime << "\n";
    os << "Total Device Assembly Time " << Counters().assemblyTime << "\n";
    out::Write(os.str());
    ti.ResetResult();
    return TCL_OK;
}
