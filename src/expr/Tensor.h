// A tensor grouping an argument list of component expressions. Tensors are
// made directly (never shared through the store's lookups). The PDE terms
// mark each tensor as spatial (gradient-type terms) or mechanics (elastic
// and strain terms); the mark selects the component map.
#ifndef TERVAN_EXPR_TENSOR_H
#define TERVAN_EXPR_TENSOR_H

#include "expr/Expr.h"

class Tensor : public Expr {
public:
    // `args` must be an argument list (a ComExpr); a hold is taken on it.
    // `dim` is the structure's dimension; `symmetric` 1 for stensor.
    Tensor(Expr& args, int dim, int symmetric);
    ~Tensor() override;

    Expr* args() const { return args_; }
    int dim() const { return dim_; }
    int symmetric() const { return symmetric_; }
    int spatial() const { return spatial_; }
    int mechanics() const { return mechanics_; }
    void SetSpatial(int on) { spatial_ = on; }
    void SetMechanics(int on) { mechanics_ = on; }

    // Builds the component map once (refused for an unmarked or doubly
    // marked tensor and for argument counts the map does not cover).
    void computemap();
    // The position in the argument list of component (i, j), 0 to 5 each;
    // -1 for a component that is identically 0.
    int Index(int i, int j);

    // Same symmetric and spatial marks and the very same argument list.
    bool operator==(const Expr& o) const override;
    int type() const override { return kTensor; }
    int IsOp() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int HasFunc(FnType f) const override;
    int HasPlace() const override;
    int isQuadPoint() const override;
    int NeedDeriv(const SolutionID& s) const override;
    void SetDC() override;
    void SetTran() override;
    void SetReal() override;
    void SetImag() override;
    std::ostream& write(std::ostream& os) const override;
    bool Findable() const override { return false; }
    void clear() override;

    // The array forms go to the argument list, which refuses them: the
    // terms read a tensor through Index only.
    void NodalStore(ElementInfo& info) override;
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    NodeValues& NodeEvaluate(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    // Refused.
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // A new tensor over the derivative of the argument list, with the same
    // dimension and symmetry (and neither mark).
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    Expr* args_;
    int dim_;
    int symmetric_;
    int spatial_ = 0;
    int mechanics_ = 0;
    int mapped_ = 0;
    int indexMap_[6][6];
};

#endif
