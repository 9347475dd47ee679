// A leaf that reads a solution variable in a region of one structure:
// optionally one component (X, Y, Z), the small-signal real or imaginary
// part, or the value on one side of an interface (modifier 6).
//
// Its identity is the variable, the region, the modifier and the
// structure: the same variable parsed on another structure is another
// leaf. A leaf is retired when the solution state is cleared while
// something still holds it: it then forgets its storage, equals only
// itself and is never handed out again.
#ifndef TERVAN_EXPR_SOLEXPR_H
#define TERVAN_EXPR_SOLEXPR_H

#include "expr/Expr.h"

class FieldServer;
class NodeBlock;
class RealData;
class Region;
class Solution;
class Vector;

class SolExpr : public Expr {
public:
    // The variable `s` (not owned) on `structure` with its storage there
    // (`storage`, not owned, may be null), read in `region`.
    SolExpr(const SolutionID& s, FieldServer* structure, Solution* storage, const Region& region,
            ExprModifier modifier);

    const SolutionID& variable() const { return *solution_; }
    FieldServer* structure() const { return structure_; }
    Solution* storage() const { return storage_; }
    const Region* region() const { return region_; }
    ExprModifier modifier() const { return modifier_; }
    bool retired() const { return retired_; }
    // Forgets the storage and the structure; see the class comment.
    void Retire();

    bool operator==(const Expr& o) const override;
    bool operator<(const Expr& o) const override;
    int type() const override { return kSolExpr; }
    int IsLeaf() const override { return 1; }
    int IsEmpty() const override { return 0; }
    int isDouble() const override;
    int isVector() const override;
    int NeedDeriv(const SolutionID& s) const override;
    std::ostream& write(std::ostream& os) const override;
    bool Findable() const override { return !retired_; }
    // The leaf keeps the variable it reads.
    void SetLabel(const SolutionID*) override {}
    void clear() override;

    // The array forms read the stored copy the batch asks for (modifier
    // Real and Imag: the small-signal parts; otherwise "Old" when the
    // batch's time point is 1, "Beg" when it is 0, else the value); a
    // vector variable reads its component fields. A scalar fills every
    // component of the batch. ForceNodeEval tests the values, NodeEvaluate
    // does not. The point forms read the current copy.
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    NodeValues& NodeEvaluate(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    // The value at the point, repeated at every node position.
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    // A scalar, or for a vector variable the vector (x, y, z as the mesh's
    // dimension has them) or, with modifier X, Y or Z, that component.
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The place indicator for the leaf's own variable, else 0.
    Expr* Derivative(const SolutionID& s) override;
    // The copy a leaf without a modifier reads: the value (steady and
    // transient analyses) or the small-signal real or imaginary part.
    void SetDC() override { part_ = kModNone; }
    void SetTran() override { part_ = kModNone; }
    void SetReal() override { part_ = kModReal; }
    void SetImag() override { part_ = kModImag; }

    // The component of the variable that component c of a batch reads.
    int ReadDimension(int c) const;
    // The node position whose nodes are read for position p: on an
    // interface batch, a leaf of one side reads that side's position of
    // p's group of three.
    int ReadRegion(ElementInfo& info, int p) const;

protected:
    void BuildText(std::string& out, int flag) const override;
    bool PrintsLabel() const override { return false; }

private:
    // The storage, refused when the leaf has none.
    Solution& Storage() const;
    // The stored copy a batch reads, and the one the point forms read.
    int ArrayCopy(const ElementInfo& info) const;
    // The value at quadrature point `point` of every element of the batch,
    // interpolated from the nodes (a scalar repeated in every component).
    void InterpolateQuad(Values& out, int point, ElementInfo& info);
    int PointCopy() const;
    // The gather of a copy (component for vector variables) at position p,
    // refused when the storage lacks that copy.
    const Vector& GatherAt(ElementInfo& info, int p, int copy, int component) const;
    void FillNodes(ElementInfo& info, NodeValues& out) const;
    // The field the point forms read (the component `axis` of a vector
    // variable), refused when the storage lacks it.
    const RealData& PointField(int axis) const;
    // The point value from read(field) of each field the leaf reads.
    template <class Read>
    SelRet PointValue(int dim, Read read) const;

    FieldServer* structure_;
    Solution* storage_;
    ExprModifier modifier_;
    const Region* region_;
    bool retired_ = false;
    ExprModifier part_ = kModNone;
};

#endif
