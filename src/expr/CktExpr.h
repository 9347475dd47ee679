// A leaf that reads the value of a named circuit node in the current
// analysis mode (0 DC, 1 transient, 2 real part, 3 imaginary part).
// Leaves are found again by the node's name (and node); when the circuit
// deletes a node its leaves are forgotten (clear): no later parse shares
// them, and one still held refuses to evaluate.
#ifndef TERVAN_EXPR_CKTEXPR_H
#define TERVAN_EXPR_CKTEXPR_H

#include <string>

#include "expr/Expr.h"

class CktNode;

class CktExpr : public Expr {
public:
    // The node (not owned) named `name`, whose value expressions are
    // evaluated in `interp` (not owned).
    CktExpr(TclInterp_cl& interp, CktNode& node, const std::string& name);
    // The lookup hash of the leaves of the node named `name`.
    static size_t Hash(const std::string& name);

    CktNode* circuitNode() const { return node_; }
    TclInterp_cl* interp() const { return interp_; }
    const std::string& name() const { return name_; }
    int mode() const { return mode_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kCktExpr; }
    int IsLeaf() const override { return 1; }
    int IsEmpty() const override { return 0; }
    bool Findable() const override { return node_ != nullptr; }
    int isDouble() const override { return 1; }
    std::ostream& write(std::ostream& os) const override;
    void SetDC() override { mode_ = 0; }
    void SetTran() override { mode_ = 1; }
    void SetReal() override { mode_ = 2; }
    void SetImag() override { mode_ = 3; }
    void clear() override;

    // The node's value in the current mode (the real or imaginary part
    // added in modes 2 and 3) in every entry; ForceNodeEval tests it. The
    // quadrature and point forms are refused.
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    NodeValues& NodeEvaluate(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The constant 0.
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;
    bool PrintsLabel() const override { return false; }

private:
    double Value() const;

    TclInterp_cl* interp_;
    CktNode* node_;
    std::string name_;
    int mode_ = 0;
};

#endif
