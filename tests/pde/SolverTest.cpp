// User-written PDE systems solved through the solver: equations in the
// parameter database, bounds holding values, Newton's method; results
// against analytic solutions and an independent finite-element solve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "SolverFixture.h"
#include "mesh/Brick.h"
#include "mesh/Face.h"
#include "mesh/MeshKinds.h"
#include "mesh/Volume.h"
#include "mesh/Edge.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "math/CompressedMatrix.h"
#include "pde/PartialTerm.h"
#include "shell/Error.h"

namespace {

using solvertest::SolverFixture;

class SolverTest : public SolverFixture {
protected:
    // A one-dimensional silicon mesh through the given points (cm).
    void Line(const std::vector<double>& x) {
        Build(1);
        for (size_t i = 0; i + 1 < x.size(); ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, x[i], 0), evaltest::NodeAt(*mesh_, x[i + 1], 0));
    }

    std::vector<Node*> Nodes() {
        std::vector<Node*> out;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) out.push_back(n);
        return out;
    }

    // The assembled Jacobian against central differences of the assembled
    // right-hand side, over every node unknown.
    void CheckGlobalJacobian() {
        ASSERT_TRUE(solver);
        const int n = solver->equationCount();
        matrix->InitializeLoad(n, solver->NumberofNZero());
        VectorDynamic rhs;
        solver->SetSteady();
        solver->Load(matrix.get(), rhs);
        ASSERT_EQ(matrix->FinishLoad(), 0);
        RealData& u = Values("u");
        Solution& s = EnsureSolution(*f_, Variable("u"));
        std::set<long> seen;
        for (Mesh* m : f_->meshes())
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                long e = (*s.eqnNumbers)[*node];
                if (e <= 0 || !seen.insert(e).second) continue;
                VectorDynamic unit, col;
                unit.ReSize(n);
                unit = 0.0;
                unit[static_cast<int>(e - 1)] = 1.0;
                col.ReSize(n);
                matrix->Multiply(unit, col);
                const double u0 = u[*node], h = 1e-6 * std::max(1.0, std::fabs(u0));
                auto setAll = [&](double v) {
                    for (Mesh* mm : f_->meshes())
                        for (Node* o : mm->Nodes())
                            if (o != nullptr && (*s.eqnNumbers)[*o] == e) u[*o] = v;
                };
                VectorDynamic rp, rm;
                setAll(u0 + h);
                solver->Load(nullptr, rp);
                setAll(u0 - h);
                solver->Load(nullptr, rm);
                setAll(u0);
                double scale = 0.0;
                for (int r = 0; r < n; ++r) scale = std::max(scale, std::fabs(col[r]));
                for (int r = 0; r < n; ++r)
                    EXPECT_NEAR(col[r], (rp[r] - rm[r]) / (2 * h), 1e-6 * std::max(scale, 1.0))
                        << "row " << r << " column " << e;
            }
    }

    // The largest difference between the solution and fn at the nodes.
    double MaxError(const std::string& var, const std::function<double(const Location&)>& fn) {
        RealData& u = Values(var);
        double e = 0.0;
        for (Node* n : Nodes()) e = std::max(e, std::fabs(u[*n] - fn(n->position())));
        return e;
    }
};

// -D u'' = f with u(0) = 1 and u(L) = 2 is solved nodally exactly by
// linear elements on any one-dimensional mesh.
TEST_F(SolverTest, SteadyDiffusionIsNodallyExactIn1D) {
    const std::vector<double> x = {0.0, 0.1, 0.15, 0.4, 0.45, 0.7, 0.72, 1.3, 1.6, 2.0};
    Line(x);
    Solve("u");
    const double D = 3.0, f = 5.0, L = 2.0;
    Pdb({"Silicon", "u", "Equation"}, "3*grad(u) + 5");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", L - 1e-3, L + 1e-3);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u - 2");
    Pdb({"Right", "u", "Fixed"}, "1");
    NewtonResult r = SolveSteady();
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.diverged, 0);
    EXPECT_LE(r.iterations, 2);
    double err = MaxError("u", [&](const Location& p) {
        return 1.0 + p.x / L + f / (2 * D) * p.x * (L - p.x);
    });
    EXPECT_LT(err, 1e-12);
}

}  // namespace

namespace {

// An independent linear finite-element solve of -div grad u = f on a
// simplex mesh (triangles or tetrahedra, coordinates in cm), with u given
// at the boundary nodes: stiffness from the simplex's own gradients, the
// load lumped (f_i times the integral of N_i) or taken at the centroid
// (f interpolated there, the one-point rule of the system's consistent
// form), and a dense elimination.
struct ReferenceP1 {
    std::vector<Location> points;
    std::vector<std::vector<int>> cells;
    std::vector<bool> boundary;
    int dim = 2;

    std::vector<double> Solve(const std::vector<double>& f, const std::vector<double>& g, bool lumped) const {
        const size_t n = points.size();
        std::vector<std::vector<double>> K(n, std::vector<double>(n, 0.0));
        std::vector<double> b(n, 0.0);
        for (const auto& c : cells) {
            // Gradients of the barycentric coordinates: rows of inv(J)^T.
            double J[3][3] = {{0}}, inv[3][3] = {{0}};
            for (int a = 0; a < dim; ++a)
                for (int k = 0; k < dim; ++k) {
                    const Location& p = points[static_cast<size_t>(c[static_cast<size_t>(k + 1)])];
                    const Location& o = points[static_cast<size_t>(c[0])];
                    double d[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
                    J[a][k] = d[a];
                }
            double det;
            if (dim == 2) {
                det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
                inv[0][0] = J[1][1] / det;
                inv[0][1] = -J[0][1] / det;
                inv[1][0] = -J[1][0] / det;
                inv[1][1] = J[0][0] / det;
            } else {
                det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                      J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
                for (int a = 0; a < 3; ++a)
                    for (int k = 0; k < 3; ++k) {
                        int a1 = (k + 1) % 3, a2 = (k + 2) % 3, k1 = (a + 1) % 3, k2 = (a + 2) % 3;
                        inv[a][k] = (J[a1][k1] * J[a2][k2] - J[a1][k2] * J[a2][k1]) / det;
                    }
            }
            const double vol = std::fabs(det) / (dim == 2 ? 2.0 : 6.0);
            // grad N_{k+1} = row k of inv; grad N_0 = -sum.
            std::vector<std::array<double, 3>> grad(static_cast<size_t>(dim + 1));
            for (int k = 0; k < dim; ++k)
                for (int a = 0; a < 3; ++a) grad[static_cast<size_t>(k + 1)][static_cast<size_t>(a)] = a < dim ? inv[k][a] : 0.0;
            for (int a = 0; a < 3; ++a) {
                double s = 0;
                for (int k = 1; k <= dim; ++k) s += grad[static_cast<size_t>(k)][static_cast<size_t>(a)];
                grad[0][static_cast<size_t>(a)] = -s;
            }
            double fc = 0.0;
            for (int i : c) fc += f[static_cast<size_t>(i)];
            fc /= dim + 1;
            for (int i = 0; i <= dim; ++i) {
                const size_t I = static_cast<size_t>(c[static_cast<size_t>(i)]);
                b[I] += vol / (dim + 1) * (lumped ? f[I] : fc);
                for (int j = 0; j <= dim; ++j) {
                    double dot = 0;
                    for (int a = 0; a < 3; ++a) dot += grad[static_cast<size_t>(i)][static_cast<size_t>(a)] * grad[static_cast<size_t>(j)][static_cast<size_t>(a)];
                    K[I][static_cast<size_t>(c[static_cast<size_t>(j)])] += vol * dot;
                }
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (boundary[i]) {
                std::fill(K[i].begin(), K[i].end(), 0.0);
                K[i][i] = 1.0;
                b[i] = g[i];
            }
        return solvertest::DenseSolve(K, b);
    }
};

// u = exp(x) sin(y) + x^2 y (x, y in micrometres): -laplace u = -2y per
// square micrometre, 1e8 times that per square centimetre.
double Exact(const Location& p) {
    const double x = p.x / 1e-4, y = p.y / 1e-4, z = p.z / 1e-4;
    return std::exp(x) * std::sin(y) + x * x * y + 0.5 * z * z;
}
double Source(const Location& p) { return 1e8 * (-2.0 * p.y / 1e-4); }

const char* kPoisson2D = "grad(u) - 2e8*y";
const char* kPoisson3D = "grad(u) - 2e8*y - 1e8";

class PoissonTest : public SolverTest, public ::testing::WithParamInterface<int> {
protected:
    // The unit micrometre square (cube) in n cells per side, triangles or
    // tetrahedra; u fixed to the exact solution on the whole border.
    void Grid(int dim, int n) {
        UnitCells(dim, n);
        Solve("u");
        Pdb({"Silicon", "u", "Equation"}, dim == 2 ? kPoisson2D : kPoisson3D);
        Contact("Edge", -1, 1, -1, 1, -1, 1);
        Pdb({"Edge", "u", "Equation"}, "u - (exp(x)*sin(y) + x*x*y + 0.5*z*z)");
        Pdb({"Edge", "u", "Fixed"}, "1");
    }

    // The reference on the same nodes.
    std::vector<double> Reference(int dim, bool lumped, std::map<Node*, size_t>& index) {
        ReferenceP1 ref;
        ref.dim = dim;
        for (Node* n : Nodes()) {
            index[n] = ref.points.size();
            ref.points.push_back(n->position());
            ref.boundary.push_back(n->HasMark(Element::kOnBoundary));
        }
        NodeSeq around(4);
        auto add = [&](Element* e) {
            e->nodes(around);
            std::vector<int> c;
            for (Node* n : around) c.push_back(static_cast<int>(index[n]));
            ref.cells.push_back(c);
        };
        if (dim == 2)
            for (Face* t : mesh_->Faces()) add(t);
        else
            for (Volume* v : mesh_->Volumes()) add(v);
        std::vector<double> f, g;
        for (const Location& p : ref.points) {
            f.push_back(dim == 2 ? Source(p) : Source(p) - 1e8);
            g.push_back(Exact(p));
        }
        return ref.Solve(f, g, lumped);
    }

    void Compare(int dim, int n, bool lumped) {
        SCOPED_TRACE(std::string(lumped ? "lumped" : "consistent") + " dim " + std::to_string(dim));
        MorOpt[0] = lumped ? 1 : 0;
        Grid(dim, n);
        NewtonResult r = SolveSteady();
        MorOpt[0] = 1;
        ASSERT_EQ(r.failed + r.diverged, 0);
        std::map<Node*, size_t> index;
        std::vector<double> ref = Reference(dim, lumped, index);
        RealData& u = Values("u");
        double scale = 0.0, worst = 0.0;
        for (Node* node : Nodes()) {
            scale = std::max(scale, std::fabs(ref[index[node]]));
            worst = std::max(worst, std::fabs(u[*node] - ref[index[node]]));
        }
        EXPECT_GT(scale, 1.0);
        EXPECT_LT(worst, 1e-9 * scale);
    }

    double ErrorAt(int dim, int n) {
        Grid(dim, n);
        NewtonResult r = SolveSteady();
        EXPECT_EQ(r.failed + r.diverged, 0);
        double e = MaxError("u", Exact);
        solver.reset();
        return e;
    }
};

TEST_P(PoissonTest, EqualsIndependentLinearElements) {
    const int dim = GetParam();
    Compare(dim, dim == 2 ? 9 : 3, true);
}

TEST_P(PoissonTest, ConsistentLoadEqualsIndependentLinearElements) {
    const int dim = GetParam();
    Compare(dim, dim == 2 ? 9 : 3, false);
}

TEST_P(PoissonTest, ConvergesAtSecondOrder) {
    const int dim = GetParam();
    const int n0 = dim == 2 ? 8 : 3;
    double e1 = ErrorAt(dim, n0);
    double e2 = ErrorAt(dim, 2 * n0);
    EXPECT_GT(e1 / e2, 3.0) << e1 << " " << e2;
}

INSTANTIATE_TEST_SUITE_P(Dimensions, PoissonTest, ::testing::Values(2, 3));

}  // namespace

namespace {

// Silicon over [0, 1] and oxide over [1, 2] (cm), each in n edges, with
// their interface at x = 1.
class TwoMaterialTest : public SolverTest {
protected:
    void TwoLines(int n, int dim = 1) {
        Build(dim);
        Mesh& ox = f_->MakeBulk(*oxide);
        for (int i = 0; i < n && dim == 1; ++i) {
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, double(i) / n, 0), evaltest::NodeAt(*mesh_, double(i + 1) / n, 0));
            new Edge(ox, evaltest::NodeAt(ox, 1 + double(i) / n, 0), evaltest::NodeAt(ox, 1 + double(i + 1) / n, 0));
        }
        if (dim == 2) {
            meshtest::Rect(*mesh_, 0, 1, n, 0, 1, 2);
            meshtest::Rect(ox, 1, 2, n, 0, 1, 2);
        }
        for (int i = 0; i < n && dim == 3; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) {
                    const double h = 1.0 / n;
                    meshtest::TetBox(*mesh_, Location(i * h, 0.5 * j, 0.5 * k), Location(h, 0.5, 0.5));
                    meshtest::TetBox(ox, Location(1 + i * h, 0.5 * j, 0.5 * k), Location(h, 0.5, 0.5));
                }
        f_->MakeInterfaces();
        Solve("u");
        for (Mesh* m : f_->meshes())
            if (m->kind() == Mesh::kInterface) iface_ = static_cast<InterfaceMesh*>(m);
        ASSERT_NE(iface_, nullptr);
        ifaceName = FieldServer::RegionOf(*iface_).pdbName();
        side1 = FieldServer::RegionOf(*iface_->side1()).pdbName();
        side2 = FieldServer::RegionOf(*iface_->side2()).pdbName();
    }
    // The value of u in the mesh of the material at x (the largest
    // difference from the first one found, over every node at that x, in
    // `spread`).
    double At(const std::string& material, double x) {
        double first = 0.0;
        bool found = false;
        for (Mesh* m : f_->meshes())
            if (m->kind() == Mesh::kBulk && FieldServer::RegionOf(*m).pdbName() == material)
                for (Node* n : m->Nodes())
                    if (n != nullptr && std::fabs(n->position().x - x) < 1e-12) {
                        double v = Values("u")[*n];
                        if (!found) first = v;
                        spread = std::max(spread, std::fabs(v - first));
                        found = true;
                    }
        if (!found) ADD_FAILURE() << "no node of " << material << " at " << x;
        return first;
    }
    double spread = 0.0;

    void Segregation(double h);

    InterfaceMesh* iface_ = nullptr;
    std::string ifaceName, side1, side2;
};

// A "Fixed" interface shares one equation per point: the side-one node
// takes the side equation (continuity), the side-two node the sum of both
// bulk equations (flux continuity). D = 1 in silicon, 2 in oxide.
TEST_F(TwoMaterialTest, FixedInterfaceIsContinuous) {
    TwoLines(5);
    Pdb({"Silicon", "u", "Equation"}, "grad(u)");
    Pdb({"Oxide", "u", "Equation"}, "2*grad(u)");
    Pdb({ifaceName, "u", "Fixed"}, "1");
    Pdb({ifaceName, "u", side1, "Equation"}, "u(" + side1 + ") - u(" + side2 + ")");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3, -1e30, 1e30, -1e30, 1e30, oxide);
    Pdb({"Left", "u", "Equation"}, "u");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u - 1");
    Pdb({"Right", "u", "Fixed"}, "1");
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    EXPECT_NEAR(At("Silicon", 1.0), At("Oxide", 1.0), 1e-12);
    EXPECT_NEAR(At("Silicon", 1.0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(At("Silicon", 0.4), 0.4 * 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(At("Oxide", 1.6), 2.0 / 3.0 + 0.6 / 3.0, 1e-12);
    CheckGlobalJacobian();
    Solution& s = EnsureSolution(*f_, Variable("u"));
    EXPECT_NE(solver->PDEptr(s, *mesh_), nullptr);
    EXPECT_EQ(solver->InterfaceSol(s, *iface_), 1);
    EXPECT_EQ(solver->isSteady(s, *mesh_), 1);
    EXPECT_THROW(solver->InterfaceSol(s, *mesh_), TervanError);
}

// Segregation: the flux h (u_Si - m u_Ox) leaves silicon and enters oxide.
// With u(0) = 1 and u(2) = 0 the flux is c = h / (1 + h (1 + m)).
TEST_F(TwoMaterialTest, SegregationGivesTheStatedRatio) {
    for (double h : {3.0, 1e8}) {
        TwoLines(4);
        Segregation(h);
    }
}

// The same across the interface edges of two rectangles and the interface
// triangles of two boxes (per unit area of the interface: the side
// equations are integrated over it).
TEST_F(TwoMaterialTest, SegregationAcrossInterfaceEdges) {
    TwoLines(4, 2);
    Segregation(3.0);
    EXPECT_LT(spread, 1e-12);
}

TEST_F(TwoMaterialTest, SegregationAcrossInterfaceTriangles) {
    TwoLines(2, 3);
    Segregation(3.0);
    EXPECT_LT(spread, 1e-12);
}

void TwoMaterialTest::Segregation(double h) {
    {
        const double m = 2.0;
        Pdb({"Silicon", "u", "Equation"}, "grad(u)");
        Pdb({"Oxide", "u", "Equation"}, "grad(u)");
        const std::string flux = std::to_string(h) + "*(u(Silicon) - 2*u(Oxide))";
        Pdb({ifaceName, "u", "Oxide", "Equation"}, flux);
        Pdb({ifaceName, "u", "Silicon", "Equation"}, "-" + flux);
        Contact("Left", -1e-3, 1e-3);
        Contact("Right", 2 - 1e-3, 2 + 1e-3, -1e30, 1e30, -1e30, 1e30, oxide);
        Pdb({"Left", "u", "Equation"}, "u - 1");
        Pdb({"Left", "u", "Fixed"}, "1");
        Pdb({"Right", "u", "Equation"}, "u");
        Pdb({"Right", "u", "Fixed"}, "1");
        NewtonResult r = SolveSteady();
        ASSERT_EQ(r.failed + r.diverged, 0);
        const double c = h / (1 + h * (1 + m));
        EXPECT_NEAR(At("Oxide", 1.0), c, 1e-12);
        EXPECT_NEAR(At("Silicon", 1.0), 1 - c, 1e-12);
        if (h > 1e6) {
            EXPECT_NEAR(At("Silicon", 1.0) / At("Oxide", 1.0), m, 1e-7);
        }
        if (h < 10) CheckGlobalJacobian();
        solver.reset();
    }
}

// A flux bound with an identically zero equation (no flux) still gives
// its unknown a regular row; -u'' = 1, u(0) = 1, u'(2) = 0.
TEST_F(SolverTest, ZeroBoundEquationLeavesNoSingularRow) {
    Line({0.0, 0.3, 0.5, 1.1, 1.5, 2.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "grad(u) + 1");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "0");
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    EXPECT_LT(MaxError("u", [](const Location& p) { return 1 + 2 * p.x - p.x * p.x / 2; }), 1e-12);
}

// A flux bound adds its equation to the node equations: -u'' = 0 with
// u(0) = 0 and the outward flux u' = 3 at x = 2 given as a source 3.
TEST_F(SolverTest, FluxBoundAddsItsEquation) {
    Line({0.0, 0.7, 1.2, 2.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "grad(u)");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 2 - 1e-3, 2 + 1e-3);
    Pdb({"Left", "u", "Equation"}, "u");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "3 + 0*u");
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    EXPECT_LT(MaxError("u", [](const Location& p) { return 3 * p.x; }), 1e-12);
}

}  // namespace

namespace {

// The largest Newton update of each iteration of a steady solve.
std::vector<double> NewtonSteps(SolverFixture& t, Solver& s, Matrix& A, Preconditioner& P, Iterate& it, int count) {
    std::vector<double> steps;
    const int n = s.equationCount();
    for (int k = 0; k < count; ++k) {
        A.InitializeLoad(n, s.NumberofNZero());
        VectorDynamic rhs, dx;
        s.SetSteady();
        s.Load(&A, rhs);
        EXPECT_EQ(A.FinishLoad(), 0);
        dx.ReSize(n);
        dx = 0.0;
        P.NewMatrix(A);
        it.Solve(A, P, rhs, dx);
        s.UpdateSolution(dx, rhs);
        steps.push_back(dx.normI());
    }
    (void)t;
    return steps;
}

// d/dx (e^u du/dx) = 0, u(0) = 0, u(1) = 1: u = ln(1 + (e - 1) x). Newton
// converges quadratically, and the discrete solution approaches u.
TEST_F(SolverTest, NonlinearDiffusionConvergesQuadratically) {
    std::vector<double> x;
    for (int i = 0; i <= 40; ++i) x.push_back(i / 40.0);
    Line(x);
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "exp(u)*grad(u)");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", 1 - 1e-3, 1 + 1e-3);
    Pdb({"Left", "u", "Equation"}, "u");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u - 1");
    Pdb({"Right", "u", "Fixed"}, "1");
    for (Node* n : Nodes()) Values("u")[*n] = 0.0;
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverDiffuse);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    MatrixParam& mp = MathParam.Entry(MathParamClass::kDiffuse, 1);
    matrix.reset(mp.NewMatrix());
    precond.reset(mp.NewPrecond());
    iterate.reset(mp.NewIterate());
    std::vector<double> steps = NewtonSteps(*this, *solver, *matrix, *precond, *iterate, 7);
    // Once the iteration is close, each step is at most about the square
    // of the one before.
    int quadratic = 0;
    for (size_t k = 1; k < steps.size(); ++k) {
        if (steps[k - 1] > 1e-7 && steps[k - 1] < 0.3) {
            EXPECT_LT(steps[k], 5 * steps[k - 1] * steps[k - 1]) << k;
            ++quadratic;
        }
    }
    EXPECT_GE(quadratic, 2);
    EXPECT_LT(steps.back(), 1e-13);
    EXPECT_LT(MaxError("u", [](const Location& p) { return std::log(1 + (std::exp(1.0) - 1) * p.x); }), 2e-4);
}

// An anisotropic tensor diffusion, the principal axes rotated by 30
// degrees with conductivities 2 and 10: u = x'^2 / 4 along the first axis
// solves div(T grad u) = 1 (x' in micrometres, 1e8 per square centimetre);
// its Laplacian is 1/2, so an isotropic assembly would miss it.
TEST_F(SolverTest, AnisotropicTensorSolvesTheRotatedProblem) {
    const double th = M_PI / 6, c = std::cos(th), s = std::sin(th), k1 = 2, k2 = 10;
    const double txx = k1 * c * c + k2 * s * s, tyy = k1 * s * s + k2 * c * c, txy = (k1 - k2) * c * s;
    auto exact = [&](const Location& p) {
        const double xr = c * p.x / 1e-4 + s * p.y / 1e-4;
        return xr * xr / (2 * k1);
    };
    for (int n : {5, 8}) {
        Build(2);
        meshtest::Rect(*mesh_, 0, 1e-4, n, 0, 1e-4, n);
        Solve("u");
        std::ostringstream eq;
        eq << std::setprecision(17) << "tensor(" << txx << ", " << txy << ", " << txy << ", " << tyy
           << ")*grad(u) - 1e8";
        Pdb({"Silicon", "u", "Equation"}, eq.str());
        Contact("Edge", -1, 1, -1, 1);
        std::ostringstream bc;
        bc << std::setprecision(17) << "u - (" << c << "*x + " << s << "*y)^2/4";
        Pdb({"Edge", "u", "Equation"}, bc.str());
        Pdb({"Edge", "u", "Fixed"}, "1");
        NewtonResult r = SolveSteady();
        ASSERT_EQ(r.failed + r.diverged, 0);
        // The exact solution is quadratic, and linear elements on this
        // uniform mesh reproduce it at the nodes.
        const double e = MaxError("u", exact);
        EXPECT_LT(e, 1e-10) << n;
        solver.reset();
    }
}

}  // namespace

namespace {

// An elastic block stretched along x between two opposite sides, free on
// the others (symmetry planes at the smallest y and z): the uniform
// uniaxial-stress strain of the D-matrix. In two dimensions (plane strain,
// stensor(c0, c1, c2)) eps_yy = -c1/c0 eps_xx; in three eps_yy = eps_zz =
// -c1/(c0 + c1) eps_xx. The block is the unit micrometre square or cube.
class ElasticTest : public SolverTest, public ::testing::WithParamInterface<const char*> {
protected:
    void Block(const std::string& shape) {
        const int n = 3;
        const double h = 1e-4 / n;
        const int dim = shape == "tri" || shape == "quad" ? 2 : 3;
        Build(dim);
        if (shape == "tri") meshtest::Rect(*mesh_, 0, 1e-4, n, 0, 1e-4, n);
        if (shape == "quad")
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    Node& a = evaltest::NodeAt(*mesh_, i * h, j * h);
                    Node& b = evaltest::NodeAt(*mesh_, (i + 1) * h, j * h);
                    Node& c = evaltest::NodeAt(*mesh_, (i + 1) * h, (j + 1) * h);
                    Node& d = evaltest::NodeAt(*mesh_, i * h, (j + 1) * h);
                    new Quad(*mesh_, a, b, c, d);
                }
        for (int i = 0; i < n && dim == 3; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    if (shape == "tet") {
                        meshtest::TetBox(*mesh_, Location(i * h, j * h, k * h), Location(h, h, h));
                        continue;
                    }
                    Node* c[8];
                    for (int q = 0; q < 8; ++q) {
                        const int dx = (q == 1 || q == 2 || q == 5 || q == 6), dy = (q == 2 || q == 3 || q == 6 || q == 7),
                                  dz = q >= 4;
                        c[q] = &evaltest::NodeAt(*mesh_, (i + dx) * h, (j + dy) * h, (k + dz) * h);
                    }
                    new ::Brick(*mesh_, c);
                }
        mesh_->BuildBoundary();
        f_->BuildReflectInfo();
    }
};

TEST_P(ElasticTest, UniaxialStretchGivesTheUniformStrain) {
    const std::string shape = GetParam();
    Block(shape);
    const int dim = f_->dimension();
    Solve("Disp").SetNegative(true);
    const double c0 = 3.0, c1 = 1.2, c2 = 0.9, exx = 0.01;
    Pdb({"Silicon", "Disp", "Equation"},
        dim == 2 ? "stensor(3, 1.2, 0.9)*elastic(Disp)" : "stensor(3, 1.2, 0.9, 0, 0, 0)*elastic(Disp)");
    // Smallest x: u_x = 0; largest x: u_x = 0.01 (1 um long, so eps_xx =
    // 0.01 per um); smallest y and z: symmetry planes.
    auto fix = [&](const std::string& bound, const std::string& eqn, const char* key) {
        Pdb({bound, "Disp", "Equation"}, eqn);
        Pdb({bound, "Disp", "Fixed"}, "0");
        Pdb({bound, "Disp", key}, "1");
    };
    fix("ReflectTop", "Disp(X)", "Fixed.x");
    fix("ReflectBottom", "Disp(X) - 0.01", "Fixed.x");
    fix("ReflectLeft", "Disp(Y)", "Fixed.y");
    if (dim == 3) fix("ReflectFront", "Disp(Z)", "Fixed.z");
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    const double eyy = dim == 2 ? -c1 / c0 * exx : -c1 / (c0 + c1) * exx;
    (void)c2;
    Solution& s = EnsureSolution(*f_, Variable("Disp"));
    double worst = 0.0;
    for (Node* node : Nodes()) {
        Location p = node->position();
        const double x = p.x / 1e-4, y = p.y / 1e-4, z = p.z / 1e-4;
        const double expect[3] = {exx * x, eyy * y, eyy * z};
        for (int c = 0; c < dim; ++c) worst = std::max(worst, std::fabs((*s.componentFields[c])[*node] - expect[c]));
    }
    EXPECT_LT(worst, 1e-12);
    // The strain value at points of the elements is the strain itself (per
    // centimetre), whatever the number of quadrature points.
    Expr* e = ParseOn("strain(XX, Disp)");
    Expr* eyyExpr = ParseOn("strain(YY, Disp)");
    ASSERT_NE(e, nullptr) << error;
    ASSERT_NE(eyyExpr, nullptr) << error;
    std::vector<Element*> cells;
    if (dim == 2)
        for (Face* t : mesh_->Faces()) cells.push_back(t);
    else
        for (Volume* v : mesh_->Volumes()) cells.push_back(v);
    for (Element* cell : cells) {
        Location at = cell->position();
        EXPECT_NEAR(e->Compute(at, *cell).v[0], exx / 1e-4, 1e-8 * exx / 1e-4);
        EXPECT_NEAR(eyyExpr->Compute(at, *cell).v[0], eyy / 1e-4, 1e-8 * exx / 1e-4);
    }
    e->Deref();
    eyyExpr->Deref();
}

INSTANTIATE_TEST_SUITE_P(Shapes, ElasticTest, ::testing::Values("tri", "quad", "tet", "brick"));

}  // namespace

namespace {

// The Jacobian of a nonlinear bulk equation with a fixed and a nonlinear
// flux bound, in two and three dimensions, against central differences
// of the assembled right-hand side.
class BoundJacobianTest : public SolverTest, public ::testing::WithParamInterface<int> {};

TEST_P(BoundJacobianTest, FixedAndFluxBounds) {
    const int dim = GetParam();
    Build(dim);
    if (dim == 2)
        meshtest::Rect(*mesh_, 0, 1, 3, 0, 1, 2);
    else
        for (int i = 0; i < 2; ++i) meshtest::TetBox(*mesh_, Location(0.5 * i, 0, 0), Location(0.5, 1, 1));
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "exp(u)*grad(u) - u*u");
    Contact("Left", -1e-3, 1e-3, -1, 2, -1, 2);
    Contact("Right", 1 - 1e-3, 1 + 1e-3, -1, 2, -1, 2);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u*u*exp(u) - 2");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    for (Node* n : Nodes()) {
        Location p = n->position();
        Values("u")[*n] = 0.5 + 0.3 * p.x + 0.2 * p.y * p.y + 0.1 * p.z;
    }
    CheckGlobalJacobian();
}

INSTANTIATE_TEST_SUITE_P(Dimensions, BoundJacobianTest, ::testing::Values(2, 3));

}  // namespace

namespace {

// Set-up failures stop the set-up with a reason instead of going on with
// equations missing: a failing equation procedure, a "BlockWith" value
// that is not a list, an equation that does not parse.
TEST_F(SolverTest, SetupFailuresAreReported) {
    struct Case {
        std::vector<std::string> path;
        std::string value;
        const char* message;
    };
    const Case cases[] = {
        {{"Silicon", "u", "EquationProc"}, "noSuchProcedure", "Equation procedure noSuchProcedure failed"},
        {{"DiffBlock", "u", "BlockWith"}, "{unbalanced", "is not a list of solution names"},
        {{"Silicon", "u", "Equation"}, "grad(u", "equation won't parse for Silicon and u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Line({0.0, 1.0, 2.0});
        Solve("u");
        Pdb({"Silicon", "u", "Equation"}, "grad(u)");
        Pdb({"DiffBlock", "u", "IsDiag"}, "1");
        Pdb(c.path, c.value);
        interp().ResetResult();
        EXPECT_NE(SetUpSolver(), 0);
        EXPECT_NE(interp().Result().find(c.message), std::string::npos) << interp().Result();
        solver.reset();
        Pdb({"Silicon", "u", "EquationProc"}, "NULL");
        Pdb({"DiffBlock", "u", "BlockWith"}, "{}");
    }
}

}  // namespace

namespace {

// One trapezoidal stage of du/dt = -u (the equation ddt(u) + u): the
// start-of-step residual and time-term values are captured by an
// assembly, then Newton solves the stage: u1 = u0 (1 - h/2) / (1 + h/2).
TEST_F(SolverTest, TrapezoidalStageOfADecay) {
    Line({0.0, 0.5, 1.0, 2.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + u");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    for (Node* n : Nodes()) Values("u")[*n] = 1.0 + n->position().x;
    const double h = 0.1;
    solver->ClearSteady();
    solver->OldArgStore();
    solver->CaptureStartRhs();
    VectorDynamic rhs;
    matrix->InitializeLoad(solver->equationCount(), solver->NumberofNZero());
    solver->SetTimeScale(2.0 / h);
    solver->Load(matrix.get(), rhs);
    solver->SetTimeStepMethod(kTRStage);
    solver->SetTimeStep(h);
    Newton nt(*solver, *matrix, *precond, *iterate, interp());
    NewtonResult r = nt.Solve(rhs);
    ASSERT_EQ(r.failed + r.diverged, 0);
    EXPECT_LT(MaxError("u", [&](const Location& p) { return (1.0 + p.x) * (1 - h / 2) / (1 + h / 2); }), 1e-12);
}

}  // namespace

namespace {

// The small-signal system of ddt(u) + grad(u) at the angular frequency w
// acts on (x_re, x_im) as (K x_re - w M x_im, w M x_re + K x_im), with K
// the stiffness (-1/h couplings) and M the lumped mass of the line.
TEST_F(SolverTest, SmallSignalSystemCouplesRealAndImaginaryParts) {
    const std::vector<double> x = {0.0, 0.5, 1.5};
    Line(x);
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + grad(u)");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    const double w = 3.0;
    solver->SetTimeScale(w);
    CompColMatrix A(0);
    VectorDynamic rhs;
    const int n = solver->equationCount();
    ASSERT_EQ(n, 6);
    A.InitializeLoad(n, solver->NumberofNZero());
    solver->LoadSmallSignal(A, rhs);
    ASSERT_EQ(A.FinishLoad(), 0);
    // Independent K and M on the three nodes, by position.
    std::vector<Node*> nodes = Nodes();
    std::sort(nodes.begin(), nodes.end(), [](Node* a, Node* b) { return a->position().x < b->position().x; });
    double K[3][3] = {{0}}, M[3] = {0, 0, 0};
    for (int e = 0; e < 2; ++e) {
        const double h = x[static_cast<size_t>(e + 1)] - x[static_cast<size_t>(e)];
        K[e][e] -= 1 / h, K[e + 1][e + 1] -= 1 / h, K[e][e + 1] += 1 / h, K[e + 1][e] += 1 / h;
        M[e] += h / 2, M[e + 1] += h / 2;
    }
    Solution& s = EnsureSolution(*f_, Variable("u"));
    const double xr[3] = {0.3, -1.1, 2.0}, xi[3] = {0.7, 0.2, -0.4};
    VectorDynamic in, out;
    in.ReSize(n);
    out.ReSize(n);
    in = 0.0;
    for (int k = 0; k < 3; ++k) {
        in[static_cast<int>((*s.realEqnNumbers)[*nodes[static_cast<size_t>(k)]] - 1)] = xr[k];
        in[static_cast<int>((*s.imagEqnNumbers)[*nodes[static_cast<size_t>(k)]] - 1)] = xi[k];
    }
    A.Multiply(in, out);
    for (int k = 0; k < 3; ++k) {
        double re = -w * M[k] * xi[k], im = w * M[k] * xr[k];
        for (int j = 0; j < 3; ++j) re += K[k][j] * xr[j], im += K[k][j] * xi[j];
        EXPECT_NEAR(out[static_cast<int>((*s.realEqnNumbers)[*nodes[static_cast<size_t>(k)]] - 1)], re, 1e-12);
        EXPECT_NEAR(out[static_cast<int>((*s.imagEqnNumbers)[*nodes[static_cast<size_t>(k)]] - 1)], im, 1e-12);
    }
}

}  // namespace

namespace {

// Newton's limits come from the "Math" section: no iteration at all with
// iterLimit 0 (diverged), and an exact start converges after one.
TEST_F(SolverTest, NewtonLimitsFromTheParameterDatabase) {
    Line({0.0, 1.0, 2.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "2 - u");
    Pdb({"Math", "iterLimit"}, "0");
    NewtonResult r = SolveSteady();
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.diverged, 1);
    EXPECT_EQ(newton->iterLimit(), 0);
    Pdb({"Math", "iterLimit"}, "20");
    for (Node* n : Nodes()) Values("u")[*n] = 2.0;
    r = SolveSteady();
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.diverged + r.failed, 0);
}

}  // namespace

namespace {

// The "Weight" field holds each node's integration weight once, however
// many equations and bounds the mesh carries: two coupled variables.
TEST_F(SolverTest, WeightsAreSummedOncePerMesh) {
    const std::vector<double> x = {0.0, 0.4, 1.0, 2.0};
    Line(x);
    Solve("u");
    Solve("v");
    Pdb({"Silicon", "u", "Equation"}, "grad(u) + v - 1");
    Pdb({"Silicon", "v", "Equation"}, "grad(v) - u + 1");
    Contact("Left", -1e-3, 1e-3);
    for (const char* var : {"u", "v"}) {
        Pdb({"Left", var, "Equation"}, std::string(var) + " - 1");
        Pdb({"Left", var, "Fixed"}, "1");
    }
    NewtonResult r = SolveSteady();
    ASSERT_EQ(r.failed + r.diverged, 0);
    RealData* w = f_->RealFindMatch("Weight");
    ASSERT_NE(w, nullptr);
    for (Node* n : Nodes()) {
        double expect = 0.0;
        for (size_t k = 0; k + 1 < x.size(); ++k)
            if (std::fabs(n->position().x - x[k]) < 1e-12 || std::fabs(n->position().x - x[k + 1]) < 1e-12)
                expect += (x[k + 1] - x[k]) / 2;
        EXPECT_NEAR((*w)[*n], expect, 1e-14) << n->position();
    }
    // u = v = 1 solves the system with the bounds.
    EXPECT_LT(MaxError("u", [](const Location&) { return 1.0; }), 1e-12);
}

}  // namespace

namespace {

// In the small-signal system a fixed bound maps the real and imaginary
// node equations to its own two unknowns and puts its equation on the
// node's rows: u - 1 gives the node's real row the entry 1 at its real
// unknown, and the bound's real row the bulk equation of the node.
TEST_F(SolverTest, SmallSignalFixedBound) {
    const std::vector<double> x = {0.0, 0.5, 1.5};
    Line(x);
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "ddt(u) + grad(u)");
    Contact("Left", -1e-3, 1e-3);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverAC);
    ASSERT_EQ(solver->Setup(), 0) << interp().Result();
    const int n = solver->equationCount();
    ASSERT_EQ(n, 8);
    solver->SetTimeScale(2.0);
    CompColMatrix A(0);
    VectorDynamic rhs;
    A.InitializeLoad(n, solver->NumberofNZero());
    solver->LoadSmallSignal(A, rhs);
    ASSERT_EQ(A.FinishLoad(), 0);
    Solution& s = EnsureSolution(*f_, Variable("u"));
    Node* left = nullptr;
    for (Node* node : Nodes())
        if (node->position().x == 0.0) left = node;
    ASSERT_NE(left, nullptr);
    const long re = (*s.realEqnNumbers)[*left], im = (*s.imagEqnNumbers)[*left];
    const long bre = s.BoundEqn(Solution::kBoundReal, 0), bim = s.BoundEqn(Solution::kBoundImag, 0);
    EXPECT_EQ(solver->equationMap()[static_cast<size_t>(re)], bre);
    EXPECT_EQ(solver->equationMap()[static_cast<size_t>(im)], bim);
    VectorDynamic e, out;
    e.ReSize(n);
    out.ReSize(n);
    e = 0.0;
    e[static_cast<int>(re - 1)] = 1.0;
    A.Multiply(e, out);
    EXPECT_NEAR(out[static_cast<int>(re - 1)], 1.0, 1e-14);
    EXPECT_NEAR(out[static_cast<int>(bre - 1)], -1.0 / 0.5, 1e-12);  // the stiffness -1/h
    EXPECT_NEAR(out[static_cast<int>(bim - 1)], 2.0 * 0.25, 1e-12);  // w times the lumped mass h/2
    // The bound equation is evaluated on the small-signal parts (both 0
    // here, while the steady value is 1): -1 on the real and imaginary rows.
    EXPECT_NEAR(rhs[static_cast<int>(re - 1)], -1.0, 1e-14);
    EXPECT_NEAR(rhs[static_cast<int>(im - 1)], -1.0, 1e-14);
}

}  // namespace

namespace {

// The positivity clamp of a variable solved without "negative": whatever
// the old value (negative, zero, tiny, large) and whatever the update, the
// new value is finite and not negative, and a clamped node is tested with
// the update Newton asked for, so a small clamped step never passes as
// convergence.
TEST_F(SolverTest, ClampedUpdateStaysFiniteAndNonNegative) {
    Line({0.0, 1.0});
    Solve("u");
    Pdb({"Silicon", "u", "Equation"}, "grad(u)");
    Pdb({"Silicon", "u", "Abs.Error"}, "1e-6");
    Pdb({"Silicon", "u", "Rel.Error"}, "0.01");
    ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
    const int n = solver->equationCount();
    ASSERT_EQ(n, 2);
    for (double old : {-1.0, 0.0, 1e-12, 1.0})
        for (double v : {-1e6, -5.0, -1e-9, 1e-9, 5.0, 1e6}) {
            for (Node* node : Nodes()) Values("u")[*node] = old;
            VectorDynamic dx, rhs;
            dx.ReSize(n);
            rhs.ReSize(n);
            dx = v;
            rhs = 0.0;
            const UpdateReport r = solver->UpdateSolution(dx, rhs);
            for (Node* node : Nodes()) {
                const double nv = Values("u")[*node];
                EXPECT_TRUE(std::isfinite(nv)) << old << " " << v;
                EXPECT_GE(nv, 0.0) << old << " " << v;
                if (old - v >= 0) {
                    EXPECT_DOUBLE_EQ(nv, old - v) << old << " " << v;
                }
                if (old <= 0 && old - v < 0) {
                    EXPECT_EQ(nv, 0.0) << old << " " << v;
                }
            }
            if (old - v < 0) {
                EXPECT_NEAR(r.updateMax, std::fabs(v) / (0.01 * std::fabs(old) + 1e-6), 1e-9 * r.updateMax)
                    << old << " " << v;
            }
        }
}

}  // namespace
