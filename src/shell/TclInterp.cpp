/*
 * Wraps a Tcl interpreter for setting variables, calling commands and recording error codes from
 * C++ strings.
 */
#include "shell/TclInterp.h"

#include <cstdio>

TclInterp_cl::TclInterp_cl(Tcl_Interp* interp, int owns) : interp_(interp), owns_(owns) {}

TclInterp_cl::~TclInterp_cl() {
    if (owns_) Tcl_DeleteInterp(interp_);
}

const char* TclInterp_cl::SetVar(const char* name, double value, int flags) {
    char buf[512];
    // Six significant digits survive: 0.123456789 is stored as 0.123457.
    snprintf(buf, sizeof buf, "%g", value);
    return Tcl_SetVar2(interp_, name, nullptr, buf, flags);
}

int TclInterp_cl::EvalObjv(const std::vector<std::string>& words, int flags) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const std::string& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
        // Tcl_EvalObjv needs the caller to hold a reference to each word until it returns.
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), flags);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return code;
}

void TclInterp_cl::SetErrorCode(const std::vector<std::string>& code) {
    // The list starts without a reference; the interpreter takes its own and frees it later.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const std::string& c : code)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(c.data(), static_cast<int>(c.size())));
    Tcl_SetObjErrorCode(interp_, list);
}
