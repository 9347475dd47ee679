/*
 * Implements the tree node for a power, which holds its base and exponent as children. The array
 * evaluations share one path: return the cache if it is current, evaluate both children, then
 * raise one result to the other in this node's cache. The single-point forms compute a plain
 * scalar without a cache here. Differentiation evaluates nothing; it builds new nodes through
 * GlobalExpr and hands the caller the result.
 */
#include "expr/PowExpr.h"

#include <cmath>
#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/ConstExpr.h"
#include "expr/EvalSupport.h"
#include "expr/ExprList.h"
#include "expr/ExprStore.h"

// Has to rest on what operator== compares, the type and the two children, so that equal nodes get
// equal hashes.
size_t PowExpr::HashOf(const Expr& base, const Expr& exponent) {
    return exprhash::Mix(exprhash::Mix(kPowExpr, base.Hash()), exponent.Hash());
}

PowExpr::PowExpr(Expr& base, Expr& exponent)
    : base_(base.Duplicate()), exponent_(exponent.Duplicate()) {
    Over(base_);
    Over(exponent_);
    // Comes last, when both children are in place and the node can be compared with others.
    Register(HashOf(base, exponent));
}

// The qualified name fixes which clear runs. After an earlier clear both pointers are null and
// nothing is released twice.
PowExpr::~PowExpr() { PowExpr::clear(); }

bool PowExpr::operator==(const Expr& o) const {
    if (o.type() != kPowExpr) return false;
    const auto& p = static_cast<const PowExpr&>(o);
    return SameChild(base_, p.base_) && SameChild(exponent_, p.exponent_);
}

// The null tests matter because clear leaves the node without children; the queries then answer 0.
// The mode setters, the writers and the evaluations have no such test and need a node that has not
// been cleared.
int PowExpr::HasFunc(FnType f) const {
    return (base_ != nullptr && base_->HasFunc(f)) || (exponent_ != nullptr && exponent_->HasFunc(f));
}

int PowExpr::HasPlace() const {
    return (base_ != nullptr && base_->HasPlace()) || (exponent_ != nullptr && exponent_->HasPlace());
}

int PowExpr::isQuadPoint() const {
    return (base_ != nullptr && base_->QuadPoint()) ||
           (exponent_ != nullptr && exponent_->QuadPoint());
}

int PowExpr::NeedDeriv(const SolutionID& s) const {
    if (SkipsDeriv()) return 0;
    return (base_ != nullptr && base_->NeedDeriv(s)) ||
           (exponent_ != nullptr && exponent_->NeedDeriv(s));
}

void PowExpr::SetDC() {
    base_->SetDC();
    exponent_->SetDC();
}

void PowExpr::SetTran() {
    base_->SetTran();
    exponent_->SetTran();
}

void PowExpr::SetReal() {
    base_->SetReal();
    exponent_->SetReal();
}

void PowExpr::SetImag() {
    base_->SetImag();
    exponent_->SetImag();
}

std::ostream& PowExpr::write(std::ostream& os) const {
    WriteWrapped(os, *base_);
    os << "^";
    WriteWrapped(os, *exponent_);
    return os;
}

void PowExpr::BuildText(std::string& out, int flag) const {
    AppendWrapped(out, *base_, flag);
    out += "^";
    AppendWrapped(out, *exponent_, flag);
}

// The pointers are set to null before the holds are released, so the node already counts as
// cleared while Deref runs. For x^x both pointers name the same child, which has two holds and
// needs both releases.
void PowExpr::clear() {
    Expr* b = base_;
    Expr* e = exponent_;
    base_ = exponent_ = nullptr;
    if (b != nullptr) b->Deref();
    if (e != nullptr) e->Deref();
}

// ---- evaluation -----------------------------------------------------------

void PowExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

NodeValues& PowExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& b = base_->ForceNodeEval(info);
    NodeValues& e = exponent_->ForceNodeEval(info);
    NodeValues& out = PrepareNodeCache(info);
    out.pow(b, e);
    return NodeDone();
}

// The call to QuadsCached is needed on a miss too: quadCache_ is written below with no other step
// here to prepare it.
Values& PowExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& b = base_->QuadEvaluate(point, info);
    Values& e = exponent_->QuadEvaluate(point, info);
    quadCache_->pow(b, e);
    return QuadDone();
}

// Takes no derivative of the power: it raises the base's per-node array for this point to the
// exponent's. The calculus is in Derivative, whose result is a tree evaluated in its own right.
NodeValues& PowExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& b = base_->QuadDerivative(point, info);
    NodeValues& e = exponent_->QuadDerivative(point, info);
    derivCache_->pow(b, e);
    return DerivDone();
}

// std::pow decides the special cases: an exponent of 0 gives 1 even for a base of 0, and a
// negative finite base with a finite non-integer exponent gives NaN.
SelRet PowExpr::Compute(Node& node) {
    double b = evalsupport::Scalar(base_->At(node)).v[0];
    double e = evalsupport::Scalar(exponent_->At(node)).v[0];
    return SelRet::Scalar(std::pow(b, e));
}

SelRet PowExpr::Compute(Location& at, Element& element) {
    double b = evalsupport::Scalar(base_->At(at, element)).v[0];
    double e = evalsupport::Scalar(exponent_->At(at, element)).v[0];
    return SelRet::Scalar(std::pow(b, e));
}

// ---- differentiation ------------------------------------------------------

Expr* PowExpr::Derivative(const SolutionID& s) {
    // The '+' tags given to `hold` carry no meaning, since that list is never evaluated as a sum.
    // At most six nodes are adopted on either path.
    Expr& u = *base_;
    Expr& v = *exponent_;
    ExprList hold(8);  // releases the intermediate nodes on every way out
    Expr* du = evalsupport::DerivativeOf(u, s);
    hold.Adopt('+', du);
    Expr* dv = evalsupport::DerivativeOf(v, s);
    hold.Adopt('+', dv);
    // The exponent need not be a literal: it is enough that its derivative with respect to s comes
    // out as the constant 0.
    if (dv->type() == kConstExpr && static_cast<ConstExpr*>(dv)->value() == 0.0) {
        // v u^(v-1) u': finite where u is 0, where u^v (v u'/u + v' log u)
        // is NaN (every squared quantity that vanishes somewhere).
        Expr* one = GlobalExpr.ConstMakeMatch(1.0);
        hold.Adopt('+', one);
        Expr* vm1 = GlobalExpr.BinarySum(v, '-', *one);
        hold.Adopt('+', vm1);
        Expr* p = GlobalExpr.PowMakeMatch(u, *vm1);
        hold.Adopt('+', p);
        // For u^2 the factors are 2, u^1 and u': with u = 3 and u' = 1 they give 6, and with u = 0
        // they give 0. The product is not adopted by `hold`, so its hold goes to the caller.
        ExprList f(3);
        f.append('*', v);
        f.append('*', *p);
        f.append('*', *du);
        return GlobalExpr.PrdMakeMatch(f);
    }
    ExprList a(3);
    a.append('*', v);
    a.append('*', *du);
    a.append('/', u);
    a.Simplify();
    Expr* pa = GlobalExpr.PrdMakeMatch(a);
    hold.Adopt('+', pa);
    Expr* logu = GlobalExpr.FuncMakeMatch(kFnLog, u, kModNone);
    hold.Adopt('+', logu);
    Expr* pb = GlobalExpr.BinaryPrd(*logu, '*', *dv);
    hold.Adopt('+', pb);
    Expr* c = GlobalExpr.BinarySum(*pa, '+', *pb);
    hold.Adopt('+', c);
    // The power itself is reused as a factor. With u = 2, v = 3 and u' = v' = 1, pa is 1.5, pb is
    // log 2 or about 0.693, and the result is 8 * 2.193, about 17.55. The division and the
    // logarithm need a base above 0.
    return GlobalExpr.BinaryPrd(*c, '*', *this);
}
