#include "pde/PartialTerm.h"

#include "expr/Expr.h"
#include "shell/Error.h"

namespace {

TervanError TermError(const std::string& message) { return TervanError(message, {"TERVAN", "EQUATION"}); }

Expr* Hold(Expr* e) { return e != nullptr ? e->Duplicate() : nullptr; }

void Release(Expr*& e) {
    if (e != nullptr) e->Deref();
    e = nullptr;
}

}  // namespace

namespace selret {

SelRet Negate(const SelRet& a) {
    SelRet r;
    r.kind = a.kind;
    if (a.kind == 0) {
        r.v[0] = -a.v[0];
        return r;
    }
    for (int i = 0; i < 6; ++i) r.v[i] = -a.v[i];
    return r;
}

SelRet Add(const SelRet& a, const SelRet& b, bool subtract) {
    if (a.kind != b.kind)
        throw TermError(subtract ? "adding mismatched types in SelRet -=" : "adding mismatched types in SelRet +=");
    SelRet r = a;
    for (int i = 0; i < 6; ++i) r.v[i] += subtract ? -b.v[i] : b.v[i];
    return r;
}

SelRet Multiply(const SelRet& a, const SelRet& b) {
    if (a.kind != 0 && b.kind != 0) throw TermError("adding mismatched types in SelRet *=");
    const SelRet& scalar = a.kind == 0 ? a : b;
    const SelRet& other = a.kind == 0 ? b : a;
    SelRet r;
    r.kind = other.kind;
    for (int i = 0; i < 6; ++i) r.v[i] = scalar.v[0] * other.v[i];
    return r;
}

double Scalar(const SelRet& a) {
    if (a.kind != 0) throw TermError("using a scalar return on function that did not compute a scalar");
    return a.v[0];
}

}  // namespace selret

PartialTerm::PartialTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim) : spaceDim_(dim) {
    nodFactor_ = Hold(nodal);
    qpFactor_ = Hold(quad);
    arg_ = Hold(arg);
    tenFactor_ = Hold(tensor);
}

PartialTerm::~PartialTerm() {
    Release(arg_);
    Release(qpFactor_);
    Release(nodFactor_);
    Release(tenFactor_);
}

void PartialTerm::ClearCached() {
    for (Expr* e : {arg_, qpFactor_, nodFactor_, tenFactor_})
        if (e != nullptr) e->ClearCached();
}

SelRet PartialTerm::Compute(Node&) { throw TermError("PartialTerm::Compute called for base class"); }

SelRet PartialTerm::Compute(Location&, Element&) { throw TermError("PartialTerm::Compute called for base class"); }

double PartialTerm::FactorsAt(Location& at, Element& element) const {
    double c = 1.0;
    if (qpFactor_ != nullptr) c *= selret::Scalar(qpFactor_->Compute(at, element));
    if (nodFactor_ != nullptr) c *= selret::Scalar(nodFactor_->Compute(at, element));
    return c;
}

void AreaTerm::CheckNoArgument() const {
    if (arg_ != nullptr) throw TermError("AreaTerm::Assemble has an argument?");
}

SelRet AreaTerm::Compute(Node& node) {
    CheckNoArgument();
    if (nodFactor_ == nullptr && qpFactor_ == nullptr) return SelRet::Scalar(0.0);
    if (nodFactor_ == nullptr) return qpFactor_->Compute(node);
    if (qpFactor_ == nullptr) return nodFactor_->Compute(node);
    return selret::Multiply(nodFactor_->Compute(node), qpFactor_->Compute(node));
}

SelRet AreaTerm::Compute(Location& at, Element& element) {
    CheckNoArgument();
    if (nodFactor_ == nullptr && qpFactor_ == nullptr) return SelRet::Scalar(0.0);
    return SelRet::Scalar(FactorsAt(at, element));
}
