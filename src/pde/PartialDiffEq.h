// The equation of one solution variable on one mesh: its parsed expression
// tree split into signed time, spatial (flux) and area (source) terms.
// Besides the solver, commands build one for a single evaluation of an
// expression on a mesh (the plot variable of `select`, the field dumps).
//
// Built so far: construction, the split and the two pointwise evaluations.
// The batch assembly, derivative copies and printing come with the solver.
#ifndef TERVAN_PDE_PARTIALDIFFEQ_H
#define TERVAN_PDE_PARTIALDIFFEQ_H

#include <memory>
#include <vector>

#include "expr/SelRet.h"
#include "pde/PartialTerm.h"

class Element;
class Expr;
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
    };

    // The equation `equation` of `variable` on `mesh`; split messages go to
    // `interp`. The equation keeps a hold on the tree; the variable, the
    // mesh and the interpreter are not owned and must outlive it. Finds or
    // makes the structure's real node field "Weight". Nothing is split yet.
    PartialDiffEq(Expr& equation, const SolutionID& variable, Mesh& mesh, TclInterp_cl& interp);
    virtual ~PartialDiffEq();
    PartialDiffEq(const PartialDiffEq&) = delete;
    PartialDiffEq& operator=(const PartialDiffEq&) = delete;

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

protected:
    // Splits the tree into the term lists.
    int Split(Expr& tree);
    void AddTerm(Sign sign, Expr& term, int& failed);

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
};

#endif
