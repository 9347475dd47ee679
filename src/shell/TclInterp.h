// The interpreter wrapper every command handler builds on its interpreter,
// and the global wrapper `tcl_interp` of the main interpreter.
#ifndef TERVAN_SHELL_TCLINTERP_H
#define TERVAN_SHELL_TCLINTERP_H

#include <tcl.h>

#include <cstring>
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
    void ResetResult() { Tcl_ResetResult(interp_); }
    std::string Result() const { return Tcl_GetStringResult(interp_); }

    // Sets the Tcl variable `name` to the value formatted "%g"; returns the
    // variable's new text, or null on failure.
    const char* SetVar(const char* name, double value, int flags);

    // Joins the texts into one buffer from Tcl_Alloc; the caller frees it
    // with Tcl_Free.
    template <class... Texts>
    char* CatVarArgs(const Texts&... texts) {
        std::string s;
        (Cat(s, texts), ...);
        char* buf = Tcl_Alloc(static_cast<unsigned>(s.size() + 1));
        memcpy(buf, s.c_str(), s.size() + 1);
        return buf;
    }

    // Evaluates the joined texts as a script. Only for the system's own
    // texts: words from scripts or files go through EvalObjv.
    template <class... Texts>
    int VarEval(const Texts&... texts) {
        std::string s;
        (Cat(s, texts), ...);
        return Tcl_EvalEx(interp_, s.c_str(), -1, 0);
    }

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
    static void Cat(std::string& s, const char* t) {
        if (t != nullptr) s += t;
    }
    static void Cat(std::string& s, const std::string& t) { s += t; }
    static void Cat(std::string&, std::nullptr_t) {}

    Tcl_Interp* interp_;
    Tcl_DString dstring_;
    int owns_;
};

#endif
