// A leaf that reads a stored real data field of the structure, or one of
// the point coordinates.
#ifndef TERVAN_EXPR_DATAFIELD_H
#define TERVAN_EXPR_DATAFIELD_H

#include <string>

#include "expr/Expr.h"

class NodeBlock;
class RealData;

class DataField : public Expr {
public:
    enum DType : int { kStored = 0, kX = 1, kY = 2, kZ = 3 };

    // A stored field (kind 0; `data` must not be null, not owned) or a
    // coordinate (kinds 1-3; `data` is ignored). `name` is the field's
    // name as printed.
    DataField(DType dtype, const RealData* data, const std::string& name);

    DType dtype() const { return dtype_; }
    const RealData* data() const { return data_; }
    const std::string& name() const { return name_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kDataField; }
    int IsLeaf() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int isDouble() const override { return 1; }
    int isVector() const override { return 0; }
    std::ostream& write(std::ostream& os) const override;
    void clear() override;

    // The array forms gather the field (or the coordinate in the user's
    // length unit) at the nodes of each node position, in every component;
    // a value that is not finite is refused ("Gather problem").
    // ForceNodeEval also tests the values, NodeEvaluate does not.
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    NodeValues& NodeEvaluate(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    // The value at the point, repeated at every node position.
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The constant 0.
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;
    bool PrintsLabel() const override { return false; }

private:
    // The value at one node (0 for a missing node), checked finite.
    double At(const Node* n) const;
    // The values at the nodes of one node position of a batch.
    void GatherBlock(const NodeBlock& block, int length, double* out) const;
    void FillNodes(ElementInfo& info, NodeValues& out) const;

    DType dtype_;
    const RealData* data_;
    std::string name_;
};

#endif
