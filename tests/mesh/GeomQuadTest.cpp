#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GeomTestSupport.h"
#include "mesh/GeomQuad.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace geomtest;

// The unit square with node 0 at (1, 0).
const Location kSquare[4] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};

TEST(GeomInfoQuad, UnitSquareNumbers) {
    GeomInfoQuad g(kSquare, true, false);
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(g.Weight(q), 0.25, 1e-15);
    const double sv[4] = {0.6220084679, 0.1666666667, 0.0446581987, 0.1666666667};
    for (int n = 0; n < 4; ++n) EXPECT_NEAR(g.ShapeValues(n, 0), sv[n], 1e-10);
    double r, s;
    EXPECT_LT(g.FindRS(kSquare[0], r, s), 1e-6);
    EXPECT_NEAR(r, 1, 1e-12);
    EXPECT_NEAR(s, -1, 1e-12);
    // The centre is found by the first step.
    EXPECT_EQ(g.FindRS(Location(0.5, 0.5, 0), r, s), 0.0);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_NEAR(g.Contains(Location(0.5, 0.5, 0)), 0.0, 1e-12);
    for (const Location& p : kSquare) EXPECT_NEAR(g.Contains(p), 0.0, 1e-12);
    EXPECT_NEAR(g.Contains(Location(1.5, 0.5, 0)), 0.5, 1e-12);  // r = 2
    EXPECT_EQ(g.NonZero(0, 1), 1);
    EXPECT_EQ(g.NonZero(0, 0), 0);
}

// A rectangle a x b splits along 0-2; its sides couple as the box method
// wants (half the other side over the length, per unit area) and the
// diagonal not at all.
TEST(GeomInfoQuad, RectangleCouplings) {
    const double a = 2, b = 3;
    const Location P[4] = {{a, 0, 0}, {a, b, 0}, {0, b, 0}, {0, 0, 0}};
    GeomInfoQuad g(P, true, false);
    double area = 0;
    for (int q = 0; q < 4; ++q) area += g.Weight(q);
    EXPECT_NEAR(area, a * b, 1e-12);
    struct {
        int i, j;
        double boxCoefficient;
    } want[5] = {{0, 1, a / (2 * b)}, {1, 2, b / (2 * a)}, {2, 3, a / (2 * b)}, {3, 0, b / (2 * a)}, {2, 0, 0}};
    for (int e = 0; e < 5; ++e) {
        int i, j;
        double c;
        g.GetCpl(e, i, j, c);
        EXPECT_EQ(i, want[e].i);
        EXPECT_EQ(j, want[e].j);
        EXPECT_NEAR(c * area, want[e].boxCoefficient, 1e-12);
    }
}

// On a patch of irregular quadrilaterals a linear field has no net
// coupling flux out of any interior node: the couplings are a consistent
// discretisation of the Laplacian. Also for the patch laid into space,
// where the couplings come from the face's own plane.
TEST(GeomInfoQuad, LinearFieldHasNoNetFluxAtInteriorNodes) {
    const int n = 4;
    const double h = 1.0;
    Rng rng(7);
    std::vector<Location> x((n + 1) * (n + 1));
    auto id = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            bool inner = i > 0 && j > 0 && i < n && j < n;
            x[id(i, j)] = Location(i * h + (inner ? rng(-0.3, 0.3) : 0), j * h + (inner ? rng(-0.3, 0.3) : 0), 0);
        }
    // A rotation into space for the boundary class.
    const Location ex = Location(2, 1, 2) / 3, ey = Location(-1, 2, 0) / std::sqrt(5.0);
    const Location ez = ex.Cross(ey);
    auto f = [](const Location& p) { return 0.7 - 1.3 * p.x + 2.1 * p.y; };
    for (bool inSpace : {false, true}) {
        SCOPED_TRACE(inSpace ? "in space" : "planar");
        std::vector<double> net(x.size(), 0.0);
        double scale = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                int ring[4] = {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1), id(i, j)};
                int shift = (i + 2 * j) % 4;  // vary the first corner
                int node[4];
                Location P[4];
                for (int k = 0; k < 4; ++k) {
                    node[k] = ring[(k + shift) % 4];
                    const Location& p = x[node[k]];
                    P[k] = inSpace ? Location(5, -2, 1) + ex * p.x + ey * p.y + ez * 0.0 : p;
                }
                std::unique_ptr<GeomInfoQuad> g;
                if (inSpace) g = std::make_unique<GeomInfoQuadBound>(P);
                else g = std::make_unique<GeomInfoQuad>(P, true, false);
                double area = 0;
                for (int q = 0; q < 4; ++q) area += g->Weight(q);
                for (int e = 0; e < g->NumEdges(); ++e) {
                    int a, b;
                    double c;
                    g->GetCpl(e, a, b, c);
                    double flux = c * area * (f(x[node[b]]) - f(x[node[a]]));
                    net[node[a]] += flux;
                    net[node[b]] -= flux;
                    scale = std::max(scale, std::fabs(flux));
                }
            }
        for (int j = 1; j < n; ++j)
            for (int i = 1; i < n; ++i) EXPECT_NEAR(net[id(i, j)], 0.0, 1e-12 * scale) << i << "," << j;
    }
}

// A quadrilateral collapsed into a triangle (two corners on one point) keeps
// finite couplings: those of the triangle, the collapsed side none.
TEST(GeomInfoQuad, CollapsedCornerCouplesAsTheTriangle) {
    const Location P[4] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    GeomInfoQuad g(P, true, false);
    double area = 0;
    for (int q = 0; q < 4; ++q) area += g.Weight(q);
    EXPECT_NEAR(area, 1.0, 1e-12);
    // Triangle (2,0), (0,1), (0,0): half cotangents 0 for 0-1 (right angle
    // at the origin), 1 for the y leg and 1/4 for the x leg, whichever of the
    // two coincident corners 2, 3 carries them.
    double sum01 = 0, sum1 = 0, sum0 = 0, sum23 = 0;
    for (int e = 0; e < 5; ++e) {
        int i, j;
        double c;
        g.GetCpl(e, i, j, c);
        ASSERT_TRUE(std::isfinite(c));
        int lo = std::min(i, j), hi = std::max(i, j);
        double k = c * area;
        if (lo == 0 && hi == 1) sum01 += k;
        else if (lo == 2) sum23 += k;
        else if (lo == 1) sum1 += k;
        else sum0 += k;
    }
    EXPECT_NEAR(sum01, 0.0, 1e-12);
    EXPECT_NEAR(sum1, 1.0, 1e-12);
    EXPECT_NEAR(sum0, 0.25, 1e-12);
    EXPECT_NEAR(sum23, 0.0, 1e-12);
}

TEST(GeomInfoQuad, ReentrantCornerWarnsPerGaussPoint) {
    const Location P[4] = {{1, 0, 0}, {0.2, 0.2, 0}, {0, 1, 0}, {0, 0, 0}};
    int negative = 0;
    {
        out::Capture cap;
        GeomInfoQuad g(P, true, false);
        for (int q = 0; q < 4; ++q) negative += g.Weight(q) < 0;
        std::string line = "warning: quad has non-positive jacobian\n";
        int count = 0;
        for (size_t at = cap.out.find(line); at != std::string::npos; at = cap.out.find(line, at + 1)) ++count;
        EXPECT_GT(negative, 0);
        EXPECT_EQ(count, negative);
        EXPECT_EQ(cap.out.size(), count * line.size());
    }
    // The boundary construction stays silent.
    out::Capture cap;
    Location Q[4];
    for (int k = 0; k < 4; ++k) Q[k] = Location(P[k].x, P[k].y, 1.0);
    GeomInfoQuadBound quiet(Q);
    EXPECT_EQ(cap.out, "");
}

TEST(GeomInfoQuad, FlatQuadrilateralIsRefusedAtEveryScale) {
    for (double s : {1e-7, 1.0, 1e4}) {
        const Location line[4] = {{0, 0, 0}, {s, 0, 0}, {2 * s, 0, 0}, {3 * s, 0, 0}};
        EXPECT_THROW(GeomInfoQuad(line, true, false), TervanError);
        EXPECT_THROW(GeomInfoQuadBound{line}, TervanError);
        Location square[4];
        for (int k = 0; k < 4; ++k) square[k] = kSquare[k] * s;
        GeomInfoQuad g(square, true, false);
        EXPECT_NEAR(g.Weight(0), 0.25 * s * s, 1e-12 * s * s);
    }
}

// A point with no preimage under the bilinear map: the Newton iteration is
// cut off, the point is outside, and interpolation there is an error.
TEST(GeomInfoQuad, UnmappablePointIsOutside) {
    // x = r, y = s (1 + r / 2): the line x = -2 has no preimage but y = 0.
    Location P[4];
    const auto ref = RefCorners(GeomShape::Quad);
    for (int n = 0; n < 4; ++n) P[n] = Location(ref[n][0], ref[n][1] * (1 + ref[n][0] / 2), 0);
    GeomInfoQuad g(P, true, false);
    double r, s;
    EXPECT_TRUE(std::isinf(g.FindRS(Location(-2, 1, 0), r, s)));
    EXPECT_TRUE(std::isinf(g.Contains(Location(-2, 1, 0))));
    const double v[4] = {1, 2, 3, 4};
    EXPECT_THROW(g.Interpolate(Location(-2, 1, 0), v), NumericalError);
    EXPECT_THROW(g.Gradient(Location(-2, 1, 0), v), NumericalError);
    // A mappable point outside has a finite, positive measure.
    double m = g.Contains(Location(1.5, 0, 0));
    EXPECT_GT(m, 0.0);
    EXPECT_TRUE(std::isfinite(m));
}

TEST(GeomInfoQuad, InterfaceQuadNumbersItsCornersInGroupsOfThree) {
    Location P[4];
    for (int k = 0; k < 4; ++k) P[k] = Location(kSquare[k].x, 0.0, kSquare[k].y);  // the x-z plane
    GeomInfoQuadInt g(P);
    EXPECT_EQ(g.NumNodes(), 12);
    EXPECT_EQ(g.NumEdges(), 5);
    for (int q = 0; q < 4; ++q)
        for (int pos = 0; pos < 12; ++pos) EXPECT_EQ(g.ShapeValues(pos, q), g.ShapeValues(pos - pos % 3, q));
    const int pairs[4][2] = {{0, 3}, {3, 6}, {6, 9}, {9, 0}};
    for (int e = 0; e < 4; ++e) {
        int i, j;
        double c;
        g.GetCpl(e, i, j, c);
        EXPECT_EQ(i, pairs[e][0]);
        EXPECT_EQ(j, pairs[e][1]);
        EXPECT_NEAR(c, 1.0 / 2, 1e-12);  // unit square: half of 1/1 per unit area
    }
    // The local frame follows the face: gradients lie in the x-z plane.
    for (int pos = 0; pos < 12; pos += 3) EXPECT_NEAR(g.ShapeDerivs(pos, 0).y, 0.0, 1e-15);
}

}  // namespace
