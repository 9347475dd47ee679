// A relation or logical operator of two operands, 1 where it holds and 0
// elsewhere. The operator is a character: "<", ">", "g" (>=), "l" (<=),
// "=" (==), "!" (!=), "&" (&&), "|" (||).
#ifndef TERVAN_EXPR_RELEXPR_H
#define TERVAN_EXPR_RELEXPR_H

#include "expr/Expr.h"

class RelExpr : public Expr {
public:
    // Takes holds on both operands.
    RelExpr(Expr& left, int op, Expr& right);
    ~RelExpr() override;

    Expr* left() const { return left_; }
    Expr* right() const { return right_; }
    int op() const { return op_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kRelExpr; }
    int IsOp() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int isDouble() const override { return 1; }
    int HasFunc(FnType f) const override;
    int HasPlace() const override;
    int isQuadPoint() const override;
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
    // The relation itself (it is constant almost everywhere).
    Expr* Derivative(const SolutionID& s) override;

    static size_t HashOf(const Expr& left, int op, const Expr& right);
    // The printed text of an operator character (" < " ...), "" if unknown.
    static const char* OpText(int op);

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    Expr* left_;
    int op_;
    Expr* right_;
};

#endif
