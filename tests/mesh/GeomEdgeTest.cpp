#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/GeomEdge.h"
#include "shell/Error.h"

namespace {

void ExpectLoc(const Location& got, const Location& want, double tol = 1e-14) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(GeomInfoEdge, NumbersOfATwoUnitEdge) {
    // Head (node 0) at the origin, tail at x = 2.
    GeomInfoEdge g(Location(0, 0, 0), Location(2, 0, 0));
    EXPECT_EQ(g.NumNodes(), 2);
    EXPECT_EQ(g.NumQuadPoints(), 1);
    EXPECT_DOUBLE_EQ(g.Weight(0), 2.0);
    EXPECT_DOUBLE_EQ(g.ShapeValues(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(g.ShapeValues(1, 0), 0.5);
    // The hat function of the head falls from 1 to 0 towards the tail.
    ExpectLoc(g.ShapeDerivs(0, 0), Location(-0.5, 0, 0));
    ExpectLoc(g.ShapeDerivs(1, 0), Location(0.5, 0, 0));
    int i = -1, j = -1;
    double c = 0;
    g.GetCpl(0, i, j, c);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 1);
    EXPECT_DOUBLE_EQ(c, 0.25);
    const double v[2] = {3.0, 7.0};
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(0, 0, 0), v), 3.0);
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(2, 0, 0), v), 7.0);
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(1, 0, 0), v), 5.0);
    ExpectLoc(g.Gradient(Location(0.3, 0, 0), v), Location(2, 0, 0));
    int node, dir;
    g.BMIndex(0, 1, node, dir);
    EXPECT_EQ(node, 1);
    EXPECT_EQ(dir, 0);
}

TEST(GeomInfoEdge, CylindricalBoundaryEdgeScalesOnlyItsWeight) {
    GeomInfoEdgeBound g(Location(0, 1, 0), Location(2, 1, 0), true);
    EXPECT_DOUBLE_EQ(g.Weight(0), 4 * M_PI);  // pi (1 + 1) times 2
    // Interpolation and gradients stay those of the segment.
    const double v[2] = {3.0, 7.0};
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(0, 1, 0), v), 3.0);
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(2, 1, 0), v), 7.0);
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(1, 1, 0), v), 5.0);
    // A point beyond the head or beside the segment is projected onto its
    // line: a constant stays constant, a linear field continues linearly.
    const double one[2] = {1.0, 1.0};
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(-1, 1.5, 0), one), 1.0);
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(-1, 1.5, 0), v), 1.0);
    ExpectLoc(g.ShapeDerivs(1, 0), Location(0.5, 0, 0));
}

TEST(GeomInfoEdge, InterfaceEdgeCouplesItsOwnNodes) {
    GeomInfoEdgeInt g(Location(0, 0, 0), Location(2, 0, 0), false);
    EXPECT_EQ(g.NumNodes(), 6);
    int i = -1, j = -1;
    double c = 0;
    g.GetCpl(0, i, j, c);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 3);
    EXPECT_DOUBLE_EQ(c, 0.25);
    ExpectLoc(g.ShapeDerivs(0, 0), Location(-0.5, 0, 0));
    ExpectLoc(g.ShapeDerivs(3, 0), Location(0.5, 0, 0));
    for (int n : {1, 2, 4, 5}) ExpectLoc(g.ShapeDerivs(n, 0), Location());
    // Side values do not enter the interpolation.
    const double v[6] = {3, 100, 200, 7, 300, 400};
    EXPECT_DOUBLE_EQ(g.Interpolate(Location(1, 0, 0), v), 5.0);
    // Strain columns (x, y) of the head and of the tail.
    int node, dir;
    g.BMIndex(2, 1, node, dir);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(dir, 0);
    g.BMIndex(2, 2, node, dir);
    EXPECT_EQ(node, 3);
    EXPECT_EQ(dir, 1);
    g.BMIndex(0, 3, node, dir);
    EXPECT_EQ(dir, -1);
}

TEST(GeomInfoEdge, NodesInterpolateTheirOwnValue) {
    GeomInfoNodeRef ref;
    GeomInfoNodeInt inter;
    EXPECT_EQ(ref.NumNodes(), 1);
    EXPECT_EQ(inter.NumNodes(), 3);
    const double v[3] = {4, 5, 6};
    EXPECT_DOUBLE_EQ(ref.Interpolate(Location(1, 2, 3), v), 4.0);
    EXPECT_DOUBLE_EQ(inter.Interpolate(Location(1, 2, 3), v), 4.0);
    for (int n = 0; n < 3; ++n) ExpectLoc(inter.ShapeDerivs(n, 0), Location());
    EXPECT_DOUBLE_EQ(inter.Weight(0), 1.0);
}

TEST(GeomInfoEdge, CoincidentEndsAreRefusedAtEveryScale) {
    for (double s : {1e-7, 1.0, 1e4}) {
        EXPECT_THROW(GeomInfoEdge(Location(s, s, 0), Location(s, s, 0)), TervanError);
        // A short edge is no degenerate one.
        GeomInfoEdge g(Location(s, 0, 0), Location(s * (1 + 1e-6), 0, 0));
        EXPECT_NEAR(g.Weight(0), s * 1e-6, s * 1e-15);
    }
}

// Steady convection-diffusion D u'' - v u' = 0 on [0, 1], u(0) = 0,
// u(1) = 1, in the Galerkin form the assembly uses: node j receives
// -w D grad N_j . sum_i grad N_i u_i + w (v . grad N_j) sum_k N_k u_k.
// Diffusion does not see the sign of the gradients; convection does.
double ConvectionError(int n) {
    const double D = 1.0, vel = 5.0;
    std::vector<double> x(n + 1);
    for (int i = 0; i <= n; ++i) x[i] = double(i) / n + 0.05 * std::sin(M_PI * i / n);
    std::vector<double> lo(n + 1, 0), di(n + 1, 0), up(n + 1, 0), rhs(n + 1, 0);
    for (int e = 0; e < n; ++e) {
        // Every other edge runs backwards: the node numbers follow the edge.
        int node[2] = {e, e + 1};
        if (e % 2) std::swap(node[0], node[1]);
        GeomInfoEdge g(Location(x[node[0]], 0, 0), Location(x[node[1]], 0, 0));
        double w = g.Weight(0);
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                double gj = g.ShapeDerivs(a, 0).x, gi = g.ShapeDerivs(b, 0).x;
                double val = w * (-D * gj * gi + vel * gj * g.ShapeValues(b, 0));
                int row = node[a], col = node[b];
                if (col == row) di[row] += val;
                else if (col == row + 1) up[row] += val;
                else lo[row] += val;
            }
    }
    // Dirichlet ends, then the Thomas algorithm on rows 1 .. n-1.
    std::vector<double> u(n + 1, 0);
    u[n] = 1.0;
    rhs[n - 1] -= up[n - 1] * u[n];
    for (int i = 2; i < n; ++i) {
        double m = lo[i] / di[i - 1];
        di[i] -= m * up[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    for (int i = n - 1; i >= 1; --i) u[i] = (rhs[i] - (i + 1 < n ? up[i] * u[i + 1] : 0)) / di[i];
    double err = 0;
    for (int i = 0; i <= n; ++i)
        err = std::max(err, std::fabs(u[i] - std::expm1(vel / D * x[i]) / std::expm1(vel / D)));
    return err;
}

TEST(GeomInfoEdge, ConvectionDiffusionConvergesAtSecondOrder) {
    double e1 = ConvectionError(20), e2 = ConvectionError(40), e3 = ConvectionError(80);
    EXPECT_LT(e3, 1e-3);
    EXPECT_NEAR(std::log2(e1 / e2), 2.0, 0.2);
    EXPECT_NEAR(std::log2(e2 / e3), 2.0, 0.2);
}

}  // namespace
