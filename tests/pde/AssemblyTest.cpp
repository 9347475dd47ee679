// Batch assembly of equations: the Jacobian of every term kind against
// central differences of the assembled residual, the Bernoulli function
// against a high-precision reference, and the Scharfetter-Gummel flux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../expr/EvalFixture.h"
#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Quad.h"
#include "mesh/Tri.h"
#include "mesh/Brick.h"
#include "pde/AssemblyInfo.h"
#include "pde/CouplingClip.h"
#include "pde/PartialDiffEq.h"
#include "pde/SpatialTerm.h"

namespace {

using evaltest::EvalFixture;

class AssemblyTest : public EvalFixture {
protected:
    // The split equation of `text` for variable `var` on the mesh.
    std::unique_ptr<PartialDiffEq> Make(const std::string& text, const std::string& var) {
        Expr* e = ParseOn(text);
        EXPECT_NE(e, nullptr) << text << ": " << error;
        if (e == nullptr) return nullptr;
        auto eq = std::make_unique<PartialDiffEq>(*e, Variable(var), *mesh_, interp());
        e->Deref();
        EXPECT_EQ(eq->SplitTerms(), 0) << interp().Result();
        return eq;
    }

    int Components(const std::string& var) { return var == "Disp" ? f_->dimension() : 1; }

    // The value of component c of var at node n.
    double& Value(const std::string& var, Node& n, int c) {
        if (var == "Disp") {
            auto& s = structure_->Storage(Variable(var));
            return (*s.componentFields[c])[n];
        }
        return ValueField(var)[n];
    }

    std::vector<Node*> MeshNodes() {
        std::vector<Node*> out;
        mesh_->SetNodalIndices();
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) out.push_back(n);
        return out;
    }

    template <class Fn>
    void EachBatch(Fn fn) {
        ElementQueue q(static_cast<int>(cells.size()) + 2);
        for (Element* e : cells) q.Build(*e);
        while (info.Set(*mesh_, q, kSteady) > 0) fn();
    }

    // The global residual, by nodal index and component.
    std::vector<double> Residual(PartialDiffEq& eq) {
        const int nc = eq.components();
        std::vector<double> r(MeshNodes().size() * static_cast<size_t>(nc), 0.0);
        NodeValues R(1, nc, 1);
        EachBatch([&] {
            eq.Assemble(info, R, 0);
            for (int j = 0; j < info.nodesPerElement; ++j)
                for (int e = 0; e < info.length; ++e)
                    for (int c = 0; c < nc; ++c)
                        r[static_cast<size_t>(info.GlobalIndex(j, e) * nc + c)] += R[j][c][e];
        });
        return r;
    }

    // The dense Jacobian of a derivative copy, row (node, component) by
    // column (node, component) of the unknown.
    std::vector<std::vector<double>> Jacobian(PartialDiffEq& d, int ncol) {
        const int nc = d.components();
        const size_t nn = MeshNodes().size();
        std::vector<std::vector<double>> J(nn * static_cast<size_t>(nc), std::vector<double>(nn * static_cast<size_t>(ncol), 0.0));
        StaticMatrix S;
        EachBatch([&] {
            d.Assemble(info, S);
            for (int a = 0; a < info.nodesPerElement; ++a)
                for (int b = 0; b < info.nodesPerElement; ++b)
                    for (int e = 0; e < info.length; ++e)
                        for (int p = 0; p < nc; ++p)
                            for (int q = 0; q < ncol; ++q) {
                                double v = ncol == nc ? S.block(a, b).at(p, q)[e] : (q == 0 ? S.block(a, b).at(p, p)[e] : 0.0);
                                J[static_cast<size_t>(info.GlobalIndex(a, e) * nc + p)]
                                 [static_cast<size_t>(info.GlobalIndex(b, e) * ncol + q)] += v;
                            }
        });
        return J;
    }

    // Compares the Jacobian of `text` with respect to `wrt` with central
    // differences of the residual.
    void CheckJacobian(const std::string& text, const std::string& var, const std::string& wrt) {
        SCOPED_TRACE(text + " d/d" + wrt);
        auto eq = Make(text, var);
        ASSERT_NE(eq, nullptr);
        PartialDiffEq d(*eq);
        d.Derivative(Variable(wrt));
        const int ncol = Components(wrt);
        auto J = Jacobian(d, ncol);
        std::vector<Node*> nodes = MeshNodes();
        double scale = 0.0;
        for (auto& row : J)
            for (double v : row) scale = std::max(scale, std::fabs(v));
        ASSERT_GT(scale, 0.0);
        for (Node* n : nodes)
            for (int c = 0; c < ncol; ++c) {
                double& u = Value(wrt, *n, c);
                const double u0 = u, h = 1e-5 * std::max(1.0, std::fabs(u0));
                u = u0 + h;
                auto rp = Residual(*eq);
                u = u0 - h;
                auto rm = Residual(*eq);
                u = u0;
                const size_t col = static_cast<size_t>(n->nodalIndex() * ncol + c);
                for (size_t row = 0; row < rp.size(); ++row) {
                    double fd = (rp[row] - rm[row]) / (2 * h);
                    EXPECT_NEAR(J[row][col], fd, 1e-6 * scale) << "row " << row << " col " << col;
                }
            }
    }

    // Smooth, non-trivial values of C, N and Disp.
    void SetValues() {
        RealData& doping = DataField("Doping");
        for (Node* n : MeshNodes()) {
            doping[*n] = 2.0 + n->position().x;
            Location p = n->position();
            Value("C", *n, 0) = 0.3 + 0.5 * p.x + 0.2 * p.y * p.y - 0.1 * p.z;
            Value("N", *n, 0) = 1.0 + std::sin(1.3 * p.x) + 0.7 * p.y + 0.4 * p.z;
            for (int c = 0; c < f_->dimension(); ++c)
                Value("Disp", *n, c) = 0.01 * (c + 1) * (p.x + 2 * p.y * p.y + 0.5 * p.z);
        }
    }

    std::vector<Element*> cells;
    AssemblyInfo info;
};

struct JacobianCase {
    int dim;
    const char* text;
    const char* var;
    const char* wrt;
};

// The equations of the table, on meshes of every dimension: a nonlinear
// diffusion D = exp(C), Scharfetter-Gummel with a quadrature factor, a
// reaction, a source, anisotropic diffusion and the elastic operator.
const JacobianCase kCases[] = {
    {1, "exp(C)*grad(C)", "C", "C"},
    {1, "sgrad(C, N)", "C", "C"},
    {1, "sgrad(C, N)", "C", "N"},
    {1, "C*N - Doping*exp(C)", "C", "C"},
    {2, "exp(C)*grad(C)", "C", "C"},
    {2, "Quad(C)*sgrad(C, N)", "C", "C"},
    {2, "Quad(C)*sgrad(C, N)", "C", "N"},
    {2, "C*N", "C", "N"},
    {2, "tensor(1, 0.3, 0.2, 2)*exp(C)*grad(C)", "C", "C"},
    {2, "tensor(1+C, 0.3, 0.2, 2)*grad(N)", "C", "C"},
    {2, "stensor(2, 1, 0.5)*elastic(Disp)", "Disp", "Disp"},
    {2, "velocity(C, N, 0)", "C", "C"},
    {3, "exp(C)*grad(C)", "C", "C"},
    {3, "sgrad(C, N)", "C", "N"},
    {3, "C*N", "C", "C"},
    {3, "stensor(2, 1, 0.7, 0, 0, 0)*elastic(Disp)", "Disp", "Disp"},
};

TEST_F(AssemblyTest, JacobianEqualsCentralDifferences) {
    for (const JacobianCase& k : kCases) {
        Build(k.dim);
        if (k.dim == 2) {
            meshtest::Rect(*mesh_, 0, 1, 2, 0, 1, 2);
            for (Face* t : mesh_->Faces())
                if (t != nullptr) cells.push_back(t);
        } else {
            cells = k.dim == 1 ? Edges(4) : Tetrahedra();
        }
        SetValues();
        CheckJacobian(k.text, k.var, k.wrt);
        cells.clear();
    }
}

TEST_F(AssemblyTest, QuadrilateralAndBrickJacobians) {
    Build(2);
    Node* n[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) n[3 * j + i] = &evaltest::NodeAt(*mesh_, i + 0.1 * j * i, j + 0.05 * i);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            cells.push_back(new Quad(*mesh_, *n[3 * j + i], *n[3 * j + i + 1], *n[3 * j + i + 4], *n[3 * j + i + 3]));
    SetValues();
    CheckJacobian("exp(C)*grad(C)", "C", "C");
    CheckJacobian("sgrad(C, N)", "C", "N");
    CheckJacobian("stensor(2, 1, 0.5)*elastic(Disp)", "Disp", "Disp");
    CheckJacobian("C*C*N", "C", "C");
}

// Quadrilaterals of two rows, h wide and 1 long (a native layer's cells
// when h is small). Longer than about 1.4 times their width, the bilinear
// element couples the ends of their long sides negatively: the coupling
// table gives such cells the couplings of their split, so every
// off-diagonal of the diffusion Jacobian couples positively and a constant
// field still has no flux; the Jacobian stays that of the residual.
// Square cells keep the bilinear element.
TEST_F(AssemblyTest, LongQuadrilateralsCoupleNoPairNegatively) {
    for (double h : {1.0, 0.5, 1e-6}) {
        SCOPED_TRACE(h);
        Build(2);
        Node* n[9];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) n[3 * j + i] = &evaltest::NodeAt(*mesh_, h * j, i);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                cells.push_back(new Quad(*mesh_, *n[3 * j + i], *n[3 * j + i + 3], *n[3 * j + i + 4], *n[3 * j + i + 1]));
        CouplingClip clip;
        clip.Update(*mesh_);
        EXPECT_EQ(clip.Any(), h < 1.0);
        for (Element* c : cells) EXPECT_EQ(clip.Mask(*c), h < 1.0 ? CouplingClip::kTwoPoint : 0u);
        info.clip = &clip;
        SetValues();
        auto eq = Make("grad(C)", "C");
        ASSERT_NE(eq, nullptr);
        PartialDiffEq d(*eq);
        d.Derivative(Variable("C"));
        auto J = Jacobian(d, 1);
        double scale = 0.0;
        for (auto& row : J)
            for (double v : row) scale = std::max(scale, std::fabs(v));
        for (size_t r = 0; r < J.size(); ++r) {
            double sum = 0.0;
            for (size_t c = 0; c < J[r].size(); ++c) {
                sum += J[r][c];
                if (c != r && h < 1.0) {
                    EXPECT_GE(J[r][c], -1e-12 * scale) << "row " << r << " col " << c;
                }
            }
            EXPECT_NEAR(sum, 0.0, 1e-12 * scale) << "row " << r;
        }
        CheckJacobian("exp(C)*grad(C)", "C", "C");
        info.clip = nullptr;
        cells.clear();
    }
}

// The Bernoulli function against its Taylor series (small arguments,
// summed far beyond double precision) and against the closed form in long
// double (large arguments).
long double ReferenceB(long double x) {
    if (std::fabs(static_cast<double>(x)) < 1e-3L) {
        // x / (e^x - 1) = 1 - x/2 + x^2/12 - x^4/720 + x^6/30240
        long double x2 = x * x;
        return 1.0L - x / 2 + x2 / 12 - x2 * x2 / 720 + x2 * x2 * x2 / 30240;
    }
    return x / std::expm1(x);
}

long double ReferenceBDeriv(long double x) {
    if (std::fabs(static_cast<double>(x)) < 1e-3L) {
        long double x2 = x * x;
        return -0.5L + x / 6 - x * x2 / 180 + x * x2 * x2 / 5040;
    }
    long double em = std::expm1(x);
    return (em - x * std::exp(x)) / (em * em);
}

// The Scharfetter-Gummel terms take both signs' values from one
// exponential: they must be Bernoulli's and BernoulliDeriv's own, bit for
// bit, on every branch (0 and -0, the series below 1e-2, the large-argument
// forms above 700, non-finite differences).
TEST(Bernoulli, PairEqualsTheSingleValuesBitForBit) {
    auto same = [](double got, double want) {
        return std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want));
    };
    std::vector<double> args = {0.0, -0.0, 1e-300, 9.999e-3, 1e-2, 0.7, 1.0, 38.5, 699.9, 700.0, 700.5, 1e3,
                                std::numeric_limits<double>::infinity(), std::nan("")};
    for (double m = 1e-14; m <= 800; m *= 1.37) args.push_back(m);
    for (double m : args)
        for (double d : {m, -m})
            for (bool deriv : {false, true}) {
                const BernoulliPair y(d, deriv);
                EXPECT_TRUE(same(y.plus, Bernoulli(d))) << d;
                EXPECT_TRUE(same(y.minus, Bernoulli(-d))) << d;
                if (!deriv) continue;
                EXPECT_TRUE(same(y.dplus, BernoulliDeriv(d))) << d;
                EXPECT_TRUE(same(y.dminus, BernoulliDeriv(-d))) << d;
            }
}

TEST(Bernoulli, MatchesHighPrecisionReference) {
    for (double m = 1e-14; m <= 700; m *= 1.7) {
        for (double x : {m, -m}) {
            long double b = ReferenceB(x), d = ReferenceBDeriv(x);
            EXPECT_NEAR(Bernoulli(x), static_cast<double>(b), 1e-12 * std::fabs(static_cast<double>(b))) << x;
            EXPECT_NEAR(BernoulliDeriv(x), static_cast<double>(d), 1e-12 * std::fabs(static_cast<double>(d))) << x;
        }
    }
    EXPECT_EQ(Bernoulli(0.0), 1.0);
    EXPECT_EQ(BernoulliDeriv(0.0), -0.5);
    EXPECT_NEAR(Bernoulli(1.0), 0.5819767068693265, 1e-16);
    EXPECT_NEAR(Bernoulli(-1.0), 1.5819767068693265, 1e-15);
    EXPECT_TRUE(std::isfinite(Bernoulli(1000.0)));
    EXPECT_NEAR(BernoulliDeriv(1e-10), -0.5, 1e-10);
}

// With c = exp(phi) the Scharfetter-Gummel flux vanishes along every
// coupling, for potential differences from 1e-12 to 80.
TEST_F(AssemblyTest, ScharfetterGummelEquilibriumHasNoFlux) {
    for (double dphi : {1e-12, 1e-6, 1e-2, 1.0, 10.0, 80.0}) {
        Build(1);
        cells = Edges(3);
        for (Node* n : MeshNodes()) {
            double phi = dphi * n->position().x;
            Value("N", *n, 0) = phi;
            Value("C", *n, 0) = std::exp(phi);
        }
        auto eq = Make("sgrad(C, N)", "C");
        auto r = Residual(*eq);
        // The scale: one coupling's first term, kappa B(d) c_a.
        double scale = 0.0;
        EachBatch([&] {
            IntBlock A, B;
            VectorStatic k;
            info.GetCpl(0, A, B, k);
            scale = std::fabs(k[0] * info.weights[0][0]) * Bernoulli(dphi) * std::exp(3 * dphi);
        });
        for (double v : r) EXPECT_LE(std::fabs(v), 1e-13 * scale) << dphi;
        cells.clear();
    }
}

TEST_F(AssemblyTest, ScharfetterGummelJacobianAtEveryPotentialScale) {
    for (double dphi : {1e-10, 1e-4, 1.0, 50.0}) {
        Build(1);
        cells = Edges(3);
        for (Node* n : MeshNodes()) {
            double x = n->position().x;
            Value("N", *n, 0) = dphi * x * (1 + 0.1 * x);
            Value("C", *n, 0) = 1.0 + 0.3 * x;
        }
        CheckJacobian("sgrad(C, N)", "C", "C");
        CheckJacobian("sgrad(C, N)", "C", "N");
        cells.clear();
    }
}

// A triangle whose long side lies on the boundary and faces an obtuse
// angle couples the ends of that side negatively; a second triangle below
// the side either outweighs that (a sharp angle opposite) or does not.
// The exponentially fitted flux of a negative sum runs against the
// difference that drives it, so a density where the carriers are few is
// driven below zero: the table drops such a side, and then every
// off-diagonal entry of the flux's Jacobian in the density is of one sign
// (the M-matrix pattern) at any potential. A side whose sum is positive
// keeps its coupling. Either way the Jacobian stays that of the residual.
TEST_F(AssemblyTest, TwoPointFluxDropsASideWhoseCouplingsSumBelowZero) {
    struct Case {
        double below;  // the depth of the second triangle's apex
        bool dropped;
    };
    for (const Case& k : {Case{1.0, true}, Case{3.0, false}}) {
        SCOPED_TRACE(k.below);
        Build(2);
        Node& a = evaltest::NodeAt(*mesh_, 0, 0);
        Node& b = evaltest::NodeAt(*mesh_, 1, 0);
        Node& c = evaltest::NodeAt(*mesh_, 0.5, 0.1);
        Node& d = evaltest::NodeAt(*mesh_, 0.5, -k.below);
        cells = {new Tri(*mesh_, a, b, c), new Tri(*mesh_, a, d, b)};
        CouplingClip clip;
        clip.Update(*mesh_);
        EXPECT_EQ(clip.PointEdges(), k.dropped ? 1 : 0);
        EXPECT_EQ(clip.AnyPoint(), k.dropped);
        info.clip = &clip;
        SetValues();
        auto eq = Make("sgrad(C, N)", "C");
        ASSERT_NE(eq, nullptr);
        PartialDiffEq dc(*eq);
        dc.Derivative(Variable("C"));
        auto J = Jacobian(dc, 1);
        double scale = 0.0;
        for (auto& row : J)
            for (double v : row) scale = std::max(scale, std::fabs(v));
        const size_t ia = static_cast<size_t>(a.nodalIndex()), ib = static_cast<size_t>(b.nodalIndex());
        if (k.dropped) {
            for (size_t r = 0; r < J.size(); ++r)
                for (size_t col = 0; col < J[r].size(); ++col) {
                    if (col == r) continue;
                    EXPECT_LE(J[r][col], 1e-12 * scale) << "row " << r << " col " << col;
                }
            EXPECT_EQ(J[ia][ib], 0.0);
        } else {
            EXPECT_LT(J[ia][ib], 0.0);
        }
        CheckJacobian("sgrad(C, N)", "C", "C");
        CheckJacobian("sgrad(C, N)", "C", "N");
        info.clip = nullptr;
        cells.clear();
    }
}

TEST_F(AssemblyTest, BatchesOf256) {
    Build(2);
    meshtest::Rect(*mesh_, 0, 1, 20, 0, 1, 15);
    ElementQueue q(700);
    int total = 0;
    for (Face* t : mesh_->Faces())
        if (t != nullptr) q.Build(*t), ++total;
    ASSERT_EQ(total, 600);
    std::vector<int> sizes;
    int n;
    while ((n = info.Set(*mesh_, q, kSteady)) > 0) sizes.push_back(n);
    EXPECT_EQ(sizes, (std::vector<int>{256, 256, 88}));
    EXPECT_EQ(info.Set(*mesh_, q, kSteady), 0);
}

}  // namespace

namespace {

// k*ddt(C) stores the mass weighted by k, and a minus time term scatters
// its store negated: 2*ddt(C) - ddt(N) scatters 2 C - N times the lumped
// node mass; the Jacobian in C is 2 x the time scale x the mass. On
// squares each cut in two the lumped mass is the squares' box dual (a
// quarter of each square at its corners), not a third of each triangle,
// which would weigh the nodes of a side unevenly by the diagonals' way.
TEST_F(AssemblyTest, TimeTermsWeighTheirFactorAndKeepTheirSign) {
    Build(2);
    meshtest::Rect(*mesh_, 0, 1, 2, 0, 1, 2);
    for (Face* t : mesh_->Faces()) cells.push_back(t);
    SetValues();
    auto eq = Make("2*ddt(C) - ddt(N)", "C");
    ASSERT_EQ(eq->TimeCount(), 2);
    eq->SetTimeScale(5.0);
    std::vector<Node*> nodes = MeshNodes();
    NodeInfo ni;
    ElementQueue nq(static_cast<int>(nodes.size()) + 2);
    for (Node* n : nodes) nq.Build(*n);
    while (ni.Set(*mesh_, nq, kSteady) > 0) eq->PreCompute(ni);
    NodeValues R(1, 1, 1);
    EachBatch([&] { eq->Assemble(info, R, 0); });
    std::vector<double> mass(nodes.size(), 0.0);
    for (Node* n : nodes) {
        auto half = [](double c) { return c == 0.0 || c == 1.0 ? 0.25 : 0.5; };
        mass[static_cast<size_t>(n->nodalIndex())] = half(n->point()->x()) * half(n->point()->y());
    }
    VectorDynamic v;
    v.ReSize(eq->TimeLength());
    eq->TimeScatter(kTimeCurrent, v, 1.0);
    for (Node* n : nodes) {
        const size_t i = static_cast<size_t>(n->nodalIndex());
        EXPECT_NEAR(v[static_cast<int>(i)], mass[i] * (2 * Value("C", *n, 0) - Value("N", *n, 0)), 1e-14);
    }
    PartialDiffEq d(*eq);
    d.Derivative(Variable("C"));
    d.SetTimeScale(5.0);
    auto J = Jacobian(d, 1);
    for (Node* n : nodes) {
        const size_t i = static_cast<size_t>(n->nodalIndex());
        EXPECT_NEAR(J[i][i], 2 * 5.0 * mass[i], 1e-14);
    }
}

}  // namespace
