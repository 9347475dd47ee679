// The flux terms of an equation: a term whose operand stands inside a
// spatial operator. GradTerm (`grad`) and VelTerm (`velocity`) have a value
// at a point of an element, the flux vector; SG_Term (`sgrad`) and
// StrainTerm (`strain` without a component) have none; ElasticTerm
// (`elastic`) answers 0 with a notice.
#ifndef TERVAN_PDE_SPATIALTERM_H
#define TERVAN_PDE_SPATIALTERM_H

#include "pde/PartialTerm.h"

class SpatialTerm : public PartialTerm {
public:
    using PartialTerm::PartialTerm;

    // The kind queries (the copy of an equation rebuilds each flux term by
    // them).
    virtual int isVel() const { return 0; }
    virtual int isGrad() const { return 0; }
    virtual int isElastic() const { return 0; }
    virtual int isStrain() const { return 0; }
    virtual int isSG() const { return 0; }
    // Whether an interface equation holding the term needs equation numbers
    // of its own at the interface nodes.
    virtual int NeedInterfaceNumber() const { return 0; }
};

// The divergence of (factor times the gradient of the argument).
class GradTerm : public SpatialTerm {
public:
    using SpatialTerm::SpatialTerm;
    int isGrad() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }

    // c times the gradient at the point of the argument's node values
    // interpolated over the element, as a vector; c is the product of the
    // factors at the point (1 without factors). The factors and the node
    // values must be scalars.
    SelRet Compute(Location& at, Element& element) override;
};

// The divergence of (factor times a velocity given by three components).
class VelTerm : public SpatialTerm {
public:
    using SpatialTerm::SpatialTerm;
    int isVel() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }

    // c times (v_x, v_y, v_z) at the point, as a vector. The argument must
    // be a list of three scalar expressions ("VelTerm::Compute has only one
    // argument?!?", "VelTerm::Compute doesn't have three arguments?!?").
    SelRet Compute(Location& at, Element& element) override;
};

// The Scharfetter-Gummel flux.
class SG_Term : public SpatialTerm {
public:
    using SpatialTerm::SpatialTerm;
    int isSG() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }
};

// The elastic operator of the mechanics.
class ElasticTerm : public SpatialTerm {
public:
    using SpatialTerm::SpatialTerm;
    int isElastic() const override { return 1; }

    // Prints "Called ElasticTerm::Compute" on a line of its own and answers
    // the scalar 0; no factor is evaluated.
    SelRet Compute(Location& at, Element& element) override;
};

// The strain operator of the mechanics.
class StrainTerm : public SpatialTerm {
public:
    using SpatialTerm::SpatialTerm;
    int isStrain() const override { return 1; }
};

#endif
