// The signed terms an equation is split into. Every term holds up to four
// factor expressions: the product of the factors evaluated at quadrature
// points, the product of those evaluated at nodes, one tensor factor and
// the operand of the term's discrete operator. A derivative term (made by
// Derivative) also holds the derivatives of the four with respect to one
// solution variable and assembles the Jacobian block of a batch; the
// equation's own terms assemble the residual.
//
// TimeTerm is made for `ddt`, AreaTerm for every term without an operator;
// the flux terms derive from SpatialTerm (SpatialTerm.h).
//
// Batch conventions: R[i][c][e] is the residual of component c at node
// position i of batch entry e; J.block(i, j).at(a, b)[e] the derivative of
// component a at row position i with respect to component b at column
// position j. Every operation works on whole batches.
#ifndef TERVAN_PDE_PARTIALTERM_H
#define TERVAN_PDE_PARTIALTERM_H

#include <iosfwd>
#include <initializer_list>
#include <vector>

#include "expr/SelRet.h"
#include "math/Vector.h"
#include "pde/SolverTypes.h"

class Element;
class ElementInfo;
class ExprNodeSet;
class Expr;
class Location;
class Node;
class NodeValues;
class SolutionID;
class StaticMatrix;

class PartialTerm {
public:
    // The quadrature product, the nodal product, the tensor factor, the
    // operand (each may be null; a hold is taken on each present one) and
    // the structure's dimension.
    PartialTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    // Holds every present slot of o; not a derivative term's caches.
    PartialTerm(const PartialTerm& o);
    // Releases the held expressions.
    virtual ~PartialTerm();
    PartialTerm& operator=(const PartialTerm&) = delete;

    // A new term of the same kind with the same slots.
    virtual PartialTerm* Copy() const = 0;
    // A new term of the same kind holding the derivatives of its factors
    // with respect to s (the caller owns it).
    PartialTerm* Derivative(const SolutionID& s) const;
    // Fills the derivative slots.
    void TakeDerivative(const SolutionID& s);
    // Whether a factor depends on s.
    virtual int NeedDeriv(const SolutionID& s) const;
    // Whether the Jacobian block this derivative term assembles reads the
    // values of s: a factor or a derivative slot depends on s. The operand
    // itself enters the block only through a factor's derivative.
    virtual int JacobianReads(const SolutionID& s) const;

    Expr* qpFactor() const { return qpFactor_; }
    Expr* nodFactor() const { return nodFactor_; }
    Expr* tenFactor() const { return tenFactor_; }
    Expr* arg() const { return arg_; }
    Expr* qpDeriv() const { return qpDeriv_; }
    Expr* nodDeriv() const { return nodDeriv_; }
    Expr* tenDeriv() const { return tenDeriv_; }
    Expr* argDeriv() const { return argDeriv_; }
    int isDerivative() const { return isDerivative_; }
    int spaceDim() const { return spaceDim_; }
    bool HasQuad() const { return qpFactor_ != nullptr; }
    bool HasNode() const { return nodFactor_ != nullptr; }

    // Forgets the per-batch values of every held expression.
    virtual void ClearCached();
    // Adds every held expression and the nodes below it.
    void CollectNodes(ExprNodeSet& set) const;
    // The node pass before an assembly: the nodal stores of the factors.
    virtual void PreCompute(ElementInfo& nodes);

    // The residual of a batch into R (cleared first; a time term leaves R
    // alone and accumulates into its store).
    virtual void Assemble(ElementInfo& info, NodeValues& R);
    // The Jacobian block of a batch (derivative terms) into J, cleared
    // first.
    virtual void Assemble(ElementInfo& info, StaticMatrix& J);
    virtual int TimeLength() const { return 0; }

    // The term's value at one node or at one point of an element. The base
    // refuses ("PartialTerm::Compute called for base class").
    virtual SelRet Compute(Node& node);
    virtual SelRet Compute(Location& at, Element& element);

    virtual void SetDC();
    virtual void SetTran();
    virtual void SetReal();
    virtual void SetImag();

    virtual void write(std::ostream& os) const;

protected:
    // The product of the present quadrature and nodal factors at the point,
    // each of which must be a scalar; 1 when neither is present.
    double FactorsAt(Location& at, Element& element) const;
    // The nodal factor interpolated at point q (first component), or 1.
    void NodalAt(ElementInfo& info, int q, VectorStatic& out) const;
    // The quadrature factor at point q (first component), or 1.
    void QuadAt(ElementInfo& info, int q, VectorStatic& out) const;
    // NodalStore of the given slots (present ones that are evaluated at
    // nodes) on a batch of nodes.
    static void StoreNodal(ElementInfo& nodes, std::initializer_list<Expr*> slots);
    // Every present slot.
    template <class Fn>
    void EachSlot(Fn fn) const {
        for (Expr* e : {arg_, argDeriv_, qpFactor_, qpDeriv_, nodFactor_, nodDeriv_, tenFactor_, tenDeriv_})
            if (e != nullptr) fn(e);
    }

    int isDerivative_ = 0;
    int spaceDim_;
    Expr* qpFactor_ = nullptr;
    Expr* nodFactor_ = nullptr;
    Expr* arg_ = nullptr;
    Expr* tenFactor_ = nullptr;
    Expr* qpDeriv_ = nullptr;
    Expr* nodDeriv_ = nullptr;
    Expr* argDeriv_ = nullptr;
    Expr* tenDeriv_ = nullptr;
};

std::ostream& operator<<(std::ostream& os, const PartialTerm& t);

// A `ddt` term: it integrates its argument against the element mass,
// weighted by its nodal factor when it has one (k*ddt(C) stores k C), and
// accumulates the result per node and component in its current store; the
// time discretisation combines the stores of the time levels. Its Jacobian
// is the weighted mass times the time scale.
class TimeTerm : public PartialTerm {
public:
    using PartialTerm::PartialTerm;
    TimeTerm(const TimeTerm& o);
    PartialTerm* Copy() const override { return new TimeTerm(*this); }

    void PreCompute(ElementInfo& nodes) override;
    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;
    int TimeLength() const override { return currentStore_.size(); }
    void write(std::ostream& os) const override;

    void SetTimeScale(double s) { timeScale_ = s; }
    double timeScale() const { return timeScale_; }
    // Requests that the next ClearStore copy the current store into the
    // old (start of step) or intermediate store.
    void OldStore() { oldWanted_ = 1; }
    void MidStore() { midWanted_ = 1; }
    void ClearStore();
    // Copies the current store into the kept one (kTimeKept).
    void KeepCurrent() { keptStore_ = currentStore_; }
    // v += coef x the store of the time point (nothing for another
    // point); a store of another length than v is refused.
    void TimeScatter(int tp, Vector& v, double coef) const;
    // The error of store a against store b: e = (A - B) / (|B| rel +
    // bound), bound = abs x 1e-5, 1e-10 or 1e-15 in one, two or three
    // dimensions.
    UpdateReport TimeError(int a, int b, double rel, double abs) const;
    // Values per data index.
    int components() const { return components_; }
    const VectorDynamic& store(int tp) const;

private:
    void CheckFactors(const char* message) const;

    double timeScale_ = 0.0;
    int oldWanted_ = 0;
    int midWanted_ = 0;
    int components_ = 1;
    VectorDynamic oldStore_;
    VectorDynamic midStore_;
    VectorDynamic currentStore_;
    VectorDynamic keptStore_;
};

// A term without a discrete operator (a source or reaction term): its
// factors integrated over the element, lumped or consistent.
class AreaTerm : public PartialTerm {
public:
    using PartialTerm::PartialTerm;
    PartialTerm* Copy() const override { return new AreaTerm(*this); }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;
    // The block is the derivative of the product of the factors: a factor
    // is read only beside the other factor's derivative.
    int JacobianReads(const SolutionID& s) const override;
    // The factors' values at the node multiplied as SelRet values: a scalar
    // scales the other value and keeps its kind; two non-scalars are
    // refused ("adding mismatched types in SelRet *="). No factor gives the
    // scalar 0.
    SelRet Compute(Node& node) override;
    // The product of the factors at the point, each of which must be a
    // scalar; no factor gives 0.
    SelRet Compute(Location& at, Element& element) override;
    void write(std::ostream& os) const override;

private:
    void CheckNoArgument() const;
};

// Value arithmetic of the terms and equations. Negate: a scalar keeps only
// its first value. Add: the kinds must agree, else the refusal "adding
// mismatched types in SelRet +=" (or "-=" when subtracting). Multiply: a
// scalar times anything scales it; two non-scalars are refused.
namespace selret {
SelRet Negate(const SelRet& a);
SelRet Add(const SelRet& a, const SelRet& b, bool subtract);
SelRet Multiply(const SelRet& a, const SelRet& b);
// The first value of a scalar; anything else is refused with "using a
// scalar return on function that did not compute a scalar".
double Scalar(const SelRet& a);
}  // namespace selret

#endif
