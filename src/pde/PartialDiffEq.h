// The equation of one solution variable on one mesh: its parsed expression
// tree split into signed time, spatial (flux) and area (source) terms.
// Besides the solver, commands build one for a single evaluation of an
// expression on a mesh (the plot variable of `select`, the field dumps).
//
// A copy turned into its derivative with respect to one unknown
// (Derivative) assembles the Jacobian block of a batch; the equation itself
// assembles the residual.
#ifndef TERVAN_PDE_PARTIALDIFFEQ_H
#define TERVAN_PDE_PARTIALDIFFEQ_H

#include <iosfwd>
#include <memory>
#include <vector>

#include "expr/SelRet.h"
#include "pde/PartialTerm.h"

class AssemblyInfo;
class Element;
class ElementInfo;
class Expr;
class ExprNodeSet;
class NodeValues;
class StaticMatrix;
class Vector;
class FieldServer;
class Location;
class Mesh;
class Node;
class RealData;
class SolutionID;
class TclInterp_cl;

class PartialDiffEq {
public:
    enum Sign { kPlus = 0, kMinus = 1 };
    struct SignedTerm {
        Sign sign;
        std::unique_ptr<PartialTerm> term;
        // On an interface: 0 the interface itself, 1 or 2 a side.
        int side = 0;
    };

    // The equation `equation` of `variable` on `mesh`; split messages go to
    // `interp`. The equation keeps a hold on the tree; the variable, the
    // mesh and the interpreter are not owned and must outlive it. Finds or
    // makes the structure's real node field "Weight". Nothing is split yet.
    PartialDiffEq(Expr& equation, const SolutionID& variable, Mesh& mesh, TclInterp_cl& interp);
    // The equation of a bound of `structure` (no mesh).
    PartialDiffEq(Expr& equation, const SolutionID& variable, FieldServer& structure, TclInterp_cl& interp);
    // A copy of every term (same kinds, signs and order); steady as the
    // source, timeOnly cleared.
    PartialDiffEq(const PartialDiffEq& o);
    virtual ~PartialDiffEq();
    PartialDiffEq& operator=(const PartialDiffEq&) = delete;

    // Turns this equation (normally a fresh copy) into its derivative with
    // respect to s: every term that depends on s becomes its derivative
    // term, the others are dropped.
    virtual void Derivative(const SolutionID& s);
    // Whether any term depends on s.
    virtual int NeedDeriv(const SolutionID& s) const;
    // On a derivative copy: whether the Jacobian block reads the values of s
    // (PartialTerm::JacobianReads of any term).
    int JacobianReads(const SolutionID& s) const;

    // The residual of a batch into out (shape: node positions, the
    // equation's components, the batch length). With `areaOnly` only the
    // area terms take part; time terms only when not steady. Adds the
    // batch's node weights into the "Weight" field.
    virtual void Assemble(ElementInfo& info, NodeValues& out, int areaOnly);
    void AreaAssemble(ElementInfo& info, NodeValues& out) { Assemble(info, out, 1); }
    // The Jacobian block of a batch (on a derivative copy) into out: time
    // terms unless steady, spatial and area terms unless timeOnly.
    virtual void Assemble(ElementInfo& info, StaticMatrix& out);
    // The node pass before an assembly (a batch of the mesh's nodes).
    virtual void PreCompute(ElementInfo& nodes);

    // Time-term stores: v = sum over the time terms of coef x sign x the
    // store of the time point (v must have TimeLength values).
    void TimeScatter(int tp, Vector& v, double coef) const;
    int TimeLength() const;
    UpdateReport TimeError(int a, int b, double rel, double abs) const;
    void OldStore();
    void MidStore();
    void ClearStore();
    // Every time term's current store into its kept one (kTimeKept).
    void KeepCurrent();
    // Clears `steady` and gives every time term the scale of its Jacobian.
    void SetTimeScale(double s);
    void SetSteady(int on) { steady_ = on; }
    // Whether the residual assembly adds the batch's node weights into the
    // "Weight" field (on by default; the solver keeps it on for one
    // equation per mesh, so that the field holds each weight once).
    void SetSumWeights(int on) { sumWeights_ = on; }
    void SetTimeOnly(int on) { timeOnly_ = on; }
    // Nodal: every term weights nodally whatever LumpedElements, so that
    // the equation holds at each node (a fixed bound's). Copies keep it.
    void SetNodal(int on) { nodal_ = on; }
    int nodal() const { return nodal_; }

    // Splits the equation into its terms: 0 on success, 1 when a term
    // cannot be split (the reasons are in the interpreter result; the terms
    // found before stay). Called once, right after construction.
    virtual int SplitTerms();

    // The value of the area terms at a node, combined by their signs (kind
    // 0 and zeros without area terms). Terms of different kinds are refused
    // ("adding mismatched types in SelRet +=" or "-=").
    virtual SelRet Compute(Node& node);
    // The value at a point inside an element: the signed sum A of the area
    // terms (each must be a scalar: "area terms should only return
    // scalars"); without spatial terms A itself; otherwise the signed sum S
    // of the spatial terms (vectors of one kind: "spatial terms should only
    // return vectors or mechanics vectors") scaled by A, or S alone when
    // there is no area term.
    virtual SelRet Compute(Location& at, Element& element);

    // Whether an area term has a quadrature (nodal) factor.
    bool HasQuadArea() const;
    bool HasNodeArea() const;

    const std::vector<SignedTerm>& timeTerms() const { return timeTerms_; }
    const std::vector<SignedTerm>& spatialTerms() const { return spatialTerms_; }
    const std::vector<SignedTerm>& areaTerms() const { return areaTerms_; }
    int TimeCount() const { return static_cast<int>(timeTerms_.size()); }
    int SpatialCount() const { return static_cast<int>(spatialTerms_.size()); }
    int AreaCount() const { return static_cast<int>(areaTerms_.size()); }

    Expr* equation() const { return equation_; }
    const SolutionID& variable() const { return *variable_; }
    Mesh* mesh() const { return mesh_; }
    FieldServer* structure() const { return structure_; }
    // Values per node: the structure's dimension for a vector variable,
    // else 1.
    int components() const { return components_; }
    int steady() const { return steady_; }
    int timeOnly() const { return timeOnly_; }
    RealData* weight() const { return weight_; }

    // Forgets the per-batch values of every term.
    void ClearCached();
    // Switches every term's solution leaves to the steady, small-signal
    // real or small-signal imaginary copy.
    void SetDC();
    void SetReal();
    void SetImag();
    // Adds the nodes of the equation and of every term.
    void CollectNodes(ExprNodeSet& set) const;
    // Whether an interface equation holding these terms needs equation
    // numbers of its own (always 0 for a plain equation).
    virtual int NeedInterfaceNumber() const { return 0; }

protected:
    // Splits the tree into the term lists.
    int Split(Expr& tree, int side = 0);
    // The lists in the order the Jacobian takes them.
    template <class Fn>
    void EachList(Fn fn) {
        fn(timeTerms_);
        fn(spatialTerms_);
        fn(areaTerms_);
    }
    void AddTerm(Sign sign, Expr& term, int& failed, int side);
    // Residual and Jacobian rows of a term with side s > 0 are restricted
    // to the node slots s, s + 3, ... of an interface batch (set by the
    // interface equation).
    int sideRows_ = 0;
    int nodal_ = 0;
    // The per-term scratch of the two assemblies, made at first use and
    // never shared between equations (an equation's Tcl part may start
    // another solver's assembly).
    std::unique_ptr<NodeValues> termValues_;
    std::unique_ptr<StaticMatrix> termBlock_;

    TclInterp_cl* interp_;
    const SolutionID* variable_;
    Mesh* mesh_;
    FieldServer* structure_;
    Expr* equation_ = nullptr;
    int components_ = 1;
    int steady_ = 1;
    int timeOnly_ = 0;
    std::vector<SignedTerm> timeTerms_;
    std::vector<SignedTerm> spatialTerms_;
    std::vector<SignedTerm> areaTerms_;
    RealData* weight_ = nullptr;
    int sumWeights_ = 1;

private:
    // Adds the batch's node weights into weight_, or, over the batches of a
    // kept record whose weights a full pass has already summed, writes
    // those sums at its first batch: the same numbers without the sums.
    void SumWeights(AssemblyInfo& a);
    // The node weights of the last full summing pass over a kept record:
    // its mesh and layout stamp, the lumping option, and per node of the
    // mesh (in its node list's order) the sum.
    struct KeptWeights {
        const Mesh* mesh = nullptr;
        unsigned long stamp = 0;
        int lumped = -1;
        bool valid = false;
        // The batches summed in order so far in the pass in hand.
        size_t summed = 0;
        std::vector<double> values;
    };
    KeptWeights keptWeights_;
};

// The equation of a variable on an interface mesh: the interface equation
// and two side equations, whose terms act only on the node slots of their
// side of an interface batch (slot 3c + s for side s of corner c); the
// Jacobian rows are restricted alike, its columns cover every slot.
class InterfacePDE : public PartialDiffEq {
public:
    InterfacePDE(Expr& equation, const SolutionID& variable, Mesh& mesh, TclInterp_cl& interp);
    InterfacePDE(const InterfacePDE& o);
    ~InterfacePDE() override;
    // Takes a hold on each present side equation (before SplitTerms).
    void SetSideEquations(Expr* side1, Expr* side2);
    int SplitTerms() override;
    // False for a continuous variable; else whether a time term, an area
    // term in the variable itself or a flux term needs interface numbers.
    int NeedInterfaceNumber() const override;

private:
    Expr* side1_ = nullptr;
    Expr* side2_ = nullptr;
};

// The equation's terms under the headings "Time Terms", "Spatial Terms"
// and "Area Terms", one line per term with "+ " or "- ".
std::ostream& operator<<(std::ostream& os, const PartialDiffEq& eq);

#endif
