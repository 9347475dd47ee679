// The split of one term of an equation: which of its factors are
// evaluated at the nodes, which at quadrature points, its tensor factor,
// and the discrete operator it carries with that operator's operand.
#ifndef TERVAN_PDE_SPLITEXPR_H
#define TERVAN_PDE_SPLITEXPR_H

#include "expr/ExprTypes.h"

class Expr;
class TclInterp_cl;

class SplitExpr {
public:
    // Splits `term`. A term that cannot be split is marked failed, with the
    // reason appended to the interpreter result: a comma list where a term
    // is expected ("SplitExpr::SplitExpr List of terms in PDE?"), two
    // discrete operators in one product ("SplitExpr::SplitExpr multiple
    // discrete pieces in one multiply?: "), each followed by the offending
    // node's text. Two tensor factors in one product are refused with
    // TervanError "only one tensor component allowed! in the term " and the
    // term's text.
    SplitExpr(Expr& term, TclInterp_cl& interp);
    // Releases the held parts.
    ~SplitExpr();
    SplitExpr(const SplitExpr&) = delete;
    SplitExpr& operator=(const SplitExpr&) = delete;

    // The parts, each held by the split (null when absent).
    Expr* nodal() const { return nodal_; }
    Expr* quad() const { return quad_; }
    Expr* tensor() const { return tensor_; }
    Expr* operand() const { return operand_; }
    // Whether the term carries a discrete operator, and its code.
    bool discrete() const { return discrete_; }
    FnType fnType() const { return fnType_; }
    bool failed() const { return failed_; }

private:
    void Split(Expr& term);
    void SplitProduct(Expr& product);
    void SplitFunction(Expr& function);
    static void Set(Expr*& slot, Expr& e);
    void Release();

    TclInterp_cl& interp_;
    Expr* nodal_ = nullptr;
    Expr* quad_ = nullptr;
    Expr* tensor_ = nullptr;
    Expr* operand_ = nullptr;
    bool discrete_ = false;
    FnType fnType_ = kFnLog;
    bool failed_ = false;
};

#endif
