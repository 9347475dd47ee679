#include "pde/SpatialTerm.h"

#include <vector>

#include "expr/Expr.h"
#include "expr/ListExpr.h"
#include "mesh/Element.h"
#include "mesh/Location.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

TervanError TermError(const std::string& message) { return TervanError(message, {"TERVAN", "EQUATION"}); }

SelRet Vector(double x, double y, double z) {
    SelRet r;
    r.kind = 1;
    r.v[0] = x;
    r.v[1] = y;
    r.v[2] = z;
    return r;
}

}  // namespace

SelRet GradTerm::Compute(Location& at, Element& element) {
    double c = FactorsAt(at, element);
    if (arg_ == nullptr) throw TermError("a gradient term without an argument");
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> values(static_cast<size_t>(nodes.count()));
    for (int k = 0; k < nodes.count(); ++k) values[static_cast<size_t>(k)] = selret::Scalar(arg_->Compute(*nodes[k]));
    Location g = element.Gradient(at, values);
    return Vector(c * g.x, c * g.y, c * g.z);
}

SelRet VelTerm::Compute(Location& at, Element& element) {
    double c = FactorsAt(at, element);
    if (arg_ == nullptr || arg_->type() != kComExpr) throw TermError("VelTerm::Compute has only one argument?!?");
    const ExprList& list = static_cast<const ListExpr*>(arg_)->list();
    if (list.count() != 3) throw TermError("VelTerm::Compute doesn't have three arguments?!?");
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = selret::Scalar(list.node(i)->Compute(at, element));
    return Vector(c * v[0], c * v[1], c * v[2]);
}

SelRet ElasticTerm::Compute(Location&, Element&) {
    out::Write("Called ElasticTerm::Compute\n");
    return SelRet::Scalar(0.0);
}
