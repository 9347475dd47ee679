/*
 * Runs the clean-up behind `exit`, then leaves through Tcl_Exit: the plot window goes first, the
 * parser choices next, the structures last. One argument sets the status; otherwise the remaining
 * expressions are printed and the status is 0.
 */
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/Startup.h"
#include "fields/FieldServer.h"
#include "plot/PlotWindow.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"

int ExitStatusOf(const char* word) {
    const char* p = word;
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return 10;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long v = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Stopping past INT_MAX + 1 keeps v from overflowing yet leaves it out of range, so
        // 3000000000 gives INT_MAX and -2147483648 still passes exactly.
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int GlobalExit(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    delete plw;
    plw = nullptr;
    ClearParserChoices();
    delete fslist;
    fslist = nullptr;
    fs = nullptr;
    if (argc == 2) Tcl_Exit(ExitStatusOf(argv[1]));
    out::Write("Remaining Expressions " + std::to_string(RemainingExpressions()) + "\n");
    Tcl_Exit(0);
    return TCL_OK;
}
