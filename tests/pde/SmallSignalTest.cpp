// The small-signal system of the solver across interfaces and for vector
// variables, solved and checked against an independent complex solve of
// the same discrete problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "SolverFixture.h"
#include "math/CompressedMatrix.h"
#include "mesh/Edge.h"
#include "mesh/MeshKinds.h"
#include "fields/Bound.h"
#include "../mesh/MeshTestSupport.h"

namespace {

using solvertest::DenseSolve;
using solvertest::SolverFixture;
using cplx = std::complex<double>;

class SmallSignalTest : public SolverFixture {
protected:
    // Silicon over [0, 1] and oxide over [1, 2] (cm), n edges each, with
    // their interface at x = 1.
    void TwoLines(int n) {
        Build(1);
        Mesh& ox = f_->MakeBulk(*oxide);
        for (int i = 0; i < n; ++i) {
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, double(i) / n, 0), evaltest::NodeAt(*mesh_, double(i + 1) / n, 0));
            new Edge(ox, evaltest::NodeAt(ox, 1 + double(i) / n, 0), evaltest::NodeAt(ox, 1 + double(i + 1) / n, 0));
        }
        f_->MakeInterfaces();
        for (Mesh* m : f_->meshes())
            if (m->kind() == Mesh::kInterface) iface_ = static_cast<InterfaceMesh*>(m);
        ASSERT_NE(iface_, nullptr);
        ifaceName = FieldServer::RegionOf(*iface_).pdbName();
        side1 = FieldServer::RegionOf(*iface_->side1()).pdbName();
        side2 = FieldServer::RegionOf(*iface_->side2()).pdbName();
    }

    // Assembles the small-signal system at angular frequency w, solves it
    // densely and stores the solution through the solver.
    void SolveSmallSignal(double w) {
        solver->SetTimeScale(w);
        const int n = solver->equationCount();
        CompColMatrix A(0);
        VectorDynamic rhs;
        A.InitializeLoad(n, solver->NumberofNZero());
        solver->LoadSmallSignal(A, rhs);
        ASSERT_EQ(A.FinishLoad(), 0);
        std::vector<std::vector<double>> dense(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
        VectorDynamic e, col;
        e.ReSize(n);
        col.ReSize(n);
        for (int j = 0; j < n; ++j) {
            e = 0.0;
            e[j] = 1.0;
            A.Multiply(e, col);
            for (int i = 0; i < n; ++i) dense[static_cast<size_t>(i)][static_cast<size_t>(j)] = col[i];
        }
        std::vector<double> b(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = rhs[i];
        std::vector<double> x = DenseSolve(dense, b);
        VectorDynamic xv;
        xv.ReSize(n);
        for (int i = 0; i < n; ++i) xv[i] = x[static_cast<size_t>(i)];
        solver->ACUpdateSolution(xv);
        rhs_ = rhs;
    }

    // The small-signal value of `var` at x in the mesh of the material.
    cplx At(const std::string& var, const std::string& material, double x) {
        Solution& s = EnsureSolution(*f_, Variable(var));
        for (Mesh* m : f_->meshes())
            if (m->kind() == Mesh::kBulk && FieldServer::RegionOf(*m).pdbName() == material)
                for (Node* node : m->Nodes())
                    if (node != nullptr && std::fabs(node->position().x - x) < 1e-12)
                        return {(*s.realField)[*node], (*s.imagField)[*node]};
        ADD_FAILURE() << "no node of " << material << " at " << x;
        return 0.0;
    }

    InterfaceMesh* iface_ = nullptr;
    std::string ifaceName, side1, side2;
    VectorDynamic rhs_;
};

// ddt(u) + D grad(u) with D = 1 in silicon and 2 in oxide, a "Fixed"
// interface (continuity as the side-one equation) and u held at both ends:
// the small-signal solution is continuous across the interface and equals
// the complex solve of (K + i w M) U = 0 with the end values, where the
// interface node's row sums both materials' stiffness and mass.
TEST_F(SmallSignalTest, FixedInterfaceIsContinuous) {
    const int n = 5;
    TwoLines(n);
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + grad(u)");
    Pdb({"Oxide", "u", "Equation"}, "ddt(u) + 2*grad(u)");
    Pdb({ifaceName, "u", "Fixed"}, "1");
    Pdb({ifaceName, "u", side1, "Equation"}, "u(" + side1 + ") - u(" + side2 + ")");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3, -1e30, 1e30, -1e30, 1e30, oxide);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u");
    Pdb({"Right", "u", "Fixed"}, "1");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    // Both parts of the side-one node map onto the side-two node's.
    Solution& s = EnsureSolution(*f_, Variable("u"));
    for (Node* in : iface_->Nodes()) {
        if (in == nullptr) continue;
        Node* p1 = in->point()->NodeofRegion(*iface_->side1());
        Node* p2 = in->point()->NodeofRegion(*iface_->side2());
        ASSERT_TRUE(p1 != nullptr && p2 != nullptr);
        for (IntData* f : {s.realEqnNumbers, s.imagEqnNumbers}) {
            ASSERT_GT((*f)[*p1], 0);
            EXPECT_EQ(solver->equationMap()[static_cast<size_t>((*f)[*p1])], (*f)[*p2]);
        }
    }
    const double w = 7.0;
    SolveSmallSignal(w);
    // Independent: nodes x_k = k / n over [0, 2], the interface at k = n.
    const size_t N = 2 * n + 1;
    const double h = 1.0 / n;
    std::vector<std::vector<cplx>> a(N, std::vector<cplx>(N, 0.0));
    std::vector<cplx> b(N, 0.0);
    for (size_t k = 0; k + 1 < N; ++k) {
        const double D = k < static_cast<size_t>(n) ? 1.0 : 2.0;
        a[k][k] += -D / h + cplx(0, w * h / 2);
        a[k + 1][k + 1] += -D / h + cplx(0, w * h / 2);
        a[k][k + 1] += D / h;
        a[k + 1][k] += D / h;
    }
    const cplx left = At("u", "Silicon", 0.0), right = At("u", "Oxide", 2.0);
    EXPECT_GT(std::abs(left), 0.5);  // the drive of the left contact
    for (size_t k : {size_t(0), N - 1}) {
        a[k].assign(N, 0.0);
        a[k][k] = 1.0;
        b[k] = k == 0 ? left : right;
    }
    std::vector<cplx> U = DenseSolve(a, b);
    for (size_t k = 0; k < N; ++k) {
        const double x = double(k) * h;
        const char* mat = k <= static_cast<size_t>(n) ? "Silicon" : "Oxide";
        const cplx got = At("u", mat, x);
        EXPECT_NEAR(got.real(), U[k].real(), 1e-12) << "x " << x;
        EXPECT_NEAR(got.imag(), U[k].imag(), 1e-12) << "x " << x;
    }
    const cplx si = At("u", "Silicon", 1.0), ox = At("u", "Oxide", 1.0);
    EXPECT_NEAR(si.real(), ox.real(), 1e-12);
    EXPECT_NEAR(si.imag(), ox.imag(), 1e-12);
    EXPECT_GT(std::abs(si.imag()), 1e-3);  // the frequency shows
}

// A segregation flux h (u_Si - m u_Ox) across the interface gives the
// small-signal parts of the analytic steady ratio at zero frequency. An
// interface equation of its own (u = u_Si / 2 at the interface node) gives
// each interface node a real and an imaginary equation, consecutive, real
// first, and its solution.
TEST_F(SmallSignalTest, SegregationAcrossTheInterface) {
    const int n = 4;
    TwoLines(n);
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + grad(u)");
    Pdb({"Oxide", "u", "Equation"}, "ddt(u) + grad(u)");
    const double hs = 3.0, m = 2.0;
    std::ostringstream flux;
    flux << hs << "*(u(Silicon) - " << m << "*u(Oxide))";
    const std::string f = flux.str();
    Pdb({ifaceName, "u", "Silicon", "Equation"}, "-" + f);
    Pdb({ifaceName, "u", "Oxide", "Equation"}, f);
    Pdb({ifaceName, "u", "Equation"}, "u - 0.5*u(Silicon)");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3, -1e30, 1e30, -1e30, 1e30, oxide);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u");
    Pdb({"Right", "u", "Fixed"}, "1");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    Solution& s = EnsureSolution(*f_, Variable("u"));
    Node* in = nullptr;
    for (Node* node : iface_->Nodes())
        if (node != nullptr) in = node;
    ASSERT_NE(in, nullptr);
    ASSERT_GT((*s.realEqnNumbers)[*in], 0);
    EXPECT_EQ((*s.imagEqnNumbers)[*in], (*s.realEqnNumbers)[*in] + 1);
    SolveSmallSignal(0.0);
    // Steady: the flux c = h (u1 - m u2) through both unit lines, with
    // u(0) = L and u(2) = 0: u1 = L - c, u2 = c, so c = h L / (1 + h (1 + m)).
    const cplx L = At("u", "Silicon", 0.0);
    const cplx c = hs * L / (1 + hs * (1 + m));
    const cplx u1 = At("u", "Silicon", 1.0), u2 = At("u", "Oxide", 1.0);
    EXPECT_NEAR(std::abs(u1 - (L - c)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(u2 - c), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(At("u", "Oxide", 1.5) - c * 0.5), 0.0, 1e-12);
    const cplx own((*s.realField)[*in], (*s.imagField)[*in]);
    EXPECT_NEAR(std::abs(own - 0.5 * u1), 0.0, 1e-12);
}

// A vector variable: an elastic block (the unit micrometre square, plane
// strain) held at x = 0 and driven at x = 1 um by the bound equation
// Disp(X) - 0.01, a symmetry plane at y = 0. Each component has a real and
// an imaginary equation, real first, and each fixed bound component two
// unknowns. At zero frequency both parts are the steady Newton step from
// rest: minus the uniform uniaxial strain field, eps_yy = -c1/c0 eps_xx.
// With a time term the frequency couples the parts.
TEST_F(SmallSignalTest, VectorVariable) {
    const int n = 3;
    Build(2);
    meshtest::Rect(*mesh_, 0, 1e-4, n, 0, 1e-4, n);
    mesh_->BuildBoundary();
    f_->BuildReflectInfo();
    Solve("Disp").SetNegative(true);
    auto fix = [&](const std::string& bound, const std::string& eqn, const char* key) {
        Pdb({bound, "Disp", "Equation"}, eqn);
        Pdb({bound, "Disp", "Fixed"}, "0");
        Pdb({bound, "Disp", key}, "1");
    };
    fix("ReflectTop", "Disp(X)", "Fixed.x");
    fix("ReflectBottom", "Disp(X) - 0.01", "Fixed.x");
    fix("ReflectLeft", "Disp(Y)", "Fixed.y");
    const double c0 = 3.0, c1 = 1.2, exx = 0.01, eyy = -c1 / c0 * exx;
    for (const char* eqn : {"stensor(3, 1.2, 0.9)*elastic(Disp)", "ddt(Disp) + stensor(3, 1.2, 0.9)*elastic(Disp)"}) {
        SCOPED_TRACE(eqn);
        const bool timed = std::string(eqn).find("ddt") != std::string::npos;
        Pdb({"Silicon", "Disp", "Equation"}, eqn);
        solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
        ASSERT_EQ(solver->Setup(), 0) << interp().Result();
        Solution& s = EnsureSolution(*f_, Variable("Disp"));
        for (int c = 0; c < 2; ++c) {
            ASSERT_NE(s.componentRealFields[c], nullptr);
            ASSERT_NE(s.componentImagFields[c], nullptr);
        }
        const int nodes = (n + 1) * (n + 1);
        int bounds = 0;
        for (Bound* b : f_->bounds())
            if (solver->boundPDE(0, b->number()) != nullptr) bounds += 2 * 2;
        EXPECT_EQ(solver->equationCount(), 2 * 2 * nodes + bounds);
        for (Node* node : mesh_->Nodes()) {
            if (node == nullptr) continue;
            for (int c = 0; c < 2; ++c) {
                const long re = (*s.componentRealEqnNumbers[c])[*node];
                EXPECT_GT(re, 0);
                EXPECT_EQ((*s.componentImagEqnNumbers[c])[*node], re + 1);
            }
        }
        // Both parts of a fixed component's node rows map to the bound.
        Bound* bottom = nullptr;
        for (Bound* b : f_->bounds())
            if (b->name() == "ReflectBottom") bottom = b;
        ASSERT_NE(bottom, nullptr);
        Node* driven = bottom->nodes()[0];
        ASSERT_NE(driven, nullptr);
        EXPECT_EQ(solver->equationMap()[static_cast<size_t>((*s.componentRealEqnNumbers[0])[*driven])],
                  s.BoundEqn(Solution::kBoundComponentReal, bottom->number()));
        EXPECT_EQ(solver->equationMap()[static_cast<size_t>((*s.componentImagEqnNumbers[0])[*driven])],
                  s.BoundEqn(Solution::kBoundComponentImag, bottom->number()));
        if (!timed) {
            // A steady equation clears both parts of every component.
            VectorDynamic v;
            v.ReSize(solver->equationCount());
            v = 1.0;
            ASSERT_NE(solver->meshPDE(0, 0), nullptr);
            solver->meshPDE(0, 0)->ClearVector(kSolverAC, v);
            int zeros = 0;
            for (int k = 0; k < v.size(); ++k) zeros += v[k] == 0.0;
            EXPECT_EQ(zeros, 2 * 2 * nodes);
        }
        const double w = timed ? 1e8 : 0.0;
        SolveSmallSignal(w);
        double worst = 0.0, apart = 0.0;
        for (Node* node : mesh_->Nodes()) {
            if (node == nullptr) continue;
            const Location p = node->position();
            const double expect[2] = {-exx * p.x / 1e-4, -eyy * p.y / 1e-4};
            for (int c = 0; c < 2; ++c) {
                const double re = (*s.componentRealFields[c])[*node], im = (*s.componentImagFields[c])[*node];
                worst = std::max({worst, std::fabs(re - expect[c]), std::fabs(im - expect[c])});
                apart = std::max(apart, std::fabs(re - im));
            }
        }
        if (timed) {
            EXPECT_GT(apart, 1e-6);  // the mass couples the parts
        } else {
            EXPECT_LT(worst, 1e-12);
            EXPECT_LT(apart, 1e-14);
        }
    }
}

// A vector variable across a "Fixed" interface: two elastic blocks of one
// material law side by side (silicon on [0, 1], oxide on [1, 2], cm), held
// at x = 0, pulled to 0.02 at x = 2, y held on part of y = 0 in both. The
// steady solve gives the uniform strain through the interface (each side
// node takes the continuity of both components); the small-signal solve at
// zero frequency gives minus that field in both parts, on both sides.
TEST_F(SmallSignalTest, VectorVariableAcrossAFixedInterface) {
    const int n = 3;
    Build(2);
    Mesh& ox = f_->MakeBulk(*oxide);
    meshtest::Rect(*mesh_, 0, 1, n, 0, 1, n);
    meshtest::Rect(ox, 1, 2, n, 0, 1, n);
    f_->MakeInterfaces();
    for (Mesh* m : f_->meshes())
        if (m->kind() == Mesh::kInterface) iface_ = static_cast<InterfaceMesh*>(m);
    ASSERT_NE(iface_, nullptr);
    const std::string N = FieldServer::RegionOf(*iface_).pdbName();
    const std::string M1 = FieldServer::RegionOf(*iface_->side1()).pdbName();
    const std::string M2 = FieldServer::RegionOf(*iface_->side2()).pdbName();
    Solve("Disp").SetNegative(true);
    for (const char* mat : {"Silicon", "Oxide"}) Pdb({mat, "Disp", "Equation"}, "stensor(3, 1.2, 0.9)*elastic(Disp)");
    Pdb({N, "Disp", "Fixed"}, "1");
    Pdb({N, "Disp", M1, "Equation"}, "Disp(" + M1 + ") - Disp(" + M2 + ")");
    auto fix = [&](const std::string& bound, const std::string& eqn, const char* key) {
        Pdb({bound, "Disp", "Equation"}, eqn);
        Pdb({bound, "Disp", "Fixed"}, "0");
        Pdb({bound, "Disp", key}, "1");
    };
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3, -1e30, 1e30, -1e30, 1e30, oxide);
    Contact("BottomSi", 0.2, 0.7, -1e-3, 1e-3);
    Contact("BottomOx", 1.2, 1.7, -1e-3, 1e-3, -1e30, 1e30, oxide);
    fix("Left", "Disp(X)", "Fixed.x");
    fix("Right", "Disp(X) - 0.02", "Fixed.x");
    fix("BottomSi", "Disp(Y)", "Fixed.y");
    fix("BottomOx", "Disp(Y)", "Fixed.y");
    const double exx = 0.01, eyy = -1.2 / 3.0 * exx;
    Solution& s = EnsureSolution(*f_, Variable("Disp"));
    auto worst = [&](int copy) {
        double w = 0.0;
        for (Mesh* m : f_->meshes()) {
            if (m->kind() != Mesh::kBulk) continue;
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                const Location p = node->position();
                const double expect[2] = {exx * p.x, eyy * p.y};
                for (int c = 0; c < 2; ++c) {
                    if (copy == 0) {
                        w = std::max(w, std::fabs((*s.componentFields[c])[*node] - expect[c]));
                    } else {
                        w = std::max(w, std::fabs((*s.componentRealFields[c])[*node] + expect[c]));
                        w = std::max(w, std::fabs((*s.componentImagFields[c])[*node] + expect[c]));
                    }
                }
            }
        }
        return w;
    };
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    EXPECT_LT(worst(0), 1e-12);
    // The small-signal system around the rest state.
    for (Mesh* m : f_->meshes())
        for (Node* node : m->Nodes())
            if (node != nullptr)
                for (int c = 0; c < 2; ++c) (*s.componentFields[c])[*node] = 0.0;
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    SolveSmallSignal(0.0);
    EXPECT_LT(worst(1), 1e-12);
    // An interface equation of its own would need interface unknowns,
    // which a vector variable does not have: refused at set-up.
    Pdb({N, "Disp", "Equation"}, "Disp - Disp(" + M1 + ")");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    EXPECT_NE(solver->Setup(), 0);
    EXPECT_NE(interp().Result().find("needs unknowns of its own"), std::string::npos) << interp().Result();
}

}  // namespace
