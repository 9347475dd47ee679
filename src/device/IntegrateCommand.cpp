// The `integrate` command: the integral over the current structure's bulk
// meshes of the expression last chosen with `select`, in the general
// format with six significant digits (0 before any `select`).
#include <cstdio>

#include "device/DeviceCommands.h"
#include "fields/FieldServer.h"
#include "pde/Integration.h"
#include "pde/PlotVariable.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

int integrate_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "integrate the selected expression over the structure");
    int code = parse.Parser(argc, argv, "integrate");
    if (code != 0) return code;
    const double v = fs == nullptr ? 0.0 : DomainIntegration(ti, *fs, SelectBuf);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    ti.ResetResult();
    ti.AppendResult(buf);
    return TCL_OK;
}
