// The `diffstep` command: one anneal of a given duration on the current
// structure. All solved variables advance by TR-BDF2 steps whose size
// follows the error estimate; a failed step is restored and retried with a
// quarter of the step. The movie text, a Tcl script, runs after every
// accepted step, with the structure held (it cannot delete, replace or
// switch away from it, nor run another diffstep).
//
// An oxidizing ambient grows native layers first; a "Velocity" variable
// moves the grid, `smooth` spreads its motion over the meshes that ask for
// it, `adapt` adapts the grid to the solution error before each step.
//
// Refusals before anything changes: a `time` or `offset` that is not
// finite, a duration the start time swallows (`time` of 0 or below still
// skips the step), unequal velocities at a point shared by regions, and a
// velocity or `smooth` beside a tensor-product region. A step cut back below 1e-12 of the anneal
// time (or 1e-15 s) ends the command with a Tcl error naming the time
// reached; the fields keep the values of the last accepted step.
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "adapt/Adaptation.h"
#include "doping/DiffController.h"
#include "doping/DopingCommands.h"
#include "batch/Solution.h"
#include "fields/FieldServer.h"
#include "fields/FiniteValues.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"
#include "structure/StructureFile.h"

namespace {

// The step most recently proposed by the error control, over the run.
double priorstep = 0.0;

UserParamSwitch* Switch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    return new UserParamSwitch(name, bag, help, 0, parse.List());
}

bool True(const UserParam* p) { return p->IsSpecified() != 0 && p->BoolValue() != 0; }

}  // namespace

double DiffstepPriorStep() { return priorstep; }

int diffstep_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "diffstep - not normally called directly by users");
    UserParamList& list = parse.List();
    auto* time = new UserParamFloat("time", 0.0, nullptr, 0, list);
    auto* init = new UserParamFloat("init", 0.001, "initial time step in seconds", 0, list);
    auto* offset = new UserParamFloat("offset", 0.0, "beginning time", 0, list);
    auto* userstep = new UserParamFloat("userstep", std::numeric_limits<double>::infinity(), "maximum time step", 0, list);
    auto* cont = new UserParamBool("continue", 0, "continue with last time step", 0, list);
    auto* smooth = new UserParamBool("smooth", 0, "smooth the grid during adaption", 0, list);
    auto* adapt = new UserParamBool("adapt", 0, "adapth the grid during diffusion", 0, list);
    auto* damp = new UserParamBool("damp.trbdf", 0, nullptr, 0, list);
    auto* thin = new UserParamBool("thin", 0, nullptr, 0, list);
    auto* reload = new UserParamBool("reload", 0, nullptr, 0, list);
    auto* movie = new UserParamString("movie", nullptr, nullptr, 0, list);
    auto* pressure = new UserParamFloat("pressure", 1.0, nullptr, 0, list);
    UserParamList ambients(2);
    auto* dry = new UserParamBool("dryO2", 0, nullptr, 0, ambients);
    auto* wet = new UserParamBool("wetO2", 0, nullptr, 0, ambients);
    Switch(parse, ambients, "type", nullptr);
    auto* method = new UserParamInt("method", 0, nullptr, 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Diffuse");
    if (code != 0) return code;

    const int ambient = True(wet) ? kWetO2 : True(dry) ? kDryO2 : kInert;
    const double start = offset->FloatValue();
    const double hmax = userstep->FloatValue();
    if (!AnnealSpanToRun(start, time->FloatValue(), hmax)) return TCL_OK;
    FieldServer& f = BuiltStructure("diffstep");
    // An anneal moves and adapts the grid: never under another command
    // that keeps pointers into the structure.
    StructureHold::Refuse(&f, "diffstep");
    StructureHold hold(&f, f.name(), "diffstep");
    // Settings that cannot drive the adaptation are refused before any step.
    if (True(adapt)) CheckAdaptSettings(&ti, f, "diffstep");
    // The anneal's adaptation of tetrahedral grids does not settle: a
    // profile that varies in depth alone draws ever more nodes, step after
    // step. Refused before anything changes, rather than run without end.
    if (True(adapt) && f.dimension() == 3)
        throw TervanError("diffstep: adapt is not supported on three-dimensional structures; anneal without adapt "
                              "(vesk_grid regrid refines a grid before the anneal)",
                          {"TERVAN", "DIFFSTEP", "ADAPT"});
    CheckMotion(f, True(smooth));

    // An anneal that fails before it accepts a step leaves the structure
    // as it found it: a native layer that fails part way leaves some of its
    // cells, and the controller adds the fields of its stored levels and
    // grows native layers before the first step. The structure as it is
    // now is kept to be put back.
    // A value that is not finite would make every step fail (or pass
    // unnoticed where nothing solves it): refused before anything changes.
    std::string bad = FirstNonFinite(f);
    for (Solution* s : Solutions(f))
        if (bad.empty() && !s->variable().dim() && s->valueField != nullptr) bad = FirstNonFinite(f, *s->valueField);
    if (!bad.empty())
        throw TervanError("diffstep: refused, " + bad + "; the structure is left as it was: set the field again "
                              "with finite values before the anneal",
                          {"TERVAN", "DIFFSTEP", "FINITE"});
    std::string before = StructureText(f, kExactDigits);
    auto controller = std::make_unique<DiffController>(interp, f);
    if (controller->setupStatus() != 0) return TCL_ERROR;
    // Puts the structure back as it was found, once the controller, which
    // points into it, is gone.
    auto putBack = [&](const std::string& why, std::vector<std::string> code) {
        controller.reset();
        PutBack(f, AdaptFailed(why, std::move(before), std::move(code)));
    };
    SetDiffControl(*controller, pressure->FloatValue(), ambient, True(thin), True(reload), True(adapt), True(smooth),
                   method->IntValue());
    try {
        controller->MakeNative();
    } catch (const std::exception& e) {
        const std::string why = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "out of memory" : e.what();
        putBack(why, {"TERVAN", "DIFFSTEP", "NATIVE"});
        throw TervanError("diffstep: the native layer for the oxidizing ambient could not be grown (" + why +
                              "); the structure is left as it was",
                          {"TERVAN", "DIFFSTEP", "NATIVE"});
    }
    if (True(damp)) controller->SetDamp(1);

    AnnealSpan span{start, time->FloatValue(), True(cont) ? priorstep : 0.0, hmax, True(adapt), True(smooth), method->IntValue()};
    if (init->IsSpecified()) span.firstStep = init->FloatValue();
    if (!(span.firstStep > 0)) span.firstStep = 0.001;
    AnnealHooks hooks;
    hooks.proposed = [](double step) { priorstep = step; };
    const std::string movieText = movie->IsSpecified() && movie->StringValue() != nullptr ? movie->StringValue() : "";
    if (!movieText.empty())
        hooks.afterStep = [&](double, double) {
            Tcl_Obj* script = Tcl_NewStringObj(movieText.data(), static_cast<int>(movieText.size()));
            Tcl_IncrRefCount(script);
            const int mc = Tcl_EvalObjEx(interp, script, TCL_EVAL_GLOBAL);
            Tcl_DecrRefCount(script);
            return mc != TCL_ERROR;
        };
    AnnealEnd end;
    try {
        end = controller->Anneal(span, hooks);
    } catch (const AdaptFailed& failed) {
        // The structure goes back as it was before the adaptation, once the
        // controller, which points into it, is gone.
        controller.reset();
        PutBack(f, failed);
        throw TervanError(std::string("diffstep: the grid adaptation failed (") + failed.what() +
                              "); the structure is put back as it was before the adaptation, with the values of "
                              "the last accepted step",
                          {"TERVAN", "DIFFSTEP", "ADAPT"});
    } catch (const TervanError& e) {
        if (controller->acceptedSteps() > 0) throw;
        const std::string left = "the structure is left as it was";
        const std::string what = e.what();
        putBack(what, e.Code());
        throw TervanError(what.find(left) == std::string::npos ? what + "; " + left : what, e.Code());
    }
    if (end.status != 0 && controller->acceptedSteps() == 0) {
        putBack(end.message, {"TERVAN", "DIFFSTEP", "STEP"});
        if (end.status == DiffController::kSetupFailed) {
            ti.AppendResult("\n(no step was accepted; the structure is left as it was)");
            return TCL_ERROR;
        }
    }
    controller.reset();
    switch (end.status) {
    case DiffController::kSetupFailed: return TCL_ERROR;
    case DiffController::kHookFailed: Tcl_AddErrorInfo(interp, "\n    (movie text of diffstep)"); return TCL_ERROR;
    case DiffController::kCutBack:
        ti.ResetResult();
        ti.AppendResult(end.message);
        ti.SetErrorCode({"TERVAN", "DIFFSTEP", "STEP"});
        return TCL_ERROR;
    default: ti.ResetResult(); return TCL_OK;
    }
}
