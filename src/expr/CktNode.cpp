#include "expr/CktNode.h"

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

}  // namespace

double CktNode::Value(TclInterp_cl& interp, int selector) const {
    double v = Evaluate(interp, name_, base_);
    if (selector == kReal) v += Evaluate(interp, name_, real_);
    if (selector == kImag) v += Evaluate(interp, name_, imag_);
    return v;
}
