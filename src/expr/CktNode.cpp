#include "expr/CktNode.h"

#include <cerrno>
#include <cstdlib>

#include "expr/ExprTcl.h"
#include "shell/Error.h"

namespace {

double Evaluate(TclInterp_cl& interp, const std::string& node, const std::string& text) {
    if (text.empty()) return 0.0;
    double v;
    std::string error;
    if (!exprtcl::ExprDouble(interp, text, v, error))
        throw TervanError("circuit node " + node + ": " + error, {"TERVAN", "CIRCUIT"});
    return v;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool PlainNumber(const std::string& text, double& value) {
    const char* s = text.c_str();
    const char* p = s;
    if (*p == '-') ++p;
    // A leading zero followed by a digit is octal to Tcl.
    if (p[0] == '0' && Digit(p[1])) return false;
    int digits = 0;
    for (; Digit(*p); ++p) ++digits;
    bool integer = true;
    if (*p == '.') {
        integer = false;
        for (++p; Digit(*p); ++p) ++digits;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        integer = false;
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!Digit(*p)) return false;
        while (Digit(*p)) ++p;
    }
    if (*p != '\0' || p != s + text.size()) return false;
    // Tcl reads an integer exactly and converts it; up to 15 digits every
    // integer is a double as it stands.
    if (integer && digits > 15) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end != p || errno == ERANGE) return false;
    // "-0" is the integer 0 to Tcl; a negative zero is left to it.
    if (v == 0.0 && s[0] == '-') return false;
    value = v;
    return true;
}

void CktNode::Text::Set(const std::string& t) {
    text = t;
    plain = t.empty() || PlainNumber(t, value);
    if (t.empty()) value = 0.0;
}

double CktNode::Text::Value(TclInterp_cl& interp, const std::string& node) const {
    return plain ? value : Evaluate(interp, node, text);
}

double CktNode::Value(TclInterp_cl& interp, int selector) const {
    if (solved_) return solvedValue_ + (selector == kReal ? probeReal_ : selector == kImag ? probeImag_ : 0.0);
    double v = base_.Value(interp, name_);
    if (selector == kReal) v += real_.Value(interp, name_);
    if (selector == kImag) v += imag_.Value(interp, name_);
    return v;
}
