/*
 * Lets an equation read a circuit node as one number, spread over every node entry of a batch.
 * Both node forms return the cached array if it is filled; otherwise they ask Value(), which turns
 * the analysis mode into a selector for CktNode. The quadrature and point forms throw, and the
 * derivative is the constant 0.
 */
#include "expr/CktExpr.h"

#include <functional>
#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/CktNode.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "shell/Error.h"

size_t CktExpr::Hash(const std::string& name) { return exprhash::Mix(kCktExpr, std::hash<std::string>()(name)); }

CktExpr::CktExpr(TclInterp_cl& interp, CktNode& node, const std::string& name)
    : interp_(&interp), node_(&node), name_(name) {
    // The hash covers the name alone, so equally named nodes of different circuits collide and
    // operator== tells them apart by pointer.
    Register(Hash(name));
}

bool CktExpr::operator==(const Expr& o) const {
    if (o.type() != kCktExpr) return false;
    const auto& c = static_cast<const CktExpr&>(o);
    // A forgotten leaf equals only itself.
    if (node_ == nullptr || c.node_ == nullptr) return this == &c;
    return c.node_ == node_ && c.name_ == name_;
}

std::ostream& CktExpr::write(std::ostream& os) const { return os << "Circuit(" << name_ << ")"; }

void CktExpr::BuildText(std::string& out, int) const { out += name_; }

void CktExpr::clear() {
    // name_ is kept, since Value() still needs it for its error message.
    interp_ = nullptr;
    node_ = nullptr;
}

double CktExpr::Value() const {
    if (node_ == nullptr || interp_ == nullptr) throw TervanError("circuit node " + name_ + " is gone");
    // Mode 3 with base text "2" and imaginary text "1" gives 3; modes 0 and 1 read the base alone.
    int selector = mode_ == 2 ? CktNode::kReal : mode_ == 3 ? CktNode::kImag : 0;
    return node_->Value(*interp_, selector);
}

NodeValues& CktExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    // Fetched before PrepareNodeCache, so a throw leaves no half-filled array.
    double v = Value();
    NodeValues& out = PrepareNodeCache(info);
    out.Set(v);
    out.TestProb();
    return NodeDone();
}

NodeValues& CktExpr::NodeEvaluate(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    double v = Value();
    PrepareNodeCache(info).Set(v);
    return NodeDone();
}

Values& CktExpr::QuadEvaluate(int, ElementInfo&) { throw TervanError("Quad Evaluate of a circuit term"); }

NodeValues& CktExpr::QuadDerivative(int, ElementInfo&) { throw TervanError("Deriv Evaluate of a circuit term"); }

SelRet CktExpr::Compute(Node&) { throw TervanError("evaluation of a circuit node on a node?"); }

SelRet CktExpr::Compute(Location&, Element&) { throw TervanError("evaluation of a circuit node in an element?"); }

Expr* CktExpr::Derivative(const SolutionID&) { return GlobalExpr.ConstMakeMatch(0.0); }
