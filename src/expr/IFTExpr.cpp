/*
 * Builds, prints, evaluates and differentiates a conditional expression with three held children.
 * The constructor takes the holds and registers the node under a hash that depends on the order of
 * the children. Evaluation runs all three children and then selects, either over whole arrays
 * through IFTE with a cache in front, or for one point through Compute. Once clear has run, the
 * children are null and the queries, which do not test for null, must not be called.
 */
#include "expr/IFTExpr.h"

#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/EvalSupport.h"
#include "expr/ExprStore.h"

size_t IFTExpr::HashOf(const Expr& c, const Expr& t, const Expr& e) {
    // The mixes are nested in the order condition, then, else, so that swapping the branches is
    // meant to give another hash: if(c, a, b) is not if(c, b, a).
    size_t h = exprhash::Mix(kIFTExpr, c.Hash());
    return exprhash::Mix(exprhash::Mix(h, t.Hash()), e.Hash());
}

IFTExpr::IFTExpr(Expr& condition, Expr& thenExpr, Expr& elseExpr)
    : condition_(condition.Duplicate()), then_(thenExpr.Duplicate()), else_(elseExpr.Duplicate()) {
    Over(condition_);
    Over(then_);
    Over(else_);
    Register(HashOf(condition, thenExpr, elseExpr));
}

IFTExpr::~IFTExpr() { IFTExpr::clear(); }

bool IFTExpr::operator==(const Expr& o) const {
    if (o.type() != kIFTExpr) return false;
    const auto& i = static_cast<const IFTExpr&>(o);
    return SameChild(condition_, i.condition_) && SameChild(then_, i.then_) &&
           SameChild(else_, i.else_);
}

// A scalar only when both branches are; one non-scalar branch makes the whole node count as a
// vector, and the type of the condition plays no part.
int IFTExpr::isDouble() const { return then_->isDouble() && else_->isDouble(); }

int IFTExpr::HasFunc(FnType f) const { return then_->HasFunc(f) || else_->HasFunc(f); }

int IFTExpr::HasPlace() const {
    return condition_->HasPlace() || then_->HasPlace() || else_->HasPlace();
}

// The condition counts here, unlike in HasFunc and NeedDeriv, because its value is needed at every
// evaluation.
int IFTExpr::isQuadPoint() const {
    return condition_->QuadPoint() || then_->QuadPoint() || else_->QuadPoint();
}

int IFTExpr::NeedDeriv(const SolutionID& s) const {
    if (SkipsDeriv()) return 0;
    return then_->NeedDeriv(s) || else_->NeedDeriv(s);
}

void IFTExpr::SetDC() {
    condition_->SetDC();
    then_->SetDC();
    else_->SetDC();
}

void IFTExpr::SetTran() {
    condition_->SetTran();
    then_->SetTran();
    else_->SetTran();
}

void IFTExpr::SetReal() {
    condition_->SetReal();
    then_->SetReal();
    else_->SetReal();
}

void IFTExpr::SetImag() {
    condition_->SetImag();
    then_->SetImag();
    else_->SetImag();
}

std::ostream& IFTExpr::write(std::ostream& os) const {
    WriteWrapped(os, *condition_);
    os << "?";
    WriteWrapped(os, *then_);
    os << ":";
    WriteWrapped(os, *else_);
    return os;
}

void IFTExpr::BuildText(std::string& out, int flag) const {
    condition_->AppendText(out, flag);
    out += "?";
    then_->AppendText(out, flag);
    out += ":";
    else_->AppendText(out, flag);
}

void IFTExpr::clear() {
    Expr* c = condition_;
    Expr* t = then_;
    Expr* e = else_;
    // All three members are null before the first Deref, so a repeated clear finds nothing to
    // release.
    condition_ = then_ = else_ = nullptr;
    if (c != nullptr) c->Deref();
    if (t != nullptr) t->Deref();
    if (e != nullptr) e->Deref();
}

// ---- evaluation -----------------------------------------------------------

void IFTExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

NodeValues& IFTExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    // Both branches are computed for the whole batch, because the condition can choose differently
    // from one entry to the next.
    NodeValues& c = condition_->ForceNodeEval(info);
    NodeValues& t = then_->ForceNodeEval(info);
    NodeValues& e = else_->ForceNodeEval(info);
    NodeValues& out = PrepareNodeCache(info);
    out.IFTE(c, t, e);
    return NodeDone();
}

Values& IFTExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& c = condition_->QuadEvaluate(point, info);
    Values& t = then_->QuadEvaluate(point, info);
    Values& e = else_->QuadEvaluate(point, info);
    // There is no prepare step as in the nodal form: after a miss in QuadsCached the result goes
    // straight into quadCache_, and QuadDone ends the evaluation.
    quadCache_->IFTE(c, t, e);
    return QuadDone();
}

NodeValues& IFTExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& c = condition_->QuadDerivative(point, info);
    NodeValues& t = then_->QuadDerivative(point, info);
    NodeValues& e = else_->QuadDerivative(point, info);
    derivCache_->IFTE(c, t, e);
    return DerivDone();
}

SelRet IFTExpr::Compute(Node& node) {
    SelRet c = condition_->At(node);
    SelRet t = then_->At(node);
    SelRet e = else_->At(node);
    // Both branches have been evaluated by now, so an error thrown in the one not chosen still
    // reaches the caller. A condition of -2 gives t and 0 gives e; NaN compares unequal to 0 and
    // so gives t.
    return evalsupport::Scalar(c).v[0] != 0.0 ? t : e;
}

SelRet IFTExpr::Compute(Location& at, Element& element) {
    SelRet c = condition_->At(at, element);
    SelRet t = then_->At(at, element);
    SelRet e = else_->At(at, element);
    return evalsupport::Scalar(c).v[0] != 0.0 ? t : e;
}

Expr* IFTExpr::Derivative(const SolutionID& s) {
    // DerivativeOf hands back a hold that the caller must release. Held keeps it until the new
    // node has taken its own holds on the branches.
    evalsupport::Held t(evalsupport::DerivativeOf(*then_, s));
    evalsupport::Held e(evalsupport::DerivativeOf(*else_, s));
    return GlobalExpr.IFTEMakeMatch(*condition_, *t, *e);
}
