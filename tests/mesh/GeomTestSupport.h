// Helpers of the element-geometry tests: random well-shaped affine maps and
// independent reference formulas (shape functions of the reference
// elements, measures, cotangents).
#ifndef TERVAN_TESTS_MESH_GEOMTESTSUPPORT_H
#define TERVAN_TESTS_MESH_GEOMTESTSUPPORT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "mesh/GeomInfo.h"
#include "mesh/GeomLayout.h"

namespace geomtest {

class Rng {
public:
    explicit Rng(unsigned seed) : gen_(seed) {}
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    Location Vec(double lo, double hi) { return {(*this)(lo, hi), (*this)(lo, hi), (*this)(lo, hi)}; }

private:
    std::mt19937 gen_;
};

// An affine map x = origin + cols[0] xi + cols[1] eta + cols[2] zeta.
struct Affine {
    Location origin;
    Location cols[3];
    Location operator()(double a, double b = 0, double c = 0) const {
        return origin + cols[0] * a + cols[1] * b + cols[2] * c;
    }
};

// A random map from a reference space of dimension `ref` into an ambient
// space of dimension `ambient` (components beyond it are zero), with column
// lengths in [0.3, 2] times scale and columns far from dependent. For
// ref == ambient the map keeps orientation (determinant positive).
inline Affine RandomAffine(Rng& rng, int ref, int ambient, double scale) {
    auto mask = [ambient](Location v) {
        if (ambient < 3) v.z = 0;
        if (ambient < 2) v.y = 0;
        return v;
    };
    for (;;) {
        Affine m;
        m.origin = mask(rng.Vec(-2, 2)) * scale;
        double lenProduct = 1.0;
        bool ok = true;
        for (int k = 0; k < ref; ++k) {
            Location v = mask(rng.Vec(-1, 1));
            if (v.Length() < 1e-3) ok = false;
            m.cols[k] = v * (rng(0.3, 2.0) / std::max(v.Length(), 1e-3) * scale);
            lenProduct *= m.cols[k].Length();
        }
        // Volume spanned by the columns against the product of their lengths.
        double vol = ref == 1   ? lenProduct
                     : ref == 2 ? m.cols[0].Cross(m.cols[1]).Length()
                                : std::fabs(m.cols[0].Dot(m.cols[1].Cross(m.cols[2])));
        if (!ok || vol < 0.3 * lenProduct) continue;
        if (ref == ambient && ref >= 2) {
            double det = ref == 2 ? m.cols[0].x * m.cols[1].y - m.cols[0].y * m.cols[1].x
                                  : m.cols[0].Dot(m.cols[1].Cross(m.cols[2]));
            if (det < 0) m.cols[0] = -m.cols[0];
        }
        return m;
    }
}

// Reference corners of each shape: edge head at 1 and tail at 0; triangle
// and tetrahedron the unit simplex; quadrilateral (R, S) of the geometry;
// brick the layout table.
inline std::vector<std::array<double, 3>> RefCorners(GeomShape shape) {
    switch (shape) {
    case GeomShape::Edge: return {{1, 0, 0}, {0, 0, 0}};
    case GeomShape::Tri: return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    case GeomShape::Quad: return {{1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
    case GeomShape::Tet: return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case GeomShape::Brick: {
        std::vector<std::array<double, 3>> c;
        for (auto& k : kBrickCorner) c.push_back({double(k[0]), double(k[1]), double(k[2])});
        return c;
    }
    default: return {{0, 0, 0}};
    }
}

// Shape functions of the reference elements, written out independently.
inline std::vector<double> RefShape(GeomShape shape, double a, double b, double c) {
    switch (shape) {
    case GeomShape::Edge: return {a, 1 - a};
    case GeomShape::Tri: return {1 - a - b, a, b};
    case GeomShape::Tet: return {1 - a - b - c, a, b, c};
    case GeomShape::Quad:
        return {(1 + a) * (1 - b) / 4, (1 + a) * (1 + b) / 4, (1 - a) * (1 + b) / 4, (1 - a) * (1 - b) / 4};
    case GeomShape::Brick: {
        std::vector<double> n;
        for (auto& k : kBrickCorner) n.push_back((1 + k[0] * a) * (1 + k[1] * b) * (1 + k[2] * c) / 8);
        return n;
    }
    default: return {1};
    }
}

inline double Rel(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

inline double RelVec(const Location& got, const Location& want, double scale) {
    return (got - want).Length() / scale;
}

// Cotangent of the angle at vertex v between the rays to a and b.
inline double CotAt(const Location& v, const Location& a, const Location& b) {
    Location u = a - v, w = b - v;
    return u.Dot(w) / u.Cross(w).Length();
}

}  // namespace geomtest

#endif
