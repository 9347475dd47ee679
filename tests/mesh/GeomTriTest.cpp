#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "mesh/GeomTri.h"
#include "shell/Error.h"

namespace {

void ExpectLoc(const Location& got, const Location& want, double tol = 1e-14) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

struct RightTriangleCase {
    const char* name;
    GeomMeshFacts facts;
    double weight;
    int nodes;
};

// The right triangle (0,0), (1,0), (0,1) in each class: the hat gradients,
// the couplings (half the cotangent of the opposite angle per unit area:
// 1, 0, 1) and the weight.
TEST(GeomInfoTri, RightTriangleInEveryClass) {
    const RightTriangleCase cases[] = {
        {"planar", {2, false, false}, 0.5, 3},
        {"cylindrical", {2, false, true}, 0.5 * 2 * M_PI / 3, 3},
        {"boundary", {3, false, false}, 0.5, 3},
        {"interface", {2, true, false}, 0.5, 9},
    };
    const Location P[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Location grad[3] = {{-1, -1, 0}, {1, 0, 0}, {0, 1, 0}};
    const double cpl[3] = {1, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = MakeGeomInfo(GeomShape::Tri, P, 3, c.facts);
        ASSERT_EQ(g->NumNodes(), c.nodes);
        const int stride = c.nodes / 3;
        EXPECT_NEAR(g->Weight(0), c.weight, 1e-15);
        for (int k = 0; k < 3; ++k) ExpectLoc(g->ShapeDerivs(k * stride, 0), grad[k]);
        for (int e = 0; e < 3; ++e) {
            int i, j;
            double v;
            g->GetCpl(e, i, j, v);
            EXPECT_EQ(i, e * stride);
            EXPECT_EQ(j, (e + 1) % 3 * stride);
            EXPECT_NEAR(v, cpl[e], 1e-15);
        }
        const double vals[9] = {2, 50, 60, 5, 70, 80, 11, 90, 99};
        std::vector<double> v(c.nodes);
        for (int n = 0; n < c.nodes; ++n) v[n] = stride == 3 ? vals[n] : vals[3 * n];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(g->Interpolate(P[k], v.data()), vals[3 * k], 1e-14);
    }
}

// Node shares of a planar triangle: the halves of an axis-aligned
// rectangle, either diagonal, take the rectangle's box dual (a quarter of
// the rectangle at every corner, so that the nodes on a side of a grid
// weigh as much as the half box they stand for); a triangle that is not
// such a half, or one in a cylindrical, boundary or interface class, keeps
// the shape values.
TEST(GeomInfoTri, BoxHalvesShareTheRectanglesBoxDual) {
    const double w = 0.3, h = 0.07;
    const Location A{1, 2, 0}, B{1 + w, 2, 0}, C{1 + w, 2 + h, 0}, D{1, 2 + h, 0};
    // The two halves along one diagonal, then along the other.
    const Location halves[2][2][3] = {{{A, B, C}, {C, D, A}}, {{B, C, D}, {D, A, B}}};
    for (const auto& split : halves) {
        std::map<std::pair<double, double>, double> box;
        for (const auto& tri : split) {
            auto g = MakeGeomInfo(GeomShape::Tri, tri, 3, {2, false, false});
            double s[3] = {-1, -1, -1};
            ASSERT_TRUE(g->NodeShares(s));
            EXPECT_NEAR(s[0] + s[1] + s[2], 1.0, 1e-15);
            for (int k = 0; k < 3; ++k) box[{tri[k].x, tri[k].y}] += s[k] * g->Weight(0);
        }
        ASSERT_EQ(box.size(), 4u);
        for (const auto& [corner, share] : box) EXPECT_NEAR(share, 0.25 * w * h, 1e-15);
    }
    const struct {
        const char* name;
        Location p[3];
        GeomMeshFacts facts;
    } keep[] = {
        {"sheared", {{0, 0, 0}, {1, 0, 0}, {0.2, 1, 0}}, {2, false, false}},
        {"turned square half", {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}}, {2, false, false}},
        {"cylindrical", {A, B, C}, {2, false, true}},
        {"boundary", {A, B, C}, {3, false, false}},
        {"interface", {A, B, C}, {2, true, false}},
    };
    for (const auto& c : keep) {
        SCOPED_TRACE(c.name);
        double s[3] = {-1, -1, -1};
        EXPECT_FALSE(MakeGeomInfo(GeomShape::Tri, c.p, 3, c.facts)->NodeShares(s));
        EXPECT_EQ(s[0], -1);
    }
    EXPECT_EQ(BoxRightAngle(A, B, C), 1);
    EXPECT_EQ(BoxRightAngle(C, D, A), 1);
    EXPECT_EQ(BoxRightAngle(A, B, D), 0);
    EXPECT_EQ(BoxRightAngle(Location{0, 0, 0}, Location{1, 0, 0}, Location{0.2, 1, 0}), -1);
}

TEST(GeomInfoTri, ClockwiseCornersStillGiveTheHatGradients) {
    GeomInfoTri g(Location(0, 0, 0), Location(0, 1, 0), Location(1, 0, 0), false);
    EXPECT_DOUBLE_EQ(g.Weight(0), 0.5);
    ExpectLoc(g.ShapeDerivs(0, 0), Location(-1, -1, 0));
    ExpectLoc(g.ShapeDerivs(1, 0), Location(0, 1, 0));
    ExpectLoc(g.ShapeDerivs(2, 0), Location(1, 0, 0));
}

TEST(GeomInfoTri, StrainPatternPicksTheComponents) {
    GeomInfoTri g(Location(0, 0, 0), Location(1, 0, 0), Location(0, 1, 0), false);
    struct {
        int row, col, node, dir;
    } table[] = {{0, 0, 0, 0}, {0, 1, 0, -1}, {1, 3, 1, 1}, {2, 3, 1, 0}, {2, 4, 2, 1}, {1, 4, 2, -1}};
    for (auto& t : table) {
        int node, dir;
        g.BMIndex(t.row, t.col, node, dir);
        EXPECT_EQ(node, t.node);
        EXPECT_EQ(dir, t.dir);
    }
}

TEST(GeomInfoTri, ZeroAreaIsRefusedAtEveryScale) {
    for (double s : {1e-7, 1.0, 1e4}) {
        EXPECT_THROW(GeomInfoTri(Location(0, 0, 0), Location(s, s, 0), Location(2 * s, 2 * s, 0), false),
                     TervanError);
        EXPECT_THROW(GeomInfoTriBound(Location(0, 0, s), Location(s, s, s), Location(2 * s, 2 * s, s)),
                     TervanError);
        // A small, well-shaped triangle is accepted.
        GeomInfoTri g(Location(0, 0, 0), Location(s, 0, 0), Location(0, s, 0), false);
        EXPECT_NEAR(g.Weight(0), 0.5 * s * s, 1e-12 * s * s);
    }
}

// A small assembler: the Laplace equation div(r^k grad u) = 0 (k = 1 in a
// cylindrical structure, the radius being y) on a smoothly distorted
// triangulation, assembled from the couplings alone (coupling times weight
// per pair), Dirichlet values from the exact solution, solved by conjugate
// gradients. Returns the largest nodal error.
double LaplaceError(int n, bool cylindrical, const std::function<double(double, double)>& exact, double y0) {
    auto id = [n](int i, int j) { return j * (n + 1) + i; };
    const int count = (n + 1) * (n + 1);
    std::vector<Location> x(count);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double a = double(i) / n, b = double(j) / n;
            x[id(i, j)] = Location(a + 0.1 * std::sin(M_PI * a) * std::sin(M_PI * b),
                                   y0 + b + 0.1 * std::sin(M_PI * a) * std::sin(2 * M_PI * b), 0);
        }
    std::vector<std::map<int, double>> K(count);
    auto add = [&](int a, int b, int c) {
        GeomInfoTri g(x[a], x[b], x[c], cylindrical);
        const int node[3] = {a, b, c};
        for (int e = 0; e < g.NumEdges(); ++e) {
            int i, j;
            double cpl;
            g.GetCpl(e, i, j, cpl);
            double k = cpl * g.Weight(0);
            K[node[i]][node[i]] += k;
            K[node[j]][node[j]] += k;
            K[node[i]][node[j]] -= k;
            K[node[j]][node[i]] -= k;
        }
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            if ((i + j) % 2 == 0) {
                add(a, b, c);
                add(a, c, d);
            } else {
                add(a, b, d);
                add(b, c, d);
            }
        }
    std::vector<double> u(count, 0.0), want(count);
    std::vector<bool> fixed(count, false);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            int k = id(i, j);
            want[k] = exact(x[k].x, x[k].y);
            if (i == 0 || j == 0 || i == n || j == n) {
                fixed[k] = true;
                u[k] = want[k];
            }
        }
    // Conjugate gradients on the free nodes: K u = 0 with u fixed on the
    // boundary.
    auto apply = [&](const std::vector<double>& p, std::vector<double>& out) {
        for (int r = 0; r < count; ++r) {
            out[r] = 0;
            if (fixed[r]) continue;
            for (auto& [c, v] : K[r])
                if (!fixed[c]) out[r] += v * p[c];
        }
    };
    std::vector<double> res(count, 0), p(count), Ap(count);
    for (int r = 0; r < count; ++r)
        if (!fixed[r])
            for (auto& [c, v] : K[r])
                if (fixed[c]) res[r] -= v * u[c];
    p = res;
    double rr = 0;
    for (double v : res) rr += v * v;
    const double stop = rr * 1e-28;
    for (int it = 0; it < 10 * count && rr > stop; ++it) {
        apply(p, Ap);
        double pAp = 0;
        for (int r = 0; r < count; ++r) pAp += p[r] * Ap[r];
        double alpha = rr / pAp, next = 0;
        for (int r = 0; r < count; ++r) {
            u[r] += fixed[r] ? 0 : alpha * p[r];
            res[r] -= alpha * Ap[r];
            next += res[r] * res[r];
        }
        for (int r = 0; r < count; ++r) p[r] = res[r] + next / rr * p[r];
        rr = next;
    }
    double err = 0;
    for (int k = 0; k < count; ++k) err = std::max(err, std::fabs(u[k] - want[k]));
    return err;
}

TEST(GeomInfoTri, LaplaceFromCouplingsConvergesAtSecondOrder) {
    struct {
        const char* name;
        bool cylindrical;
        std::function<double(double, double)> exact;
        double y0;
    } cases[] = {
        {"planar", false, [](double x, double y) { return std::exp(x) * std::sin(y); }, 0.0},
        // u_xx + u_yy + u_y / y = 0, kept away from the axis.
        {"cylindrical", true, [](double x, double y) { return x * x - 0.5 * y * y; }, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double e8 = LaplaceError(8, c.cylindrical, c.exact, c.y0);
        double e16 = LaplaceError(16, c.cylindrical, c.exact, c.y0);
        double e32 = LaplaceError(32, c.cylindrical, c.exact, c.y0);
        EXPECT_LT(e32, 1e-3);
        EXPECT_NEAR(std::log2(e8 / e16), 2.0, 0.25);
        EXPECT_NEAR(std::log2(e16 / e32), 2.0, 0.25);
    }
}

}  // namespace
