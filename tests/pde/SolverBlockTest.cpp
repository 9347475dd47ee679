// The solver's block layout, initialisation procedures, one-iteration
// Newton solves, the grid velocity and the time-method dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SolverFixture.h"
#include "math/Block.h"
#include "math/CompressedMatrix.h"
#include "mesh/Edge.h"
#include "mesh/MeshKinds.h"
#include "expr/Expr.h"
#include "shell/Error.h"

namespace {

using solvertest::SolverFixture;

class SolverBlockTest : public SolverFixture {
protected:
    // A silicon line through the given points (cm).
    void Line(const std::vector<double>& x) {
        Build(1);
        for (size_t i = 0; i + 1 < x.size(); ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, x[i], 0), evaltest::NodeAt(*mesh_, x[i + 1], 0));
    }
    // Two variables of independent equations, v fixed on a left contact.
    void TwoVariables() {
        Line({0.0, 0.5, 1.0, 2.0});
        Solve("u");
        Solve("v");
        Pdb({"Silicon", "u", "Equation"}, "grad(u) - u + 1");
        Pdb({"Silicon", "v", "Equation"}, "grad(v) - 2*v + 3");
        Contact("Left", -1e-3, 1e-3);
        Pdb({"Left", "v", "Equation"}, "v - 1");
        Pdb({"Left", "v", "Fixed"}, "1");
    }
    // The layout handed to the matrix, as (lower, upper) pairs.
    std::vector<std::pair<int, int>> Layout(Matrix& m) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < m.blockCount(); ++i) out.emplace_back(m.blockLower(i), m.blockUpper(i));
        return out;
    }
    // Builds the block preconditioner on the assembled Jacobian and checks
    // that one application solves A x = b (exact when no entry couples two
    // blocks).
    void BlockSolveIsExact(Matrix& A) {
        const int n = solver->equationCount();
        A.InitializeLoad(n, solver->NumberofNZero());
        VectorDynamic rhs;
        solver->SetSteady();
        solver->Load(&A, rhs);
        ASSERT_EQ(A.FinishLoad(), 0);
        ::Block pre;
        pre.NewMatrix(A);
        VectorDynamic b, x, Ax;
        b.ReSize(n);
        x.ReSize(n);
        Ax.ReSize(n);
        for (int k = 0; k < n; ++k) b[k] = 1.0 + 0.25 * k;
        pre.Solve(x, b, 0);
        A.Multiply(x, Ax);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(Ax[k], b[k], 1e-12) << "row " << k;
    }
};

// Without "DiffBlock" entries every variable is a block of its own; the
// bound equations numbered after all node equations join the last block.
// With u heading a block with v, one block covers every equation and its
// "SolverOpt" reaches the record.
TEST_F(SolverBlockTest, LayoutFollowsTheSolveOrder) {
    TwoVariables();
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    EXPECT_EQ(solver->blockCount(), 0);  // nothing handed over yet
    CompColMatrix A(0);
    solver->SetBlock(A);
    const int n = solver->equationCount();
    ASSERT_EQ(n, 4 + 4 + 1);
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Layout(A), (P{{1, 4}, {5, 9}}));
    ASSERT_EQ(solver->blockCount(), 2);
    EXPECT_EQ(solver->blockRecords()[1].lower, 5);
    EXPECT_EQ(solver->blockRecords()[1].upper, 9);
    BlockSolveIsExact(A);

    Pdb({"DiffBlock", "u", "IsDiag"}, "1");
    Pdb({"DiffBlock", "u", "BlockWith"}, "v");
    Pdb({"DiffBlock", "u", "SolverOpt"}, "1");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    CompColMatrix B(0);
    solver->SetBlock(B);
    EXPECT_EQ(Layout(B), (P{{1, 9}}));
    ASSERT_EQ(solver->blockCount(), 1);
    EXPECT_EQ(solver->blockRecords()[0].solverOpt, 1);
    BlockSolveIsExact(B);
    // A renumbering forgets the layout until it is handed over again.
    solver->EqnNumber();
    solver->Mapping();
    EXPECT_EQ(solver->blockCount(), 0);
}

// v heads a block, u follows alone: the solve order (and so the
// numbering) puts v first.
TEST_F(SolverBlockTest, HeadsAreNumberedFirst) {
    TwoVariables();
    Pdb({"DiffBlock", "v", "IsDiag"}, "1");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    ASSERT_EQ(solver->solveList().size(), 2u);
    EXPECT_EQ(solver->solveList()[0]->variable().name(), "v");
    CompColMatrix A(0);
    solver->SetBlock(A);
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Layout(A), (P{{1, 4}, {5, 9}}));
    Solution& v = EnsureSolution(*f_, Variable("v"));
    for (Node* node : mesh_->Nodes()) {
        if (node != nullptr) {
            EXPECT_LE((*v.eqnNumbers)[*node], 4);
        }
    }
}

// "InitProc" runs with the region and the variable; a failing one
// returns its code with the reason; without one nothing runs.
TEST_F(SolverBlockTest, InitProceduresRunPerRegion) {
    Line({0.0, 1.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "1 - u");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    Tcl_Interp* ti = interp().interp();
    ASSERT_EQ(Tcl_Eval(ti, "set ::initCalls {}; proc initU {m v} { lappend ::initCalls [list $m $v] }"), TCL_OK);
    EXPECT_EQ(solver->InitProcedures(), 0);
    EXPECT_STREQ(Tcl_GetVar(ti, "::initCalls", TCL_GLOBAL_ONLY), "");
    Pdb({"Silicon", "u", "InitProc"}, "initU");
    EXPECT_EQ(solver->InitProcedures(), 0);
    EXPECT_STREQ(Tcl_GetVar(ti, "::initCalls", TCL_GLOBAL_ONLY), "{Silicon u}");
    ASSERT_EQ(Tcl_Eval(ti, "proc initU {m v} { error broken }"), TCL_OK);
    EXPECT_EQ(solver->InitProcedures(), TCL_ERROR);
    EXPECT_NE(interp().Result().find("Initialization Procedure won't run in Silicon and u"), std::string::npos)
        << interp().Result();
}

// Solve held to one iteration is exactly one Newton step, and says it did
// not converge: a linear equation lands on its solution, 2 - exp(u) from
// u = 1 lands every node on u + 2 exp(-u) - 1 = 2/e. Without the limit
// the linear solve converges at its confirming second iteration.
TEST_F(SolverBlockTest, OneIterationIsOneNewtonStep) {
    Line({0.0, 1.0, 2.0});
    Solve("u");
    Pdb({"Math", "iterLimit"}, "1");
    struct Case {
        const char* equation;
        double start, landing;
    };
    for (const Case& c : {Case{"2 - u", 0.0, 2.0}, Case{"2 - exp(u)", 1.0, 2.0 / std::exp(1.0)}}) {
        SCOPED_TRACE(c.equation);
        Pdb({"Silicon", "u", "Equation"}, c.equation);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
        solver->SetTimeStepMethod(kSteady);
        for (Node* node : mesh_->Nodes())
            if (node != nullptr) Values("u")[*node] = c.start;
        VectorDynamic rhs;  // sized by the solve
        NewtonResult r = newton->Solve(rhs);
        EXPECT_EQ(r.iterations, 1);
        EXPECT_EQ(r.diverged, 1);
        EXPECT_EQ(r.failed, 0);
        ASSERT_EQ(rhs.size(), solver->equationCount());
        for (Node* node : mesh_->Nodes()) {
            if (node != nullptr) {
                EXPECT_NEAR(Values("u")[*node], c.landing, 1e-13);
            }
        }
    }
    Pdb({"Math", "iterLimit"}, "20");
    Pdb({"Silicon", "u", "Equation"}, "2 - u");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
    solver->SetTimeStepMethod(kSteady);
    for (Node* node : mesh_->Nodes())
        if (node != nullptr) Values("u")[*node] = 0.0;
    VectorDynamic rhs;
    NewtonResult r = newton->Solve(rhs);
    EXPECT_EQ(r.iterations, 2);
    EXPECT_EQ(r.diverged + r.failed, 0);
}

// The grid velocity reaches every mesh equation; up-winding does nothing
// without one and is refused with one. The small-signal time method
// assembles the small-signal system; harmonic balance is refused.
TEST_F(SolverBlockTest, WindAndTimeMethods) {
    Line({0.0, 0.5, 1.5});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + grad(u)");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    LocationData& wind = *new LocationData(*f_, Element::kNode, "GridSpeed");  // the structure's
    CompColMatrix A(0), B(0);
    VectorDynamic r1, r2, x;
    solver->UpWind(A, r1, x, *mesh_);
    solver->SetWind(&wind);
    Solution& s = EnsureSolution(*f_, Variable("u"));
    ASSERT_NE(solver->PDEptr(s, *mesh_), nullptr);
    EXPECT_EQ(solver->PDEptr(s, *mesh_)->velocity(), &wind);
    EXPECT_THROW(solver->UpWind(A, r1, x, *mesh_), TervanError);
    solver->SetWind(nullptr);
    EXPECT_EQ(solver->PDEptr(s, *mesh_)->velocity(), nullptr);

    const int n = solver->equationCount();
    solver->SetTimeScale(3.0);
    A.InitializeLoad(n, solver->NumberofNZero());
    solver->LoadSmallSignal(A, r1);
    ASSERT_EQ(A.FinishLoad(), 0);
    solver->SetTimeStepMethod(kACDisc);
    B.InitializeLoad(n, solver->NumberofNZero());
    solver->Assemble(B, r2);
    ASSERT_EQ(B.FinishLoad(), 0);
    VectorDynamic in, a, b;
    in.ReSize(n);
    a.ReSize(n);
    b.ReSize(n);
    for (int k = 0; k < n; ++k) in[k] = std::sin(1.0 + k);
    A.Multiply(in, a);
    B.Multiply(in, b);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(a[k], b[k], 1e-14);
    EXPECT_GT(std::fabs(a[0]) + std::fabs(a[1]), 0.0);
    solver->SetTimeStepMethod(kHarmonicBalance);
    EXPECT_THROW(solver->Assemble(B, r2), TervanError);
}

// The nodal pass changes no number: residual and Jacobian of nonlinear
// equations with node-evaluated factors, on two materials of several
// batches each with a segregation interface and a fixed contact, are the
// same with and without it (and with it the node stores are filled).
TEST_F(SolverBlockTest, NodalPassChangesNoNumber) {
    const int n = 16;
    Build(2);
    Mesh& ox = f_->MakeBulk(*oxide);
    meshtest::Rect(*mesh_, 0, 1, n, 0, 1, n);
    meshtest::Rect(ox, 1, 2, n, 0, 1, n);
    f_->MakeInterfaces();
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "exp(0.3*u)*grad(u) + u*u*y - 1");
    Pdb({"Oxide", "u", "Equation"}, "(1 + exp(0.3*u))*grad(u) - x*u*u");
    std::string iface;
    for (Mesh* m : f_->meshes())
        if (m->kind() == Mesh::kInterface) iface = FieldServer::RegionOf(*m).pdbName();
    ASSERT_FALSE(iface.empty());
    const std::string flux = "3*(u(Silicon)*u(Silicon) - 2*u(Oxide))";
    Pdb({iface, "u", "Oxide", "Equation"}, flux);
    Pdb({iface, "u", "Silicon", "Equation"}, "-" + flux);
    Contact("Left", -1e-3, 1e-3);
    Pdb({"Left", "u", "Equation"}, "u*u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    for (Mesh* m : f_->meshes())
        for (Node* node : m->Nodes())
            if (node != nullptr)
                Values("u")[*node] = 0.4 + 0.3 * std::sin(3 * node->position().x) * std::cos(2 * node->position().y);
    const int N = solver->equationCount();
    ASSERT_GT(N, 2 * 256);
    VectorDynamic probe;
    probe.ReSize(N);
    for (int k = 0; k < N; ++k) probe[k] = std::cos(0.7 * k);
    auto load = [&](int on, VectorDynamic& rhs, VectorDynamic& Ap) {
        solver->SetNodalPass(on);
        CompColMatrix A(0);
        A.InitializeLoad(N, solver->NumberofNZero());
        solver->SetSteady();
        solver->Load(&A, rhs);
        ASSERT_EQ(A.FinishLoad(), 0);
        Ap.ReSize(N);
        A.Multiply(probe, Ap);
    };
    VectorDynamic r0, a0, r1, a1;
    const double before = timForcedNode;
    const long allocs = NodeVectorAlloc;
    load(0, r0, a0);
    EXPECT_EQ(NodeVectorAlloc, allocs);
    EXPECT_EQ(timForcedNode, before);
    load(1, r1, a1);
    EXPECT_GT(NodeVectorAlloc, allocs);
    double scale = 0.0;
    for (int k = 0; k < N; ++k) scale = std::max({scale, std::fabs(r0[k]), std::fabs(a0[k])});
    ASSERT_GT(scale, 0.0);
    for (int k = 0; k < N; ++k) {
        EXPECT_NEAR(r1[k], r0[k], 1e-13 * scale) << "row " << k;
        EXPECT_NEAR(a1[k], a0[k], 1e-13 * scale) << "row " << k;
    }
}

}  // namespace
