#include "shell/PdbAccess.h"

#include <tcl.h>

#include <cstdio>

#include "shell/DynString.h"
#include "shell/TclInterp.h"

// The scopes of PdbReadAhead, innermost first, as ProcCall sees them.
class PdbReadAheadAccess {
public:
    static PdbReadAhead*& Innermost() {
        static PdbReadAhead* innermost = nullptr;
        return innermost;
    }
    static const std::pair<int, std::string>* Lookup(const std::vector<std::string>& words) {
        for (PdbReadAhead* s = Innermost(); s != nullptr; s = s->outer_) {
            if (!s->frozen_) continue;
            auto it = s->answers_.find(words);
            if (it != s->answers_.end()) return &it->second;
        }
        return nullptr;
    }
    static void Keep(const std::vector<std::string>& words, int code, const std::string& text) {
        if (PdbReadAhead* s = Innermost()) s->answers_[words] = {code, text};
    }
    static bool KeepWrite(const PdbPath& path, double value) {
        PdbReadAhead* s = Innermost();
        if (s == nullptr || !s->frozen_) return false;
        s->writes_.emplace_back(path, value);
        return true;
    }
};

namespace {

// One call of a start-up procedure. While it lives, the interpreter state
// from before the call is kept; Succeed() puts it back, Fail() drops it and
// leaves the failure's message in the result.
class ProcCall {
public:
    ProcCall(Tcl_Interp* interp, const char* proc, const PdbPath& path, const std::string* lastWord = nullptr)
        : interp_(interp), proc_(proc) {
        saved_ = Tcl_SaveInterpState(interp_, TCL_OK);
        std::vector<std::string> words;
        words.reserve(path.size() + 2);
        words.emplace_back(proc);
        words.insert(words.end(), path.begin(), path.end());
        if (lastWord != nullptr) words.push_back(*lastWord);
        if (const std::pair<int, std::string>* kept = PdbReadAheadAccess::Lookup(words)) {
            code_ = kept->first;
            Tcl_SetObjResult(interp_, Tcl_NewStringObj(kept->second.data(), static_cast<int>(kept->second.size())));
        } else {
            code_ = TclInterp_cl(interp_).EvalObjv(words, TCL_EVAL_GLOBAL);
            if (code_ != TCL_OK && code_ != TCL_ERROR) {
                // break, continue or return out of a procedure is no answer.
                Tcl_ResetResult(interp_);
                TclInterp_cl(interp_).AppendResult("\"", proc_, "\" ended with code ", std::to_string(code_),
                                                   " instead of returning a value");
                code_ = TCL_ERROR;
            }
            if (lastWord == nullptr) PdbReadAheadAccess::Keep(words, code_, Tcl_GetString(Tcl_GetObjResult(interp_)));
        }
        result_ = Tcl_GetObjResult(interp_);
        Tcl_IncrRefCount(result_);
    }
    ~ProcCall() {
        Tcl_DecrRefCount(result_);
        if (saved_ != nullptr) Tcl_DiscardInterpState(saved_);
    }
    ProcCall(const ProcCall&) = delete;
    ProcCall& operator=(const ProcCall&) = delete;

    bool ok() const { return code_ == TCL_OK; }
    Tcl_Obj* result() const { return result_; }

    int Succeed() {
        Tcl_RestoreInterpState(interp_, saved_);
        saved_ = nullptr;
        return TCL_OK;
    }
    // The procedure answered, but not with a value of the wanted kind; the
    // conversion's message is already in the result.
    int Fail() { return TCL_ERROR; }

private:
    Tcl_Interp* interp_;
    const char* proc_;
    Tcl_InterpState saved_;
    Tcl_Obj* result_ = nullptr;
    int code_;
};

// Calls the procedure and reads its result as a boolean into out.
int ReadBoolean(Tcl_Interp* interp, const char* proc, int& out, const PdbPath& path) {
    ProcCall call(interp, proc, path);
    if (!call.ok()) return TCL_ERROR;
    int value = 0;
    if (Tcl_GetBooleanFromObj(interp, call.result(), &value) != TCL_OK) return call.Fail();
    out = value ? 1 : 0;
    return call.Succeed();
}

// Calls the procedure and reads its result as an integer into out.
int ReadLong(Tcl_Interp* interp, const char* proc, long& out, const PdbPath& path) {
    ProcCall call(interp, proc, path);
    if (!call.ok()) return TCL_ERROR;
    long value = 0;
    if (Tcl_GetLongFromObj(interp, call.result(), &value) != TCL_OK) return call.Fail();
    out = value;
    return call.Succeed();
}

}  // namespace

int pdbIsAvailable(Tcl_Interp* interp, int& available, const PdbPath& path) {
    return ReadBoolean(interp, "pdbIsAvailable", available, path);
}

int pdbgetBoolean(Tcl_Interp* interp, int& out, const PdbPath& path) {
    return ReadBoolean(interp, "pdbGetBoolean", out, path);
}

int pdbgetSwitch(Tcl_Interp* interp, long& out, const PdbPath& path) {
    return ReadLong(interp, "pdbGetSwitch", out, path);
}

int pdbgetInt(Tcl_Interp* interp, long& out, const PdbPath& path) {
    return ReadLong(interp, "pdbGetInt", out, path);
}

int pdbgetDouble(Tcl_Interp* interp, double& out, const PdbPath& path) {
    ProcCall call(interp, "pdbGetDouble", path);
    if (!call.ok()) return TCL_ERROR;
    double value = 0.0;
    if (Tcl_GetDoubleFromObj(interp, call.result(), &value) != TCL_OK) return call.Fail();
    out = value;
    return call.Succeed();
}

double pdbDoubleOr(Tcl_Interp* interp, const PdbPath& path, double dflt) {
    if (interp == nullptr) return dflt;
    int available = 0;
    if (pdbIsAvailable(interp, available, path) != TCL_OK || !available) return dflt;
    double value = dflt;
    if (pdbgetDouble(interp, value, path) != TCL_OK) return dflt;
    return value;
}

int pdbgetString(Tcl_Interp* interp, DynString& out, const PdbPath& path) {
    ProcCall call(interp, "pdbGetString", path);
    // Whatever the outcome, the caller gets the answer: the text or the
    // error message.
    out.clear();
    out.Append(Tcl_GetString(call.result()));
    return call.ok() ? call.Succeed() : TCL_ERROR;
}

int pdbsetDouble(Tcl_Interp* interp, double value, const PdbPath& path) {
    if (PdbReadAheadAccess::KeepWrite(path, value)) return TCL_OK;
    char text[64];
    snprintf(text, sizeof text, "%e", value);
    const std::string word = text;
    ProcCall call(interp, "pdbSetDouble", path, &word);
    return call.ok() ? call.Succeed() : TCL_ERROR;
}

PdbReadAhead::PdbReadAhead() : outer_(PdbReadAheadAccess::Innermost()) { PdbReadAheadAccess::Innermost() = this; }

PdbReadAhead::~PdbReadAhead() {
    // Scopes close innermost first (they live on the stack).
    PdbReadAheadAccess::Innermost() = outer_;
}

void PdbReadAhead::Freeze() { frozen_ = true; }

void PdbReadAhead::Finish(Tcl_Interp* interp) {
    frozen_ = false;
    std::vector<std::pair<PdbPath, double>> writes;
    writes.swap(writes_);
    if (interp == nullptr) return;
    for (const auto& w : writes) pdbsetDouble(interp, w.second, w.first);
}
