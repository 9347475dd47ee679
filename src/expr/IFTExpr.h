// If-then-else: the then-branch where the condition is not 0 (a NaN
// condition counts as not 0), else the else-branch.
#ifndef TERVAN_EXPR_IFTEXPR_H
#define TERVAN_EXPR_IFTEXPR_H

#include "expr/Expr.h"

class IFTExpr : public Expr {
public:
    // Takes holds on the three children.
    IFTExpr(Expr& condition, Expr& thenExpr, Expr& elseExpr);
    ~IFTExpr() override;

    Expr* condition() const { return condition_; }
    Expr* thenExpr() const { return then_; }
    Expr* elseExpr() const { return else_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kIFTExpr; }
    int IsOp() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int isDouble() const override;
    int isVector() const override { return !isDouble(); }
    // The branches only; a function in the condition is not seen.
    int HasFunc(FnType f) const override;
    int HasPlace() const override;
    int isQuadPoint() const override;
    // The branches only.
    int NeedDeriv(const SolutionID& s) const override;
    void SetDC() override;
    void SetTran() override;
    void SetReal() override;
    void SetImag() override;
    std::ostream& write(std::ostream& os) const override;
    void clear() override;

    // Array forms and the shared nodal pre-computation; see Expr.
    void NodalStore(ElementInfo& info) override;
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // if(c, a', b'): the condition is not differentiated.
    Expr* Derivative(const SolutionID& s) override;

    static size_t HashOf(const Expr& c, const Expr& t, const Expr& e);

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    Expr* condition_;
    Expr* then_;
    Expr* else_;
};

#endif
