/*
 * Builds, compares, prints and evaluates a two-operand relation node. Evaluation asks both
 * operands first and then applies the operator, either on whole arrays, whose results are cached
 * per node set or point, or on single values at one place. Mode changes and queries pass straight
 * down to the operands. The node owns a hold on each operand from construction until clear().
 */
#include "expr/RelExpr.h"

#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/EvalSupport.h"

// Covers the operator and both operands, the same parts operator== compares, and the constructor
// registers the node under this value.
size_t RelExpr::HashOf(const Expr& left, int op, const Expr& right) {
    size_t h = exprhash::Mix(kRelExpr, static_cast<size_t>(op));
    return exprhash::Mix(exprhash::Mix(h, left.Hash()), right.Hash());
}

const char* RelExpr::OpText(int op) {
    switch (op) {
        case '<': return " < ";
        case '>': return " > ";
        case 'g': return " >= ";
        case 'l': return " <= ";
        case '=': return " == ";
        case '!': return " != ";
        case '&': return " && ";
        case '|': return " || ";
        default: return "";
    }
}

RelExpr::RelExpr(Expr& left, int op, Expr& right)
    : left_(left.Duplicate()), op_(op), right_(right.Duplicate()) {
    Over(left_);
    Over(right_);
    Register(HashOf(left, op, right));
}

// Can follow an earlier clear(), which leaves null operands and so nothing to drop twice. The
// qualified name states that this class's version runs.
RelExpr::~RelExpr() { RelExpr::clear(); }

bool RelExpr::operator==(const Expr& o) const {
    if (o.type() != kRelExpr) return false;
    const auto& r = static_cast<const RelExpr&>(o);
    // Operands are compared by position, so a < b and b > a are different nodes.
    return r.op_ == op_ && SameChild(left_, r.left_) && SameChild(right_, r.right_);
}

int RelExpr::HasFunc(FnType f) const {
    // The null tests let a cleared node answer 0.
    return (left_ != nullptr && left_->HasFunc(f)) || (right_ != nullptr && right_->HasFunc(f));
}

int RelExpr::HasPlace() const {
    return (left_ != nullptr && left_->HasPlace()) || (right_ != nullptr && right_->HasPlace());
}

int RelExpr::isQuadPoint() const {
    return (left_ != nullptr && left_->QuadPoint()) ||
           (right_ != nullptr && right_->QuadPoint());
}

// Unlike the queries above, the mode setters need both operands present and must not be called
// after clear().
void RelExpr::SetDC() {
    left_->SetDC();
    right_->SetDC();
}

void RelExpr::SetTran() {
    left_->SetTran();
    right_->SetTran();
}

void RelExpr::SetReal() {
    left_->SetReal();
    right_->SetReal();
}

void RelExpr::SetImag() {
    left_->SetImag();
    right_->SetImag();
}

std::ostream& RelExpr::write(std::ostream& os) const {
    WriteWrapped(os, *left_);
    os << OpText(op_);
    WriteWrapped(os, *right_);
    return os;
}

void RelExpr::BuildText(std::string& out, int flag) const {
    // The brackets keep nested relations unambiguous; operands a and b with the operator 'g' give
    // "(a >= b)".
    out += "(";
    left_->AppendText(out, flag);
    out += OpText(op_);
    right_->AppendText(out, flag);
    out += ")";
}

void RelExpr::clear() {
    Expr* l = left_;
    Expr* r = right_;
    // The fields are emptied before the holds are dropped, so the node no longer points at
    // operands that Deref may destroy.
    left_ = right_ = nullptr;
    op_ = 0;
    if (l != nullptr) l->Deref();
    if (r != nullptr) r->Deref();
}

// ---- evaluation -----------------------------------------------------------

void RelExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

// An operator character outside the table gives 0, as at a point.
NodeValues& RelExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    // Both sides are evaluated in full, also for '&' and '|'; there is no short cut on the left
    // value.
    NodeValues& a = left_->ForceNodeEval(info);
    NodeValues& b = right_->ForceNodeEval(info);
    NodeValues& out = PrepareNodeCache(info);
    out.Set(0.0);
    out.RelOp(static_cast<char>(op_), a, b);
    return NodeDone();
}

Values& RelExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& a = left_->QuadEvaluate(point, info);
    Values& b = right_->QuadEvaluate(point, info);
    // Clearing first means that no value from an earlier point survives if RelOp writes nothing.
    quadCache_->Set(0.0);
    quadCache_->RelOp(static_cast<char>(op_), a, b);
    return QuadDone();
}

NodeValues& RelExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& a = left_->QuadDerivative(point, info);
    NodeValues& b = right_->QuadDerivative(point, info);
    derivCache_->Set(0.0);
    derivCache_->RelOp(static_cast<char>(op_), a, b);
    return DerivDone();
}

namespace {

SelRet Relate(int op, const SelRet& a, const SelRet& b) {
    double x = evalsupport::Scalar(a).v[0];
    double y = evalsupport::Scalar(b).v[0];
    // Reduces the relation to exactly 1 or 0: with 'g' and the values 2 and 2 it gives 1, with 1
    // and 2 it gives 0.
    return SelRet::Scalar(values::Relation(static_cast<char>(op), x, y) > 0 ? 1.0 : 0.0);
}

}  // namespace

SelRet RelExpr::Compute(Node& node) {
    SelRet a = left_->At(node);
    SelRet b = right_->At(node);
    return Relate(op_, a, b);
}

SelRet RelExpr::Compute(Location& at, Element& element) {
    SelRet a = left_->At(at, element);
    SelRet b = right_->At(at, element);
    return Relate(op_, a, b);
}

Expr* RelExpr::Derivative(const SolutionID&) { return Duplicate(); }
