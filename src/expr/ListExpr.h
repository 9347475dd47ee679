// Nodes that hold a tagged list of children: sums (signed terms), products
// (factors and divisors) and argument lists (ordered, as passed to
// functions of several arguments and to tensors).
#ifndef TERVAN_EXPR_LISTEXPR_H
#define TERVAN_EXPR_LISTEXPR_H

#include "expr/Expr.h"
#include "expr/ExprList.h"

class ListExpr : public Expr {
public:
    const ExprList& list() const { return list_; }

    int IsOp() const override { return 1; }
    int IsEmpty() const override { return list_.empty(); }
    // Every entry a scalar (1 for an empty list).
    int isDouble() const override;
    int isVector() const override { return !isDouble(); }
    int NeedDeriv(const SolutionID& s) const override;
    int HasFunc(FnType f) const override { return list_.HasFunc(f); }
    int HasPlace() const override { return list_.HasPlace(); }
    int isQuadPoint() const override { return list_.isQuadPoint(); }
    void SetDC() override;
    void SetTran() override;
    void SetReal() override;
    void SetImag() override;
    void clear() override { list_.clear(); }

    // The list base refuses the evaluation forms and differentiation.
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    Expr* Derivative(const SolutionID& s) override;

protected:
    // A copy of the entries of `entries` (new holds), with room for two or
    // more.
    explicit ListExpr(const ExprList& entries);
    ExprList list_;
};

class SumExpr : public ListExpr {
public:
    explicit SumExpr(const ExprList& terms);

    bool operator==(const Expr& o) const override;
    int type() const override { return kSumExpr; }
    std::ostream& write(std::ostream& os) const override;
    // Appends a term with a new hold; a sign other than "+" or "-" is
    // refused.
    void AddTerm(char sign, Expr& term);

    // The signed sum of the terms; the node forms test the running sum.
    void NodalStore(ElementInfo& info) override;
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    // Scalar terms only: a term of another kind is refused.
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The signed sum of the derivatives of the terms that depend on s, with
    // their constants folded into one.
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;
};

class PrdExpr : public ListExpr {
public:
    explicit PrdExpr(const ExprList& factors);

    bool operator==(const Expr& o) const override;
    int type() const override { return kPrdExpr; }
    std::ostream& write(std::ostream& os) const override;

    // The factors multiplied, the divisors divided; the node forms test the
    // running product.
    void NodalStore(ElementInfo& info) override;
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    // A scalar times anything scales it; a non-scalar takes scalar factors
    // and divisors only.
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The quotient rule over N, the product of the "*" entries, and D, that
    // of the "/" entries.
    Expr* Derivative(const SolutionID& s) override;
    // The derivative of the product of the entries tagged `sign` ("*" or
    // "/"), held for the caller.
    Expr* MulDer(char sign, const SolutionID& s);

protected:
    void BuildText(std::string& out, int flag) const override;
};

class ComExpr : public ListExpr {
public:
    // Every entry is taken with the tag 0; the list is ordered.
    explicit ComExpr(const ExprList& args);

    bool operator==(const Expr& o) const override;
    int type() const override { return kComExpr; }
    std::ostream& write(std::ostream& os) const override;

    // Stores every element of the list.
    void NodalStore(ElementInfo& info) override;
    // A list alone computes as the scalar 0 (its functions read its
    // elements).
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The list of the element derivatives.
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;
};

// "*" gives "/", any other character "*".
inline char FlipSign(char c) { return c == '*' ? '/' : '*'; }
inline char PrdOpp(char c) { return c == '*' ? '/' : '*'; }
// "+" gives "-", any other character "+".
inline char SumOpp(char c) { return c == '+' ? '-' : '+'; }

#endif
