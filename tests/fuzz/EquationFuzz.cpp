// The equation parser and evaluation: `select z=<text>` on the small
// structure, through the real command; a value or a Tcl error.
#include "FuzzSupport.h"
#include "shell/Output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tcl_Interp* interp = fuzz::Interp();
    std::string text = "z=" + fuzz::SafeText(data, size);
    Tcl_Obj* words[2] = {Tcl_NewStringObj("select", -1), Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))};
    for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
    {
        out::Capture quiet;
        Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL);
    }
    for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
    Tcl_ResetResult(interp);
    return 0;
}
