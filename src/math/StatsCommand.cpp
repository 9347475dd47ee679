// The `stats` command and the reading of its list.
#include <string>

#include "math/MathCommands.h"
#include "math/Stats.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

// Splits the text as a Tcl list and converts each element in order. A malformed list and an empty
// one both end in BadList, while an element that is not a number gets a TervanError naming it.
std::vector<double> TclListToVectorDouble(const char* text, Tcl_Interp*) {
    // Read with no interpreter, so that a failure leaves no message behind.
    int count = 0;
    const char** elements = nullptr;
    if (Tcl_SplitList(nullptr, text, &count, &elements) != TCL_OK) throw BadList();
    std::vector<double> values;
    values.reserve(static_cast<size_t>(count));
    std::string bad;
    // Stops at the first element that fails to convert, so the message names that one.
    for (int i = 0; i < count && bad.empty(); ++i) {
        double v;
        if (Tcl_GetDouble(nullptr, elements[i], &v) != TCL_OK) bad = elements[i];
        else values.push_back(v);
    }
    // The array and its strings share one block, so a single free releases both. It must come
    // before the throws below, and bad is a copy because elements[i] dies here.
    Tcl_Free(reinterpret_cast<char*>(elements));
    if (!bad.empty())
        throw TervanError("Error parsing list: \"" + bad + "\" is not a number", {"TERVAN", "STATS", "list"});
    if (values.empty()) throw BadList();
    return values;
}

int stats_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    // The command's own words are never echoed; the flag is restored on
    // every way out.
    struct EchoOff {
        // Initialised before the constructor's body runs, so it holds the flag's value from before
        // it is set to 0.
        int saved = simopts.echo;
        EchoOff() { simopts.echo = 0; }
        ~EchoOff() { simopts.echo = saved; }
    } echoOff;

    TclInterp_cl ti(interp);
    ParamParse parse(ti, "summary statistics of a list of numbers");
    UserParam* list = new UserParamString("list", nullptr, "list of double values", 0, parse.List());
    parse.Clear();
    int code = parse.Parser(argc, argv, "stats");
    if (code != 0) return code;
    if (!list->IsSpecified() || list->StringValue() == nullptr) {
        ti.AppendResult("\nlist required\n");
        return TCL_ERROR;
    }
    std::vector<double> values;
    try {
        values = TclListToVectorDouble(list->StringValue(), interp);
    } catch (const BadList& e) {
        ti.AppendResult(e.what());
        return TCL_ERROR;
    }
    // Clears the result first, so that it holds the dictionary text alone.
    ti.ResetResult();
    ti.AppendResult(StatsDictFromVectorDouble(values));
    return TCL_OK;
}
