// The interpreter wrapper every command handler builds on its interpreter,
// and the global wrapper `tcl_interp` of the main interpreter.
#ifndef TERVAN_SHELL_TCLINTERP_H
#define TERVAN_SHELL_TCLINTERP_H

#include <tcl.h>

#include <cstddef>
#include <string>
#include <vector>

class TclInterp_cl {
public:
    // Wraps `interp`; with `owns` set the destructor deletes the interpreter.
    explicit TclInterp_cl(Tcl_Interp* interp, int owns = 0);
    ~TclInterp_cl();
    TclInterp_cl(const TclInterp_cl&) = delete;
    TclInterp_cl& operator=(const TclInterp_cl&) = delete;

    Tcl_Interp* interp() const { return interp_; }

    // Appends each text in order to the interpreter result. A null text
    // (the old end-of-list marker) is skipped.
    template <class... Texts>
    void AppendResult(const Texts&... texts) {
        (AppendOne(texts), ...);
    }
    // The same on a line of its own: where the result already holds the
    // message of a lower layer, a line break ends that message first.
    template <class... Texts>
    void AppendLine(const Texts&... texts) {
        std::string held = Result();
        if (!held.empty() && held.back() != '\n') AppendOne("\n");
        (AppendOne(texts), ...);
    }
    void ResetResult() { Tcl_ResetResult(interp_); }
    std::string Result() const { return Tcl_GetStringResult(interp_); }

    // Sets the Tcl variable `name` to the value formatted "%g"; returns the
    // variable's new text, or null on failure.
    const char* SetVar(const char* name, double value, int flags);

    // Calls a command with the given words, each one list element.
    int EvalObjv(const std::vector<std::string>& words, int flags = 0);

    // Sets the error code list to the given texts.
    void SetErrorCode(const std::vector<std::string>& code);

private:
    void AppendOne(const char* t) {
        if (t != nullptr) Tcl_AppendResult(interp_, t, static_cast<char*>(nullptr));
    }
    void AppendOne(const std::string& t) { AppendOne(t.c_str()); }
    void AppendOne(std::nullptr_t) {}

    Tcl_Interp* interp_;
    int owns_;
};

#endif
