/*
 * Sorts one term of an equation into nodal factors, quadrature factors, a tensor and the operand
 * of a discrete operator. The constructor runs the whole split, dispatching on the node type; a
 * product splits each of its factors recursively and merges the results. A filled slot owns one
 * hold on its expression until Release drops it. Some refusals set the failed flag and append a
 * message, while a second tensor throws, so callers must handle both.
 */
#include "pde/SplitExpr.h"

#include <string>

#include "expr/Expr.h"
#include "expr/ExprList.h"
#include "expr/ExprStore.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

namespace {

// The operators that make a term a discrete term of the equation; strain
// only without a component (with one it is a value).
bool IsOperator(const FuncExpr& f) {
    // The strain function with a component modifier falls through to the ordinary values, which go
    // by isQuadPoint.
    switch (f.fn()) {
        case kFnGrad:
        case kFnDdt:
        case kFnSgrad:
        case kFnElastic:
        case kFnTensor:
        case kFnSTensor:
        case kFnVelocity: return true;
        case kFnStrain: return f.modifier() == kModNone;
        default: return false;
    }
}

std::string TextOf(const Expr& e) {
    std::string s;
    e.AppendText(s, 0);
    return s;
}

}  // namespace

void SplitExpr::Set(Expr*& slot, Expr& e) {
    // The new hold is taken before the old one is dropped, so refilling a slot with the expression
    // it already holds cannot free it midway.
    Expr* held = e.Duplicate();
    if (slot != nullptr) slot->Deref();
    slot = held;
}

SplitExpr::SplitExpr(Expr& term, TclInterp_cl& interp) : interp_(interp) {
    try {
        Split(term);
    } catch (...) {
        // The destructor does not run when a constructor throws, so parts already held must be
        // dropped here.
        Release();
        throw;
    }
}

SplitExpr::~SplitExpr() { Release(); }

void SplitExpr::Release() {
    for (Expr** slot : {&nodal_, &quad_, &tensor_, &operand_}) {
        if (*slot != nullptr) (*slot)->Deref();
        *slot = nullptr;
    }
}

void SplitExpr::Split(Expr& term) {
    switch (term.type()) {
        case kPrdExpr: SplitProduct(term); break;
        case kFuncExpr: SplitFunction(term); break;
        case kComExpr:
            interp_.AppendResult("SplitExpr::SplitExpr List of terms in PDE?", TextOf(term));
            failed_ = true;
            break;
        case kTensor: Set(tensor_, term); break;
        case kConstExpr:
        case kSimExpr:
        case kDataField:
        case kSolExpr:
        case kPlaceExpr:
        case kSumExpr:
        case kPowExpr:
        case kRelExpr:
        case kIFTExpr:
        case kCktExpr: Set(term.isQuadPoint() ? quad_ : nodal_, term); break;
        default: break;
    }
}

void SplitExpr::SplitFunction(Expr& function) {
    auto& f = static_cast<FuncExpr&>(function);
    if (IsOperator(f)) {
        discrete_ = true;
        fnType_ = f.fn();
        if (f.arg() != nullptr) Set(operand_, *f.arg());
        return;
    }
    if (f.fn() >= 0 && f.fn() < kFnCount) Set(f.isQuadPoint() ? quad_ : nodal_, f);
}

// Every factor enters the nodal or quadrature list by its own split, so
// that an operator or a tensor alone enters neither.
void SplitExpr::SplitProduct(Expr& product) {
    const ExprList& factors = static_cast<const ListExpr&>(product).list();
    ExprList nodalList(factors.count() + 1);
    ExprList quadList(factors.count() + 1);
    for (int i = 0; i < factors.count(); ++i) {
        Expr& factor = *factors.node(i);
        char op = factors.tag(i);
        // The sub-split lives for one pass only; whatever outlasts it is held again through Set.
        // For f * T * grad(u), with f nodal and T a tensor node, the passes fill nodalList,
        // tensor_ and operand_ = u in turn.
        SplitExpr sub(factor, interp_);
        if (discrete_ && sub.discrete_) {
            interp_.AppendResult("SplitExpr::SplitExpr multiple discrete pieces in one multiply?: ", TextOf(factor));
            failed_ = true;
        }
        // The factor goes in with its own tag, so its operator within the product is kept.
        if (sub.nodal_ != nullptr) nodalList.append(op, factor);
        if (sub.quad_ != nullptr) quadList.append(op, factor);
        if (sub.tensor_ != nullptr) {
            if (tensor_ != nullptr)
                throw TervanError("only one tensor component allowed! in the term " + TextOf(product),
                                  {"TERVAN", "EQUATION"});
            Set(tensor_, factor);
        }
        if (sub.discrete_) {
            discrete_ = true;
            if (sub.operand_ != nullptr) Set(operand_, *sub.operand_);
            fnType_ = sub.fnType_;
        }
        if (sub.failed_) failed_ = true;
    }
    // Direct assignment leaks nothing: the slot is still null, because a product fills it only
    // here.
    if (!nodalList.empty()) nodal_ = GlobalExpr.PrdMakeMatch(nodalList);
    if (!quadList.empty()) quad_ = GlobalExpr.PrdMakeMatch(quadList);
}
