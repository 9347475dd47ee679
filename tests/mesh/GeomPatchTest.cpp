// Patch tests of every element geometry class over random, well-shaped
// images of its reference element: partition of unity, exact linear fields,
// measures, couplings against the cotangent formulas and the inversion of
// the reference map.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "GeomTestSupport.h"
#include "mesh/GeomQuad.h"
#include "mesh/GeomVolume.h"

namespace {

using namespace geomtest;

struct PatchCase {
    const char* name;
    GeomShape shape;
    GeomMeshFacts facts;
    int ambient;   // dimension of the space the corners live in
    bool perturb;  // quadrilaterals and bricks: non-affine corners
    bool scaled;   // weights carry 2 pi times the radius
};

void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

int RefDim(GeomShape s) {
    return s == GeomShape::Edge ? 1 : (s == GeomShape::Tri || s == GeomShape::Quad) ? 2 : 3;
}

// A random point of the reference element.
std::array<double, 3> RandomRef(Rng& rng, GeomShape s) {
    if (s == GeomShape::Quad || s == GeomShape::Brick)
        return {rng(-1, 1), rng(-1, 1), s == GeomShape::Brick ? rng(-1, 1) : 0};
    int d = RefDim(s);
    // Uniform barycentric weights, the first dropped.
    double w[4], sum = 0;
    for (int k = 0; k <= d; ++k) sum += (w[k] = -std::log(rng(1e-9, 1)));
    return {w[1] / sum, d > 1 ? w[2] / sum : 0, d > 2 ? w[3] / sum : 0};
}

// 2 pi times the integral of y over the polygon p (counter-clockwise, x-y).
double RevolvedArea(const std::vector<Location>& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Location &a = p[i], &b = p[(i + 1) % p.size()];
        sum += (a.x * b.y - b.x * a.y) * (a.y + b.y) / 6;
    }
    return 2 * M_PI * sum;
}

// The orthonormal basis of the element's tangent space (the span of the
// map's first d columns), to project a gradient onto it.
Location Tangential(const Affine& m, int d, const Location& v) {
    Location basis[3];
    for (int k = 0; k < d; ++k) {
        Location u = m.cols[k];
        for (int j = 0; j < k; ++j) u -= basis[j] * basis[j].Dot(u);
        basis[k] = u / u.Length();
    }
    Location out;
    for (int k = 0; k < d; ++k) out += basis[k] * basis[k].Dot(v);
    return out;
}

// The independent measure of the element (length, area, volume), or a
// negative value where none is at hand (a non-affine brick).
double Measure(const PatchCase& c, const Affine& m, const std::vector<Location>& P) {
    switch (c.shape) {
    case GeomShape::Edge: {
        double L = (P[0] - P[1]).Length();
        return c.scaled ? 2 * M_PI * 0.5 * (P[0].y + P[1].y) * L : L;
    }
    case GeomShape::Tri: {
        double A = 0.5 * (P[1] - P[0]).Cross(P[2] - P[0]).Length();
        return c.scaled ? 2 * M_PI * (P[0].y + P[1].y + P[2].y) / 3 * A : A;
    }
    case GeomShape::Quad:
        return c.scaled ? RevolvedArea(P) : 0.5 * (P[2] - P[0]).Cross(P[3] - P[1]).Length();
    case GeomShape::Tet: return (P[1] - P[0]).Dot((P[2] - P[0]).Cross(P[3] - P[0])) / 6;
    case GeomShape::Brick: return c.perturb ? -1 : 8 * m.cols[0].Dot(m.cols[1].Cross(m.cols[2]));
    default: return -1;
    }
}

class GeomPatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(GeomPatch, RandomImagesOfTheReferenceElement) {
    const PatchCase& c = GetParam();
    const int d = RefDim(c.shape);
    const auto ref = RefCorners(c.shape);
    const int corners = static_cast<int>(ref.size());
    const double scales[] = {1e-7, 1.0, 1e3};
    Rng rng(12345);

    for (int inst = 0; inst < 300; ++inst) {
        SCOPED_TRACE(std::string(c.name) + " instance " + std::to_string(inst));
        const double scale = scales[inst % 3];
        Affine m = RandomAffine(rng, d, c.ambient, scale);
        // Reference corners, moved off the affine image for the non-affine
        // cases; P are the element's corners, x(xi) = sum N_n(xi) P_n its map.
        std::vector<std::array<double, 3>> rc = ref;
        if (c.perturb)
            for (auto& k : rc)
                for (int a = 0; a < d; ++a) k[a] += rng(-0.15, 0.15);
        std::vector<Location> P;
        for (auto& k : rc) P.push_back(m(k[0], k[1], k[2]));
        if (c.scaled) {
            double ymin = P[0].y;
            for (auto& p : P) ymin = std::min(ymin, p.y);
            double shift = (0.2 + rng(0, 1)) * scale - ymin;
            for (auto& p : P) p.y += shift;
            m.origin.y += shift;
        }
        auto mapped = [&](const std::array<double, 3>& xi) {
            std::vector<double> N = RefShape(c.shape, xi[0], xi[1], xi[2]);
            Location x;
            for (int n = 0; n < corners; ++n) x += P[n] * N[n];
            return x;
        };

        auto g = MakeGeomInfo(c.shape, P.data(), corners, c.facts);
        ASSERT_TRUE(g);
        const int stride = g->NumNodes() / corners;
        ASSERT_EQ(g->NumNodes(), stride * corners);

        // A linear field f = alpha + beta . x; its gradient as the element
        // sees it is beta projected onto the element's tangent space.
        const double alpha = rng(-1, 1);
        const Location beta = (c.ambient == 3 ? rng.Vec(-1, 1) : Location(rng(-1, 1), rng(-1, 1), rng(-1, 1))) / scale;
        const Location gradWant = Tangential(m, d, beta);
        const double gscale = beta.Length();
        auto f = [&](const Location& x) { return alpha + beta.Dot(x); };
        std::vector<double> v(g->NumNodes(), 1e3);  // side positions must not count
        for (int n = 0; n < corners; ++n) v[n * stride] = f(P[n]);

        double gmax = 0;
        for (int n = 0; n < g->NumNodes(); ++n) gmax = std::max(gmax, g->ShapeDerivs(n, 0).Length());
        for (int q = 0; q < g->NumQuadPoints(); ++q) {
            double sum = 0;
            Location gsum, grad;
            for (int n = 0; n < g->NumNodes(); ++n) {
                EXPECT_EQ(g->ShapeValues(n, q), g->ShapeValues(n - n % stride, q));
                if (n % stride != 0) {
                    EXPECT_EQ(g->ShapeDerivs(n, q).Length(), 0.0);
                    continue;
                }
                sum += g->ShapeValues(n, q);
                gsum += g->ShapeDerivs(n, q);
                grad += g->ShapeDerivs(n, q) * v[n];
            }
            EXPECT_NEAR(sum, 1.0, 1e-12);
            EXPECT_LT(gsum.Length(), 1e-10 * gmax);
            EXPECT_LT(RelVec(grad, gradWant, gscale), 1e-9);
            EXPECT_GT(g->Weight(q), 0.0);
        }

        // Weights add up to the measure.
        double want = Measure(c, m, P), total = 0;
        for (int q = 0; q < g->NumQuadPoints(); ++q) total += g->Weight(q);
        if (want > 0) {
            EXPECT_LT(std::fabs(total - want) / want, 1e-9);
        }

        // Inside points: the shape values are the reference shape functions,
        // a linear field is reproduced, and the inversion finds xi again.
        for (int k = 0; k < 3; ++k) {
            auto xi = RandomRef(rng, c.shape);
            Location p = mapped(xi);
            std::vector<double> w(g->NumNodes());
            ASSERT_TRUE(g->ShapeAt(p, w.data()));
            std::vector<double> N = RefShape(c.shape, xi[0], xi[1], xi[2]);
            for (int n = 0; n < corners; ++n) EXPECT_NEAR(w[n * stride], N[n], 1e-9);
            EXPECT_LT(Rel(g->Interpolate(p, v.data()), f(p)), 1e-9);
            EXPECT_LT(RelVec(g->Gradient(p, v.data()), gradWant, gscale), 1e-9);
            if (auto* quad = dynamic_cast<const GeomInfoQuad*>(g.get())) {
                double r, s;
                EXPECT_LT(quad->FindRS(p, r, s), 1e-6);
                EXPECT_NEAR(r, xi[0], 1e-9);
                EXPECT_NEAR(s, xi[1], 1e-9);
                EXPECT_LT(quad->Contains(p), 1e-9);
            }
            if (auto* brick = dynamic_cast<const GeomInfoBrick*>(g.get())) {
                double r, s, t;
                EXPECT_LT(brick->FindRST(p, r, s, t), 1e-6);
                EXPECT_NEAR(r, xi[0], 1e-9);
                EXPECT_NEAR(s, xi[1], 1e-9);
                EXPECT_NEAR(t, xi[2], 1e-9);
                EXPECT_LT(brick->Contains(p), 1e-9);
            }
        }

        // Couplings: NumEdges and GetCpl agree, the pairs join two of the
        // element's own corners, and the simplices' coefficients times the
        // measure are the cotangent forms.
        const double radial = c.scaled ? total / Measure({c.name, c.shape, c.facts, c.ambient, c.perturb, false}, m, P)
                                       : 1.0;
        const double measure = total / radial;
        for (int e = 0; e <= g->NumEdges(); ++e) {
            int i = -7, j = -7;
            double cpl = -7;
            g->GetCpl(e, i, j, cpl);
            if (e == g->NumEdges()) {
                EXPECT_EQ(i, -7);
                EXPECT_EQ(cpl, -7);
                continue;
            }
            ASSERT_TRUE(i >= 0 && j >= 0 && i != j && i % stride == 0 && j % stride == 0);
            ASSERT_TRUE(i < g->NumNodes() && j < g->NumNodes());
            int a = i / stride, b = j / stride;
            double got = cpl * measure;
            switch (c.shape) {
            case GeomShape::Edge:
                EXPECT_LT(Rel(got * (P[0] - P[1]).Length(), 1.0), 1e-9);
                break;
            case GeomShape::Tri: {
                const Location& opp = P[3 - a - b];
                EXPECT_LT(Rel(got, 0.5 * CotAt(opp, P[a], P[b])), 1e-9);
                break;
            }
            case GeomShape::Tet: {
                // Opposite edge (k, l) and its dihedral angle.
                int k = -1, l = -1;
                for (int n = 0; n < 4; ++n)
                    if (n != a && n != b) (k < 0 ? k : l) = n;
                Location t = (P[l] - P[k]) / (P[l] - P[k]).Length();
                Location u = P[a] - P[k], w = P[b] - P[k];
                u -= t * t.Dot(u);
                w -= t * t.Dot(w);
                double cot = u.Dot(w) / u.Cross(w).Length();
                EXPECT_LT(Rel(got / scale, (P[l] - P[k]).Length() * cot / 6 / scale), 1e-9);
                break;
            }
            default: break;
            }
        }
    }
}

const PatchCase kCases[] = {
    {"edge_1d", GeomShape::Edge, {1, false, false}, 1, false, false},
    {"edge_bound_2d", GeomShape::Edge, {2, false, false}, 2, false, false},
    {"edge_bound_2d_cyl", GeomShape::Edge, {2, false, true}, 2, false, true},
    {"edge_bound_3d", GeomShape::Edge, {3, false, false}, 3, false, false},
    {"edge_interface", GeomShape::Edge, {1, true, false}, 2, false, false},
    {"edge_interface_cyl", GeomShape::Edge, {1, true, true}, 2, false, true},
    {"tri", GeomShape::Tri, {2, false, false}, 2, false, false},
    {"tri_cyl", GeomShape::Tri, {2, false, true}, 2, false, true},
    {"tri_bound", GeomShape::Tri, {3, false, false}, 3, false, false},
    {"tri_interface", GeomShape::Tri, {2, true, false}, 3, false, false},
    {"quad_affine", GeomShape::Quad, {2, false, false}, 2, false, false},
    {"quad", GeomShape::Quad, {2, false, false}, 2, true, false},
    {"quad_cyl", GeomShape::Quad, {2, false, true}, 2, true, true},
    {"quad_bound", GeomShape::Quad, {3, false, false}, 3, true, false},
    {"quad_interface", GeomShape::Quad, {2, true, false}, 3, true, false},
    {"tet", GeomShape::Tet, {3, false, false}, 3, false, false},
    {"brick_affine", GeomShape::Brick, {3, false, false}, 3, false, false},
    {"brick", GeomShape::Brick, {3, false, false}, 3, true, false},
};

INSTANTIATE_TEST_SUITE_P(GeomInfoData, GeomPatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

}  // namespace
