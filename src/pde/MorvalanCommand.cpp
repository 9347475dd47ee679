// The `morvalan` command: sets and lists the process-wide assembly
// switches (lumped nodal quantities, quadrature-point derivatives).
#include <string>

#include "batch/SolverTypes.h"
#include "pde/PdeCommands.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

int morvalan_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "morvalan options");
    UserParamList& list = parse.List();
    auto* lumped = new UserParamBool("LumpedElements", 1, "precompute all nodal quantities", 0, list);
    auto* quad = new UserParamBool("QuadDerivatives", 1, "include the derivatives of quad point terms", 0, list);
    auto* listing = new UserParamBool("list", 0, "list all current options", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "morvalan");
    if (code != 0) return code;
    // Only the options given change anything: the defaults are the help's.
    if (lumped->IsSpecified()) MorOpt[kLumpedElements] = lumped->BoolValue() != 0 ? 1 : 0;
    if (quad->IsSpecified()) MorOpt[kQuadDerivatives] = quad->BoolValue() != 0 ? 1 : 0;
    if (listing->IsSpecified() && listing->BoolValue())
        ti.AppendResult("LumpedElements " + std::to_string(MorOpt[kLumpedElements]) + "\n");
    return TCL_OK;
}
