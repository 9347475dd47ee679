// A built-in function of an argument (a comma list for functions of
// several arguments), with the component modifier of the strain and vector
// functions.
#ifndef TERVAN_EXPR_FUNCEXPR_H
#define TERVAN_EXPR_FUNCEXPR_H

#include <functional>

#include "expr/Expr.h"

class FuncExpr : public Expr {
public:
    // Takes a hold on `arg`.
    FuncExpr(FnType fn, Expr& arg, ExprModifier modifier);
    ~FuncExpr() override;

    FnType fn() const { return fn_; }
    Expr* arg() const { return arg_; }
    Expr* secondArg() const { return secondArg_; }
    ExprModifier modifier() const { return modifier_; }
    // Gives the node another function and argument (a hold is taken on the
    // new argument; the old one is released).
    void SetArg(FnType fn, Expr& arg);

    // Same code, modifier and equal arguments: strain(XX, u) and
    // strain(YY, u) are different values, so sums must neither cancel nor
    // share them.
    bool operator==(const Expr& o) const override;
    int type() const override { return kFuncExpr; }
    int IsFn() const override { return 1; }
    int IsEmpty() const override { return arg_ == nullptr; }
    int isDouble() const override { return 1; }
    int HasFunc(FnType f) const override;
    int HasPlace() const override;
    int isQuadPoint() const override;
    int NeedDeriv(const SolutionID& s) const override;
    void SetDC() override;
    void SetTran() override;
    void SetReal() override;
    void SetImag() override;
    // Material (code 16) never prints: it is refused with "Material()
    // should never be evaluated".
    std::ostream& write(std::ostream& os) const override;
    void clear() override;

    // Evaluation by function code. The one-argument functions apply
    // element-wise (their node and quadrature forms test argument and
    // result); the spatial operators (GradX/Y/Z, MagGrad, dot, delta, Quad)
    // work at quadrature points and inside elements only; the discrete
    // operators (grad, ddt, sgrad, Velocity, elastic) belong to the PDE
    // terms and are refused here, as is Material.
    void NodalStore(ElementInfo& info) override;
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The chain rule by function code; the functions without a derivative
    // are refused with a message naming them.
    Expr* Derivative(const SolutionID& s) override;

    // The spatial operators at a point inside an element: component c of
    // the gradient of the argument, its length, the dot product of the
    // gradients of the two list elements, 1 when the element is the one at
    // the point given by the three list elements, and the sum over the
    // element's quadrature points of the argument interpolated there.
    SelRet GCompute(Location& at, Element& element, int c);
    SelRet MGCompute(Location& at, Element& element);
    SelRet DotCompute(Location& at, Element& element);
    SelRet DeltaCompute(Location& at, Element& element);
    SelRet QuadCompute(Location& at, Element& element);

    static size_t HashOf(FnType fn, const Expr& arg);

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    FnType fn_;
    Expr* arg_;
    Expr* secondArg_ = nullptr;
    ExprModifier modifier_;
};

// The strain of a displacement expression, supplied by the elasticity terms
// of the solver (the quadrature form into a batch value, the per-node form
// and the form at a point). An entry not installed refuses.
struct StrainHooks {
    std::function<void(Values&, int, ElementInfo&, ExprModifier, Expr&)> quad;
    std::function<void(NodeValues&, int, ElementInfo&, ExprModifier, Expr&)> perNode;
    std::function<SelRet(Location&, Element&, Expr&, ExprModifier)> point;
};
StrainHooks& Strain();

#endif
