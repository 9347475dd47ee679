// Base to the power of exponent.
#ifndef TERVAN_EXPR_POWEXPR_H
#define TERVAN_EXPR_POWEXPR_H

#include "expr/Expr.h"

class PowExpr : public Expr {
public:
    // Takes holds on both children.
    PowExpr(Expr& base, Expr& exponent);
    ~PowExpr() override;

    Expr* base() const { return base_; }
    Expr* exponent() const { return exponent_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kPowExpr; }
    int IsOp() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int isDouble() const override { return 1; }
    int HasFunc(FnType f) const override;
    int HasPlace() const override;
    int isQuadPoint() const override;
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
    // u^v (v u'/u + v' log u); for a constant exponent v u^(v-1) u'.
    Expr* Derivative(const SolutionID& s) override;

    static size_t HashOf(const Expr& base, const Expr& exponent);

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    Expr* base_;
    Expr* exponent_;
};

#endif
