// The solver of a structure's PDE system: it gathers the solution
// variables to be solved, makes one equation object per variable and mesh,
// interface mesh or bound where the parameter database holds an equation,
// parses and splits the equations, numbers all unknowns with one counter,
// builds the equation map, assembles the Jacobian and right-hand side
// element batch by element batch, and applies Newton updates.
//
// Set-up (Setup runs it in order): CreateSolutions, SortforBlock,
// MakeGenericEqns, CheckEquations, Symbolic and, when that succeeded, EqnNumber and
// Mapping. setupStatus() is 0 after a complete set-up; otherwise the
// reason is in the interpreter result and the solver must not be used.
//
// Keys read, under (region, variable): "Equation", "EquationProc" (a
// procedure run with the region and variable names, once per region;
// "NULL" runs nothing), "Damp", "DampValue", "Negative", "Abs.Error",
// "Rel.Error", "EqnCleanUp"; on interfaces also (interface, variable,
// material, "Equation") and "Fixed"; on bounds "Fixed", "Fixed.x/y/z",
// "Flux.Scale". Block order under ("DiffBlock", variable): "IsDiag",
// "BlockWith" (a Tcl list of variable names), "SolverOpt".
#ifndef TERVAN_PDE_SOLVER_H
#define TERVAN_PDE_SOLVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "math/LevelProbe.h"
#include "math/Matrix.h"
#include "math/Vector.h"
#include "mesh/ElementQueue.h"
#include "pde/BatchCache.h"
#include "pde/ExprNodes.h"
#include "pde/PDEObjects.h"
#include "pde/SolverTypes.h"
#include "shell/TclInterp.h"

class AssemblyInfo;
class Bound;
class BoundBatches;
class CouplingClip;
class FieldServer;
class IntNodeInfo;
class IntEdgeInfo;
class IntTriInfo;
class IntQuadInfo;
class Iterate;
class LocationData;
class Matrix;
class Mesh;
class Preconditioner;
class RefEleInfo;
class Solution;
struct Tcl_Interp;

// One diagonal block of the solve order: its first and last equation
// (-100 until a layout is handed over) and its "SolverOpt" switch.
struct BlockRecord {
    int lower = -100;
    int upper = -100;
    int solverOpt = 0;
};

class Solver {
public:
    Solver(FieldServer& structure, Tcl_Interp* interp, SolverType type);
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // The whole set-up sequence; returns setupStatus().
    int Setup();
    // Runs the "InitProc" procedure (called with the region and variable
    // names) of every solved variable on every mesh whose region names one:
    // 0, or the failing Tcl code with the reason appended to the
    // interpreter result.
    int InitProcedures();
    void CreateSolutions();
    // 0, or 1 with the reason in the interpreter result (a "BlockWith"
    // value that is not a list).
    int SortforBlock();
    // 0, or 1 after a parameter-database or procedure failure (set-up
    // stops there).
    int MakeGenericEqns();
    // A solver's own checks of the equation objects just made, before any
    // storage or numbering: 0, or 1 with the reason in the interpreter
    // result (set-up stops there). None by default.
    virtual int CheckEquations() { return 0; }
    int Symbolic();
    virtual int EqnNumber();
    void Mapping();
    // Forgets the block layout.
    void Block();
    // Hands the diagonal block layout of the current numbering to the
    // matrix: one block per block of the solve order ("DiffBlock" entries),
    // covering the node equations of its variables; the equations numbered
    // after every node equation (bounds) join the last block. Blocks of
    // variables without equations are left out.
    void SetBlock(Matrix& m);
    int blockCount() const { return blockCount_; }
    // One record per block of the solve order (after SetBlock, one per
    // block handed over).
    const std::vector<BlockRecord>& blockRecords() const { return blockRecords_; }
    // Runs the "SolCleanUp" procedure of every solved variable on every
    // mesh and bound that names one (the controllers call it when they are
    // done); failures are reported and the rest still run. Returns the
    // number of failures.
    int CleanGenericEqns();

    int setupStatus() const { return setupStatus_; }
    int equationCount() const { return equationCount_; }
    long NumberofNZero() const { return nonZeroCount_; }
    const EquationMap& equationMap() const { return equationMap_; }
    const std::vector<Solution*>& solveList() const { return solveList_; }
    FieldServer& structure() const { return *structure_; }
    TclInterp_cl& interp() { return interp_; }
    // The equation object of solution i on mesh j (MeshIndex) or bound b.
    GenericPDE* meshPDE(int i, int j) const;
    GenericPDE* boundPDE(int i, int b) const;

    // Assembly as Newton asks for it: dispatch on the time method.
    virtual void Assemble(Matrix& A, Vector& rhs);
    // The right-hand side Assemble(A, rhs) gives, without the matrix: for
    // an iteration whose matrix is known to be the last one (only when
    // JacobianConstant).
    virtual void AssembleRhs(Vector& rhs);
    // Whether the matrix Assemble gives is the same at every Newton
    // iteration of a solve: no equation's Jacobian reads the solved
    // variables (a linear problem), under a steady, trapezoidal or BDF2
    // load.
    bool JacobianConstant() const;
    // Whether any equation's Jacobian reads the solved variables (a
    // nonlinear problem), whatever the time method.
    bool JacobianReadsUnknowns() const;
    // The right-hand side alone.
    void Assemble(Vector& rhs) { Load(nullptr, rhs); }

    // What the matrix of the next load is made of, when that can be told
    // without loading it: the time method and its step (bit for bit), the
    // equations, the equation numbering (by content), the meshes' layouts,
    // the assembly options. Two loads with equal keys give the same
    // matrix, value for value.
    struct MatrixKey {
        int method = 0;
        uint64_t step = 0;
        unsigned long equations = 0;
        unsigned long numbering = 0;
        std::vector<unsigned long> layouts;
        int options[4] = {0, 0, 0, 0};
        bool operator==(const MatrixKey& o) const;
    };
    // The key of the next load's matrix: false when the matrix cannot be
    // told by one, because a Jacobian reads the solved variables, an
    // expression may change from one load to the next (time, temperature,
    // a stored field, a variable not solved here, a random or mechanics
    // function, a circuit), the grid moves, a bound's elements are to be
    // built again, or the load is not a steady, trapezoidal or BDF2 one.
    bool KeyMatrix(MatrixKey& key);
    // Keeps the finished matrix in hand under the key (up to kKeptMatrices
    // keys, the least recently used one making room).
    void KeepMatrix(const MatrixKey& key, const Matrix& A);
    // Puts the matrix kept under the key back into A (as A's FinishLoad
    // left it): false when none is kept or A's layout is no longer its.
    bool PutBackMatrix(const MatrixKey& key, Matrix& A);
    // Forgets the kept matrices.
    void ForgetMatrices() { keptMatrices_.clear(); }
    static constexpr size_t kKeptMatrices = 3;
    // How many loads put a kept matrix back (tests and benchmarks).
    long putBackCount() const { return putBackCount_; }
    // How many right-hand-side loads handed back the last load's result
    // (its inputs unchanged, see Load; tests and benchmarks).
    long rhsReuseCount() const { return rhsReuseCount_; }
    // Whether the residual is affine in the solved values, with the
    // loaded matrix as its slope, from one load of a solve to the next:
    // KeyMatrix's conditions (no Jacobian reads the solved variables, every
    // expression is fixed, no grid velocity, no bound to rebuild, a steady,
    // trapezoidal or BDF2 load).
    bool ResidualAffine();
    // The residual after the update x - dx from the residual rhs at x and
    // the unscaled matrix A of that load: rhs -= A dx, which equals the
    // load at the updated values in exact arithmetic when ResidualAffine
    // holds and every value moved by exactly its update (dx as
    // UpdateSolution hands it back under SetWriteSteps). The time terms'
    // current stores then stay those of the last load until the next one;
    // KeepTimeTerms and TimeError load them at the values first.
    void ResidualAfterUpdate(const Matrix& A, const Vector& dx, Vector& rhs);
    // How many residuals ResidualAfterUpdate made (tests and benchmarks).
    long residualProductCount() const { return residualProducts_; }
    // Whether UpdateSolution hands back in dx, at every equation whose
    // value it moved plainly, the change the value took (old - new), which
    // differs from the step asked for by the values' rounding: the step
    // ResidualAfterUpdate wants, since a large coefficient times that
    // rounding is part of the residual at the new values.
    void SetWriteSteps(bool on) {
        EachPDE([on](GenericPDE& p) { p.SetWriteSteps(on); });
    }
    // The assembly walk (A null: right-hand side only).
    void Load(Matrix* A, Vector& rhs);
    // The loads of the time methods (A null: right-hand side only).
    void LoadSteady(Matrix* A, Vector& rhs);
    void LoadTR(Matrix* A, Vector& rhs);
    void LoadTR2(Matrix* A, Vector& rhs);
    // The trapezoidal stage from the stored values `from` and their captured
    // right-hand side `fromRhs` to the current values.
    void LoadTrapezoid(Matrix* A, Vector& rhs, int from, const VectorDynamic& fromRhs);
    void InitStorage();
    void LoadBDF(Matrix* A, Vector& rhs);
    // The small-signal system (solver type AC, scalar variables): every
    // mesh equation's ACAssemble over every batch; the time terms' factor
    // is the time scale set before (the angular frequency).
    void LoadSmallSignal(Matrix& A, Vector& rhs);
    void LoadAC(Matrix& A, Vector& rhs) { LoadSmallSignal(A, rhs); }
    // The grid velocity of a moving-grid step (not owned), handed to every
    // mesh equation; null: none.
    void SetWind(LocationData* w);
    LocationData* wind() const { return wind_; }
    // Up-winding of the grid velocity on a mesh: nothing without a
    // velocity; with one it is refused (not available).
    void UpWind(Matrix& A, Vector& rhs, Vector& x, Mesh& m);
    UpdateReport ACUpdateSolution(Vector& x);

    // Whether each assembly first stores the equations' node-evaluated
    // factors at every node of a mesh (the nodal pass, on by default), so
    // that its element batches gather them instead of evaluating them at
    // every element's nodes.
    void SetNodalPass(int on) { nodalPass_ = on; }
    int nodalPass() const { return nodalPass_; }
    // Keeping the element batches of bulk meshes and the boundary element
    // batches of bounds between loads (on by default): a load of a mesh
    // whose layout did not change copies them instead of walking the
    // elements (BatchCache, BoundBatches). Off: every load walks the
    // elements, as a check of the kept batches.
    void SetKeepBatches(int on) {
        keepBatches_ = on;
        if (!on) ForgetKeptBatches();
    }
    const BatchCache& batchCache() const { return batches_; }
    // Forgets the kept element and boundary batches.
    void ForgetKeptBatches();
    void SetTimeStepMethod(TimeDiscType t) { timeMethod_ = t; }
    TimeDiscType timeMethod() const { return timeMethod_; }
    void SetTimeStep(double h) { timeStep_ = h; }
    double timeStep() const { return timeStep_; }
    void SetSteady();
    void ClearSteady();
    void SetTimeScale(double s);
    void TimeScatter(int tp, Vector& v, double s);
    void OldArgStore();
    void MidArgStore();
    void CaptureStartRhs() { captureStartRhs_ = 1; }
    void CaptureMidRhs() { captureMidRhs_ = 1; }
    virtual UpdateReport UpdateSolution(Vector& dx, Vector& rhs);
    // The solved variables whose equations, as loaded in A, leave their
    // level free: A times the variable's indicator (1 on its unknowns) is
    // zero, so A is singular there. A conserved quantity whose equations
    // hold only time and flux terms (no contact, no fixed value, no
    // exchange with another variable) is one in a steady solve.
    std::vector<std::string> FreeLevelVariables(const Matrix& A);
    UpdateReport TimeError(int p, int q);
    // Keeps every time term's current values (kTimeKept) for TimeError.
    void KeepTimeTerms();
    // The mesh equations' explicit error estimates of v against the
    // intermediate right-hand side over the current time step.
    UpdateReport ExplicitError(const Vector& v);
    const VectorDynamic& startRhs() const { return startRhs_; }
    const VectorDynamic& midRhs() const { return midRhs_; }

    static int MeshIndex(const Mesh& m);
    // The mesh equation of a solution on a mesh, or null.
    GenericPDE* PDEptr(const Solution& s, const Mesh& m) const;
    // 1 when the solution has no equation on the mesh, else whether its
    // equation has no time term.
    int isSteady(const Solution& s, const Mesh& m) const;
    // For an interface mesh: whether the solution has an equation on it or
    // on either of its sides (refused for any other mesh).
    int InterfaceSol(const Solution& s, const Mesh& m) const;
    // Empty the element queues (the controllers call them around storing
    // and restoring their state).
    void Store() { firstQueue_.Clear(), secondQueue_.Clear(); }
    void Restore() { firstQueue_.Clear(), secondQueue_.Clear(); }

protected:
    void ClearStore();
    // The walk over the meshes' batches, handing each batch to fn(pde,
    // batch) for every equation object on the mesh.
    template <class Fn>
    void EachMeshBatch(Fn fn);
    template <class Fn>
    void EachBoundBatch(Fn fn);
    // The update pass of every solved variable: the peak shared by its
    // objects, then fn(pde, done) for its bound objects first and its mesh
    // objects after, with the "UpdateDone" node marks cleared per variable.
    template <class Fn>
    UpdateReport EachUpdate(Fn fn);
    template <class Fn>
    void EachPDE(Fn fn) {
        for (size_t i = 0; i < solveList_.size(); ++i) {
            for (auto& p : meshPDEs_[i])
                if (p) fn(*p);
            for (auto& p : boundPDEs_[i])
                if (p) fn(*p);
        }
    }
    int MakePDE(Mesh& m, size_t i, int runProc);
    int MakePDE(Bound& b, size_t i);
    // The nodal pass of the equations on a mesh or bound: the pass number
    // its element batches carry to gather the stored node values.
    int PreCompute(Mesh& m, size_t j);
    int PreCompute(Bound& b, size_t j);
    AssemblyInfo& InfoFor(Mesh& m, ElementQueue& first, ElementQueue& second, AssemblyInfo*& secondInfo);

    FieldServer* structure_;
    TclInterp_cl interp_;
    SolverType solverType_;
    int setupStatus_ = 0;
    std::vector<Solution*> solveList_;
    std::vector<int> blockStart_;
    std::vector<BlockRecord> blockRecords_;
    // The "SolverOpt" switch of each block of the solve order.
    std::vector<int> blockOptions_;
    int blockCount_ = 0;
    // Per solution of the solve order: the first and last node equation
    // of the last numbering (first > last: none).
    std::vector<std::pair<int, int>> meshRange_;
    LocationData* wind_ = nullptr;
    int nodalPass_ = 1;
    std::vector<std::vector<std::unique_ptr<GenericPDE>>> meshPDEs_;
    std::vector<std::vector<std::unique_ptr<GenericPDE>>> boundPDEs_;
    int equationCount_ = 0;
    long nonZeroCount_ = 0;
    EquationMap equationMap_;
    // FreeLevelVariables's weights and work vectors.
    LevelProbe levelProbe_;
    TimeDiscType timeMethod_ = kSteady;
    double timeStep_ = 0.0;
    int captureStartRhs_ = 0;
    int captureMidRhs_ = 0;
    VectorDynamic lastRhs_, startRhs_, midRhs_, scatterRhs_;
    ElementQueue firstQueue_{24};
    ElementQueue secondQueue_{24};
    std::unique_ptr<AssemblyInfo> bulkInfo_;
    std::unique_ptr<IntNodeInfo> nodeInfo_;
    std::unique_ptr<IntEdgeInfo> edgeInfo_;
    std::unique_ptr<IntTriInfo> triInfo_;
    std::unique_ptr<IntQuadInfo> quadInfo_;
    std::unique_ptr<RefEleInfo> boundInfo_;
    // The dropped tetrahedron couplings of each mesh (MeshIndex).
    std::vector<std::unique_ptr<CouplingClip>> clips_;

    int keepBatches_ = 1;
    BatchCache batches_;
    // The boundary element batches kept per bound (by its number).
    std::vector<std::unique_ptr<BoundBatches>> boundBatches_;
    // The node batches of the nodal passes (PreCompute).
    std::unique_ptr<AssemblyInfo> preInfo_, preIntInfo_;
    // Every expression node the equations evaluate; batch fills forget
    // their cached values alone.
    ExprNodeSet cacheNodes_;

    // Whether every expression node of the equations is the same at every
    // load (see KeyMatrix), found for the equations of generation
    // fixedFor_.
    bool FixedExpressions();
    // The equation numbers of every solved variable at every node and
    // bound, the equation map and the bounds' nodes and elements.
    void NumberingContent(std::vector<uint64_t>& out) const;
    unsigned long equationsGeneration_ = 1;
    unsigned long fixedFor_ = 0;
    bool fixed_ = false;
    // The numbering's content at Solution::NumberingStamp() numberingSeen_,
    // and a generation that changes only when the content does.
    unsigned long numberingSeen_ = 0;
    bool numberingKnown_ = false;
    unsigned long numberingGeneration_ = 0;
    std::vector<uint64_t> numberingContent_, numberingScratch_;
    struct KeptMatrix {
        MatrixKey key;
        Matrix::FinishedValues values;
        unsigned long used = 0;
    };
    std::vector<KeptMatrix> keptMatrices_;
    unsigned long keptUses_ = 0;
    long putBackCount_ = 0;
    // What the last load read, when it can be told (RhsInputs): a
    // right-hand-side load with the same inputs gives lastRhs_ again and
    // the time terms' current stores as they are.
    struct RhsInputs {
        MatrixKey key;
        bool steady = false;
        std::vector<double> values;
        // The same key and steady flag, and the same values bit for bit
        // (a NaN matches only its own bits).
        bool SameAs(const RhsInputs& o) const;
    };
    bool RhsInputsNow(RhsInputs& in);
    RhsInputs lastInputs_, inputsScratch_;
    bool lastInputsKnown_ = false;
    bool steadyLoads_ = false;
    long rhsReuseCount_ = 0;
    // Whether the time terms' current stores are those of values before
    // the last updates (residuals made by ResidualAfterUpdate since the
    // last load), and the load that brings them up to the values.
    bool storesBehind_ = false;
    void BringStoresUp();
    long residualProducts_ = 0;
    VectorDynamic productScratch_, catchUpRhs_;
};

// The result of a Newton solve.
struct NewtonResult {
    int limited = 0;
    int diverged = 0;
    int failed = 0;
    int iterations = 0;
    // The per-iteration text failed (strict mode): the solve stopped there.
    int scriptError = 0;
    // When the iterations ran out: the variable and the material (or
    // interface) whose update was largest at the last iteration.
    std::string unsettledVariable, unsettledRegion;
    // A sentence for a failure message: what did not settle and what to
    // try; empty when the iterations did not run out.
    std::string Unsettled() const;
};

// Newton's method over a solver's system with the given linear-solver
// objects. The limits come from the "Math" section of the parameter
// database: "iterLimit" (20), "updateLimit" (1e-3), "rhsLimit" (1e-8),
// "rhsMax" (1e-12).
class Newton {
public:
    Newton(Solver& solver, Matrix& matrix, Preconditioner& precond, Iterate& iterate, TclInterp_cl& interp);
    NewtonResult Solve(Vector& rhs);
    void SetPrefix(const std::string& p) { prefix_ = p; }
    void SetDiagnostic(const std::string& d) { diagnostic_ = d; }
    // Whether an iteration after the first of a solve whose residual is
    // affine in the values (Solver::ResidualAffine) takes its residual as
    // the last one less the matrix times the update instead of loading it,
    // when the last update moved every value by exactly its step: the same
    // residual up to rounding, and so the same iterations, with answers
    // that differ from a load's in the last bits. Off unless the "Math"
    // key "residualProduct" is true.
    void SetResidualProduct(bool on) { residualProduct_ = on; }
    bool residualProduct() const { return residualProduct_; }
    // Strict: a per-iteration text that fails stops the solve (failed and
    // scriptError set, its message in the interpreter result); otherwise a
    // failure is ignored.
    void SetStrictDiagnostic(bool on) { strictDiagnostic_ = on; }
    long iterLimit() const { return iterLimit_; }
    double updateLimit() const { return updateLimit_; }
    double rhsLimit() const { return rhsLimit_; }
    double rhsMax() const { return rhsMax_; }
    // The largest relative residual of a linear solve after which an
    // iteration may end the solve as converged: 1e-6, or the tolerance of
    // a Krylov method when that is larger.
    double LinearBar() const;
    // The residual the relative test (rhsLimit) measures against, when
    // positive and below the first iteration's own: a solve from a start
    // made after a failed one is held to the first start's bar. 0: none.
    void SetRhsReference(double r) { rhsReference_ = r; }
    // The first iteration's residual of the last Solve, as the relative
    // test used it.
    double firstRhs() const { return firstRhs_; }

private:
    Solver* solver_;
    Matrix* matrix_;
    Preconditioner* precond_;
    Iterate* iterate_;
    TclInterp_cl* interp_;
    std::string prefix_;
    std::string diagnostic_;
    bool strictDiagnostic_ = false;
    long iterLimit_ = 20;
    double updateLimit_ = 1e-3;
    double rhsLimit_ = 1e-8;
    double rhsMax_ = 1e-12;
    double rhsReference_ = 0.0;
    double firstRhs_ = 0.0;
    bool residualProduct_ = false;
};

#endif
