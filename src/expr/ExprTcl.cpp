/*
 * Runs scripts and expressions in the Tcl interpreter between saving and restoring its state, so
 * that a nested evaluation leaves the caller's result and error information untouched.
 */
#include "expr/ExprTcl.h"

#include "shell/TclInterp.h"

namespace exprtcl {

void Append(TclInterp_cl& interp, const std::string& text) { interp.AppendResult(text); }

void AppendLine(TclInterp_cl& interp, const std::string& text) { interp.AppendLine(text); }

std::string Result(TclInterp_cl& interp) { return interp.Result(); }

bool Eval(TclInterp_cl& interp, const std::string& script, std::string& result) {
    Tcl_Interp* ip = interp.interp();
    Tcl_InterpState saved = Tcl_SaveInterpState(ip, TCL_OK);
    int code = Tcl_EvalEx(ip, script.c_str(), static_cast<int>(script.size()), 0);
    // Copied out before the restore, which replaces the interpreter's result.
    result = Tcl_GetStringResult(ip);
    Tcl_RestoreInterpState(ip, saved);
    return code == TCL_OK;
}

bool ExprDouble(TclInterp_cl& interp, const std::string& text, double& value, std::string& error) {
    Tcl_Interp* ip = interp.interp();
    Tcl_InterpState saved = Tcl_SaveInterpState(ip, TCL_OK);
    Tcl_Obj* obj = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
    // A new Tcl object starts with a reference count of 0; holding it keeps it alive until the
    // evaluation is over.
    Tcl_IncrRefCount(obj);
    int code = Tcl_ExprDoubleObj(ip, obj, &value);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) error = Tcl_GetStringResult(ip);
    Tcl_RestoreInterpState(ip, saved);
    return code == TCL_OK;
}

}  // namespace exprtcl
