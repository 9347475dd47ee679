// The equation objects the solver drives: one per solved variable and
// bulk mesh (GenericPDE), interface mesh (GenericBC) or bound
// (ReflectPDE). Each reads its equation from the parameter database,
// splits it, makes one derivative copy per unknown it depends on, numbers
// the equations of its nodes, assembles residual and Jacobian blocks of
// element batches into the right-hand side and the matrix, and applies the
// Newton update to the variable's values.
//
// Equation numbers count from 1 (0: none); the matrix row and vector index
// are the number less one. Rows go through the solver's equation map
// (identity unless an interface or a fixed bound moves an equation);
// columns never do.
#ifndef TERVAN_PDE_PDEOBJECTS_H
#define TERVAN_PDE_PDEOBJECTS_H

#include <memory>
#include <string>
#include <vector>

#include "batch/Solution.h"
#include "pde/PartialDiffEq.h"
#include "pde/SolverTypes.h"

class Bound;
class ElementInfo;
class Expr;
class ExprNodeSet;
class FieldServer;
class IntBlock;
class IntData;
class LocationData;
class Matrix;
class Mesh;
class Node;
class SolutionID;
class TclInterp_cl;
class Vector;
struct AssemblyScratch;

using EquationMap = std::vector<long>;

class PDEinMaterial {
public:
    PDEinMaterial(TclInterp_cl& interp, Mesh* mesh, Bound* bound);
    virtual ~PDEinMaterial() = default;
    PDEinMaterial(const PDEinMaterial&) = delete;
    PDEinMaterial& operator=(const PDEinMaterial&) = delete;

    Mesh* mesh() const { return mesh_; }
    Bound* bound() const { return bound_; }
    FieldServer* structure() const { return structure_; }
    Solution* solution() const { return solution_; }

protected:
    TclInterp_cl* interp_;
    Mesh* mesh_;
    Bound* bound_;
    FieldServer* structure_;
    Solution* solution_ = nullptr;
};

class GenericPDE : public PDEinMaterial {
public:
    GenericPDE(TclInterp_cl& interp, Mesh& mesh, const SolutionID& variable);
    GenericPDE(TclInterp_cl& interp, Bound& bound, const SolutionID& variable);
    ~GenericPDE() override;

    const SolutionID& variable() const { return *variable_; }
    // The parameter-database name of the mesh's region or the bound.
    std::string RegionName() const;

    // Reads the parameters and the equation, parses and splits it, makes
    // the derivative copies and numbers the equations: 0, or 1 with the
    // reason in the interpreter result.
    virtual int SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count);
    // The C++ form: the equation given as text instead of read.
    int SetEquation(SolverType t, const std::string& text, const std::vector<Solution*>& unknowns, int& count);
    virtual int SetEqnNumbers(SolverType t, int& count) { return NumberEquations(t, count); }
    virtual int NumberEquations(SolverType t, int& count);
    virtual void EquationMapping(SolverType, EquationMap&) {}
    virtual long NumberNZero();
    virtual int SetConvParams(const std::string& name);

    virtual void PreCompute(ElementInfo& nodes);
    virtual void ClearCached();
    // Residual (and with A the Jacobian) of a batch.
    virtual void Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map);
    virtual void TimeScatter(int tp, Vector& v, double c, const EquationMap& map);
    virtual void ClearVector(SolverType t, Vector& v);
    virtual UpdateReport Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map);
    // The largest magnitude of the variable on this object's nodes (0 for
    // a vector variable).
    double Peak() const;
    // The variable's largest magnitude over every object that solves it:
    // the scale on which a value held at zero is judged (see NodeUpdate).
    void SetPeak(double peak) { peak_ = peak; }
    // The small-signal system of a batch: with K the
    // Jacobian of the spatial and area terms and C that of the time terms
    // (times the time scale the solver set), every node pair receives
    // [[K, -C], [C, K]] on the real and imaginary equations; the
    // right-hand side of the rows is set to 0. A vector variable has a
    // real and an imaginary equation per component.
    virtual void ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map);
    // Stores the small-signal solution in the Real and Imag fields.
    virtual UpdateReport ACUpdate(Vector& x, IntData& done, const EquationMap& map);
    virtual UpdateReport TimeError(int a, int b);
    // The explicit error estimate of a step dt from the right-hand sides a
    // and b: e = (a + b) dt / 2 over the node weight, scaled by 10 rel |u|
    // + abs; zero for an equation without time terms.
    virtual UpdateReport ExplicitError(const Vector& a, const Vector& b, double dt);
    int IsSteady() const { return pde_ == nullptr || pde_->TimeCount() == 0; }
    void SetSteady(int on);
    // Whether this object's equations sum (and clear) the node weights.
    void SetSumWeights(int on);
    void SetTimeScale(double s);
    void OldStore();
    void MidStore();
    void ClearStore();
    void KeepCurrent();

    PartialDiffEq* pde() const { return pde_.get(); }
    // The grid velocity of a moving-grid step (not owned; null: none).
    void SetVelocity(LocationData* w) { velocity_ = w; }
    LocationData* velocity() const { return velocity_; }
    // Adds every expression node the object evaluates.
    void CollectNodes(ExprNodeSet& set) const;
    PartialDiffEq* derivative(int i) const { return derivatives_[static_cast<size_t>(i)].get(); }
    // Whether the Jacobian blocks this object assembles read the values of
    // any of its unknowns (a nonlinear equation). False when every block
    // is the same whatever the unknowns hold.
    bool JacobianReadsUnknowns() const;
    int components() const;
    // Whether an update writes back into dx, at each equation it moves
    // plainly, the change its value took (old - new: the step as the
    // values' rounding left it), for a residual made from the steps.
    void SetWriteSteps(bool on) { writeSteps_ = on; }

protected:
    // Taken when made: the clean-up at destruction must not reach a mesh
    // or bound that a grid change has already deleted.
    std::string regionName_;
    // Builds pde_ from the parsed tree (held by the caller) and the
    // derivative copies; 0 or 1.
    int BuildFromTree(Expr& tree, const std::vector<Solution*>& unknowns);
    virtual std::unique_ptr<PartialDiffEq> MakeEquation(Expr& tree);
    // The equation-number field of component c of s.
    static IntData* Numbers(Solution& s, int c);
    // The small-signal equation numbers and field of part 0 (real) or 1
    // (imaginary) of component c of s (a scalar variable: its own).
    static IntData* ACNumbers(Solution& s, int part, int c);
    static RealData* ACField(Solution& s, int part, int c);
    // The components unknown j couples as small-signal columns, or 0 when
    // some component lacks its real or imaginary equation numbers.
    int ACColumnComponents(size_t j) const;
    // The real and imaginary equation numbers (magnitudes, 0 where the
    // batch has no node) of component c of s at node slot a of a batch,
    // into re and im from index 1.
    static void ACNodeNumbers(ElementInfo& info, Solution& s, int a, int c, IntBlock& re, IntBlock& im);
    // Numbers one node.
    int NumberNode(SolverType t, Node& n, int& count);
    // The done marks of a node (and of every node at its point for a
    // continuous variable).
    void MarkDone(Node& n, IntData& done);
    void SetValue(Node& n, RealData& f, double v);
    // The equation-number and value fields of each component, looked up
    // once per update pass; returns the component count.
    int UpdateFields(IntData* numbers[3], RealData* values[3]);
    // Applies the update of one component at n (its equation numbers and
    // values) and enters it into r, rsq and usq (nothing is returned: a
    // report copied per node and component cost more than the update).
    void NodeUpdate(Node& n, IntData& numbers, RealData& field, Vector& dx, Vector& rhs, const EquationMap& map,
                    bool useMap, UpdateReport& r, double& rsq, double& usq);
    std::string Label() const;
    // The assembly of a batch with the use-map flag.
    void AssembleBatch(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map, bool useMap);
    // The equation numbers of a batch: its rows per node slot and
    // component, then the columns per unknown, node slot and component
    // (zeros where the unknown has no such number field), length numbers
    // each. Kept with the equation for the batches of a kept record.
    const int* BatchNumbers(ElementInfo& info, Matrix* A, const EquationMap& map, bool useMap);
    // Looks them up from the number fields (rows' first, as NumberFields
    // gives them) into out, with the least and largest row number.
    void LookUpNumbers(ElementInfo& info, Matrix* A, const EquationMap& map, bool useMap,
                       const std::vector<IntData*>& fields, std::vector<int>& out, long& least, long& most);
    // The number fields of the rows' components and of every unknown's.
    void NumberFields(std::vector<IntData*>& fields);
    // The components unknown j couples as columns.
    int ColumnComponents(size_t j) const;
    // The small-signal assembly and update with the use-map flag.
    void ACAssembleBatch(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map, bool useMap);
    UpdateReport ACUpdateNodes(Vector& x, IntData& done, const EquationMap& map, bool useMap);

    // The batch's row numbers, Jacobian block and residual, made at first
    // use and kept with the equation (an equation's Tcl part may start
    // another solver's assembly).
    AssemblyScratch& Scratch();
    std::unique_ptr<AssemblyScratch> scratch_;

    const SolutionID* variable_;
    std::vector<Solution*> unknowns_;
    Expr* tree_ = nullptr;
    std::unique_ptr<PartialDiffEq> pde_;
    std::vector<std::unique_ptr<PartialDiffEq>> derivatives_;
    VectorDynamic scatter_;
    LocationData* velocity_ = nullptr;
    int derived_ = 0;
    int damp_ = 0;
    double dampValue_ = 1.0;
    int negative_ = 0;
    bool writeSteps_ = false;
    double absError_ = 1e-6;
    double relError_ = 0.01;
    double peak_ = 0.0;
};

// The equation of a variable on an interface mesh: the interface equation
// (the bare variable without one) and the two side equations, whose terms
// act on the node slots of their side; with "Fixed" the two sides share one
// equation per point.
class GenericBC : public GenericPDE {
public:
    GenericBC(TclInterp_cl& interp, Mesh& mesh, const SolutionID& variable);

    int SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count) override;
    // The C++ form of the set-up: the three texts (empty: absent) and the
    // Fixed flag.
    int SetEquations(SolverType t, const std::string& own, const std::string& side1, const std::string& side2,
                     int fixed, const std::vector<Solution*>& unknowns, int& count);
    int NumberEquations(SolverType t, int& count) override;
    void EquationMapping(SolverType t, EquationMap& map) override;
    long NumberNZero() override;
    void Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map) override;
    void TimeScatter(int tp, Vector& v, double c, const EquationMap& map) override;
    void ClearVector(SolverType t, Vector& v) override;
    UpdateReport Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map) override;
    // The small-signal forms: node rows through the map unless the sides
    // are tied ("Fixed"), where the side-one nodes' parts are stored here.
    void ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map) override;
    UpdateReport ACUpdate(Vector& x, IntData& done, const EquationMap& map) override;
    int fixed() const { return fixed_; }

private:
    std::vector<IntData*> Fields(SolverType t) const;
    std::unique_ptr<PartialDiffEq> MakeEquation(Expr& tree) override;
    Node& Side(Node& n, int side) const;
    int fixed_ = 0;
    // Whether the interface equation was given (not the bare variable).
    int ownEquation_ = 0;
    Expr* side1_ = nullptr;
    Expr* side2_ = nullptr;
};

// The equation of a variable on a bound, with one extra unknown per
// component: the flux through the bound. "Fixed" replaces the node
// equations at the bound's nodes by the bound equation.
class ReflectPDE : public GenericPDE {
public:
    ReflectPDE(TclInterp_cl& interp, Bound& bound, const SolutionID& variable);

    int SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count) override;
    // The C++ form: equation text, fixed flag and flux scale.
    int SetEquation(SolverType t, const std::string& text, int fixed, double fluxScale,
                    const std::vector<Solution*>& unknowns, int& count);
    int NumberEquations(SolverType t, int& count) override;
    void EquationMapping(SolverType t, EquationMap& map) override;
    long NumberNZero() override;
    void PreCompute(ElementInfo& nodes) override;
    void Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map) override;
    void TimeScatter(int tp, Vector& v, double c, const EquationMap& map) override;
    void ClearVector(SolverType t, Vector& v) override;
    UpdateReport Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map) override;
    // The small-signal form (per component of a vector variable): the real and imaginary
    // residuals and the Jacobian on the real and imaginary rows; the bound
    // rows' right-hand side is zeroed once, before the first batch.
    void ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map) override;
    UpdateReport ACUpdate(Vector& x, IntData& done, const EquationMap& map) override;
    int isFixed(int c) const { return fixed_[c]; }

private:
    int Finish(SolverType t, Expr* tree, const std::vector<Solution*>& unknowns, int& count);
    // Makes the equation nodal when a component is fixed.
    void KeepNodal();
    // The bound-equation kind of a small-signal part of component c.
    int ACBoundKind(int part, int c) const;
    int fixed_[3] = {0, 0, 0};
    double fluxScale_ = 1.0;
    int diagonalDone_ = 0;
    // A scalar equation of a vector variable: it acts on the fixed
    // components alone.
    int scalarOnly_ = 0;
};

#endif
