// The signed terms an equation is split into. Every term holds up to four
// factor expressions: the product of the factors evaluated at quadrature
// points, the product of those evaluated at nodes, one tensor factor and
// the operand of the term's discrete operator. TimeTerm is made for `ddt`,
// AreaTerm for every term without an operator; the flux terms derive from
// SpatialTerm (SpatialTerm.h).
//
// What is built here is the pointwise evaluation the commands use (the
// value of a term at a node or at a point of an element); the batch
// assembly of residuals and Jacobians comes with the solver.
#ifndef TERVAN_PDE_PARTIALTERM_H
#define TERVAN_PDE_PARTIALTERM_H

#include "expr/SelRet.h"

class Element;
class Expr;
class Location;
class Node;

class PartialTerm {
public:
    // The quadrature product, the nodal product, the tensor factor, the
    // operand (each may be null; a hold is taken on each present one) and
    // the structure's dimension.
    PartialTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    // Releases the held expressions.
    virtual ~PartialTerm();
    PartialTerm(const PartialTerm&) = delete;
    PartialTerm& operator=(const PartialTerm&) = delete;

    Expr* qpFactor() const { return qpFactor_; }
    Expr* nodFactor() const { return nodFactor_; }
    Expr* tenFactor() const { return tenFactor_; }
    Expr* arg() const { return arg_; }
    int spaceDim() const { return spaceDim_; }
    bool HasQuad() const { return qpFactor_ != nullptr; }
    bool HasNode() const { return nodFactor_ != nullptr; }

    // Forgets the per-batch values of every held expression.
    virtual void ClearCached();

    // The term's value at one node or at one point of an element. The base
    // refuses ("PartialTerm::Compute called for base class"): a term kind
    // without a value of its own (time terms, Scharfetter-Gummel and strain
    // flux terms) cannot be evaluated pointwise.
    virtual SelRet Compute(Node& node);
    virtual SelRet Compute(Location& at, Element& element);

protected:
    // The product of the present quadrature and nodal factors at the point,
    // each of which must be a scalar; 1 when neither is present.
    double FactorsAt(Location& at, Element& element) const;

    int spaceDim_;
    Expr* qpFactor_ = nullptr;
    Expr* nodFactor_ = nullptr;
    Expr* arg_ = nullptr;
    Expr* tenFactor_ = nullptr;
};

// A `ddt` term. Its values belong to the time discretisation; it has no
// pointwise value.
class TimeTerm : public PartialTerm {
public:
    using PartialTerm::PartialTerm;
};

// A term without a discrete operator (a source or reaction term): the
// product of its quadrature and nodal factors. The tensor factor plays no
// part in its value.
class AreaTerm : public PartialTerm {
public:
    using PartialTerm::PartialTerm;

    // The factors' values at the node multiplied as SelRet values: a scalar
    // scales the other value and keeps its kind; two non-scalars are
    // refused ("adding mismatched types in SelRet *="). No factor gives the
    // scalar 0.
    SelRet Compute(Node& node) override;
    // The product of the factors at the point, each of which must be a
    // scalar; no factor gives 0.
    SelRet Compute(Location& at, Element& element) override;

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
