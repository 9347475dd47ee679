// The `integrate` command: the integral over the current structure's bulk
// meshes of the expression last chosen with `select`, in the general
// format with six significant digits (0 before any `select`).
#include <cmath>
#include <cstdio>

#include "device/DeviceCommands.h"
#include "fields/FieldServer.h"
#include "fields/FiniteValues.h"
#include "shell/Error.h"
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
    if (!std::isfinite(v))
        throw TervanError("integrate: the integral of " + SelectBuf + " is " + NonFiniteText(v) +
                              ": the expression is not finite somewhere in the structure; select one that is finite "
                              "everywhere (such as log10(Boron+1) for log10(Boron))",
                          {"TERVAN", "INTEGRATE", "FINITE"});
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    ti.ResetResult();
    ti.AppendResult(buf);
    return TCL_OK;
}
