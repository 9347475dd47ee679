// `pod`: modes of training solutions, or straight-line fits of their mode
// coefficients against a bias (Pod.h).
#include <cstdio>
#include <string>
#include <vector>

#include <tcl.h>

#include "device/Pod.h"
#include "fields/BaseData.h"
#include "fields/FieldServer.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

namespace {

// The elements of a Tcl list; a malformed list is refused.
std::vector<std::string> SplitList(const char* option, const char* text) {
    // Tcl returns the pointers and the strings in one block, so the elements are copied out before
    // the single Tcl_Free. Without an interpreter Tcl leaves no message, and the thrown error
    // supplies it.
    int count = 0;
    const char** items = nullptr;
    if (Tcl_SplitList(nullptr, text, &count, &items) != TCL_OK)
        throw TervanError(std::string("pod: ") + option + " is not a well-formed list", {"TERVAN", "POD", option});
    std::vector<std::string> out(items, items + count);
    Tcl_Free(reinterpret_cast<char*>(items));
    return out;
}

}  // namespace

// The options given choose the work: data with both modes and bias runs the fit, and data without
// that pair computes modes, even if one of the two was given.
int pod_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "pod");
    UserParamList& list = parse.List();
    auto* data = new UserParamString("data", nullptr, "tcl list of training data", 0, list);
    auto* bias = new UserParamString("bias", nullptr, "tcl list of bias points to fit", 0, list);
    auto* modeName = new UserParamString("mode_name", "Mode", "Base name to use for the mode names", 0, list);
    auto* modes = new UserParamString("modes", nullptr, "tcl list of modes to use to compute solution", 0, list);
    auto* cutoff = new UserParamFloat("cutoff", 1e-8, "error cutoff for pod modes", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "pod");
    if (code != 0) return code;
    const bool haveData = data->IsSpecified() && data->StringValue() != nullptr;
    const bool haveFit = modes->IsSpecified() && bias->IsSpecified() && modes->StringValue() != nullptr &&
                         bias->StringValue() != nullptr;
    // Neither branch can run without training data. A complete fit request gets its own error,
    // anything else the general message.
    if (!haveData) {
        if (haveFit) throw TervanError("pod: a fit needs the training data (data)", {"TERVAN", "POD"});
        ti.AppendResult("Error, did nothing. Need data to compute or modes to solve");
        return TCL_ERROR;
    }
    if (fs == nullptr) throw TervanError("pod: no structure", {"TERVAN", "POD"});
    std::vector<std::string> d = SplitList("data", data->StringValue());
    if (haveFit) {
        // PodFit finds fields by name and evaluates no text, so this path returns before the
        // structure hold is taken. The options mode_name and cutoff have no effect here.
        std::vector<double> lines = PodFit(*fs, SplitList("modes", modes->StringValue()), d,
                                           SplitList("bias", bias->StringValue()));
        ti.ResetResult();
        // Values go out one per line, intercept then slope for each mode, with six significant
        // digits.
        for (double v : lines) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%g\n", v);
            ti.AppendResult(buf);
        }
        return TCL_OK;
    }
    // The training texts' Tcl parts run while the structure is in use.
    StructureHold hold(fs, fs->name(), "pod");
    // An empty base is possible and leaves bare numbers as names. The check below uses the highest
    // number that can occur: twelve training solutions with the base Mode test "Mode12", so a name
    // refused there stops the command before any integration.
    const std::string base = modeName->StringValue() != nullptr ? modeName->StringValue() : "";
    // The modes are named base1, base2 ... up to one per training solution.
    CheckFieldName(base + std::to_string(d.size()), "pod mode_name");
    // The hold above lasts until the function returns, and so covers the evaluation of the
    // training texts and the making of the mode fields.
    std::vector<std::string> names = PodModes(ti, *fs, d, base, cutoff->FloatValue());
    ti.ResetResult();
    for (const std::string& n : names) ti.AppendResult(n + " ");
    return TCL_OK;
}
