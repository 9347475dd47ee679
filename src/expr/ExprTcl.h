// The one place where the expression library talks to the Tcl
// interpreter: appending to its result and evaluating the bracketed Tcl
// parts of an equation text.
#ifndef TERVAN_EXPR_EXPRTCL_H
#define TERVAN_EXPR_EXPRTCL_H

#include <string>

class TclInterp_cl;

namespace exprtcl {

// Appends text to the interpreter result.
void Append(TclInterp_cl& interp, const std::string& text);
// The same, after a line break where the result holds a message not ended
// by one.
void AppendLine(TclInterp_cl& interp, const std::string& text);
// The interpreter result.
std::string Result(TclInterp_cl& interp);
// Evaluates script in the interpreter's current frame. Answers true with
// the script's result in `result`, or false with the Tcl error message.
// The interpreter result (and error state) from before the call is kept.
bool Eval(TclInterp_cl& interp, const std::string& script, std::string& result);
// Evaluates text with Tcl's expression evaluator. Answers true with the
// number, or false with the Tcl error message in `error`. The interpreter
// result from before the call is kept.
bool ExprDouble(TclInterp_cl& interp, const std::string& text, double& value, std::string& error);

}  // namespace exprtcl

#endif
