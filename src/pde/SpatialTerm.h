// The flux terms of an equation: a term whose operand stands inside a
// spatial operator. Flux terms write minus the integral of the flux dotted
// with the test function's gradient (integration by parts); the
// Scharfetter-Gummel term writes +F at the first node of a coupling and -F
// at the second.
//
//   GradTerm     grad(u), optionally with a spatial tensor: the flux
//                f g T grad u (T the identity without a tensor)
//   VelTerm      velocity(vx, vy, vz): the flux f g v
//   SG_Term      sgrad(c, phi): the exponentially fitted flux along the
//                box-method couplings
//   ElasticTerm  T*elastic(u): the integral of B^T C B u
//   StrainTerm   T*strain(e): the integral of B^T C e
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
    void write(std::ostream& os) const override;

protected:
    // PartialTerm::JacobianReads, or the operand depends on s.
    int ReadsOperand(const SolutionID& s) const;
    // The number of gradient components the structure uses.
    int GradDims(ElementInfo& info) const;
};

// The divergence of (factor times T times the gradient of the argument).
class GradTerm : public SpatialTerm {
public:
    GradTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    PartialTerm* Copy() const override { return new GradTerm(*this); }
    int isGrad() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;

    // c times the gradient at the point of the argument's node values
    // interpolated over the element, as a vector; c is the product of the
    // factors at the point (1 without factors). The factors and the node
    // values must be scalars.
    SelRet Compute(Location& at, Element& element) override;
};

// The divergence of (factor times a velocity given by three components).
class VelTerm : public SpatialTerm {
public:
    VelTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    PartialTerm* Copy() const override { return new VelTerm(*this); }
    // The velocity list is evaluated at quadrature points; only the
    // factors are kept at nodes.
    void PreCompute(ElementInfo& nodes) override { StoreNodal(nodes, {nodFactor_, nodDeriv_, tenFactor_, tenDeriv_}); }
    int isVel() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }
    // The velocity components enter the Jacobian themselves.
    int JacobianReads(const SolutionID& s) const override { return ReadsOperand(s); }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;

    // c times (v_x, v_y, v_z) at the point, as a vector. The argument must
    // be a list of three scalar expressions ("VelTerm::Compute has only one
    // argument?!?", "VelTerm::Compute doesn't have three arguments?!?").
    SelRet Compute(Location& at, Element& element) override;
};

// The Scharfetter-Gummel flux of c driven by phi, arg = (c, phi):
// F = kappa [B(phi_a - phi_b) c_a - B(phi_b - phi_a) c_b] per coupling.
class SG_Term : public SpatialTerm {
public:
    SG_Term(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    PartialTerm* Copy() const override { return new SG_Term(*this); }
    int isSG() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }
    // The Bernoulli weights read phi.
    int JacobianReads(const SolutionID& s) const override { return ReadsOperand(s); }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;
};

// The Bernoulli function B(x) = x / (e^x - 1) and its derivative, accurate
// to rounding over the whole range (no cancellation near 0, no overflow
// for large |x|).
double Bernoulli(double x);
double BernoulliDeriv(double x);

// B(d), B(-d), B'(d) and B'(-d) from one exponential of |d|: each equals
// Bernoulli's and BernoulliDeriv's own value to the last bit (the same
// operations in the same order), at a quarter of the exponentials.
struct BernoulliPair {
    double plus = 1.0, minus = 1.0;       // B(d), B(-d)
    double dplus = -0.5, dminus = -0.5;   // B'(d), B'(-d)
    // withDeriv false leaves dplus and dminus unset.
    BernoulliPair(double d, bool withDeriv);
    // The same given b = B(|d|) (unread for d == 0), as Magnitude gives it.
    BernoulliPair(double d, double b, bool withDeriv);
    // B(a) for a = |d| > 0.
    static double Magnitude(double a);
};

// The elastic operator of the mechanics.
// Every strain row of the shape takes part (three in two dimensions, six
// in three), with the B-matrix of each quadrature point itself.
class ElasticTerm : public SpatialTerm {
public:
    ElasticTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    PartialTerm* Copy() const override { return new ElasticTerm(*this); }
    int isElastic() const override { return 1; }
    int NeedInterfaceNumber() const override { return 1; }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;

    // Prints "Called ElasticTerm::Compute" on a line of its own and answers
    // the scalar 0; no factor is evaluated.
    SelRet Compute(Location& at, Element& element) override;
};

// The strain operator of the mechanics: nodal forces of a prescribed
// strain.
class StrainTerm : public SpatialTerm {
public:
    StrainTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim);
    PartialTerm* Copy() const override { return new StrainTerm(*this); }
    int isStrain() const override { return 1; }

    void Assemble(ElementInfo& info, NodeValues& R) override;
    void Assemble(ElementInfo& info, StaticMatrix& J) override;
};

// Installs the strain value of the equation language (strain(XX, u) at a
// quadrature point of a batch, per node, and at a point of an element: the
// strain of that point itself). Done when the library is loaded; calling it
// makes sure the linker keeps it.
void InstallStrainHooks();

#endif
