#include "mesh/GeomVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/GeomLayout.h"
#include "shell/Error.h"
#include "shell/Output.h"

// ---------------------------------------------------------------- tetrahedron

const int GeomInfoTet::first[6] = {0, 0, 0, 1, 1, 2};
const int GeomInfoTet::second[6] = {1, 2, 3, 2, 3, 3};

namespace {

// Whether every corner of the tetrahedron is a corner of its axis-aligned
// bounding box, which has extent along every axis: a piece of a
// tensor-product brick cut into tetrahedra.
bool BoxCorners(const Location* p) {
    for (int a = 0; a < 3; ++a) {
        double lo = p[0].get(a), hi = lo;
        for (int n = 1; n < 4; ++n) {
            lo = std::min(lo, p[n].get(a));
            hi = std::max(hi, p[n].get(a));
        }
        if (!(hi - lo > 0)) return false;
        const double tol = 1e-9 * (hi - lo);
        for (int n = 0; n < 4; ++n) {
            const double v = p[n].get(a);
            if (std::fabs(v - lo) > tol && std::fabs(v - hi) > tol) return false;
        }
    }
    return true;
}

// The circumcentre of the triangle a, b, c.
Location Circumcentre(const Location& a, const Location& b, const Location& c) {
    const Location u = b - a, v = c - a, w = u.Cross(v);
    return a + (v * u.Dot(u) - u * v.Dot(v)).Cross(w) / (2.0 * w.Dot(w));
}

}  // namespace

// The circumcentric (Voronoi) dual of the tetrahedron: for the edge from i
// to j, the signed area of its facet, which joins the edge's midpoint, the
// circumcentres of the two faces on the edge and the tetrahedron's
// circumcentre, over the edge's length, per unit volume; and for each
// node the signed volume of its part, sum over its edges of area times
// length / 6, as a share of the volume. Summed over the tetrahedra of a
// brick whose corners share one sphere these are the brick's box dual,
// where the gradient couplings put negative values on face diagonals and
// the quarter volumes give the corners of one brick 5/24 and 1/24 of it.
void GeomInfoTet::VoronoiDual(const Location* p, double D) {
    const Location e1 = p[1] - p[0], e2 = p[2] - p[0], e3 = p[3] - p[0];
    const Location centre =
        p[0] + (e2.Cross(e3) * e1.Dot(e1) + e3.Cross(e1) * e2.Dot(e2) + e1.Cross(e2) * e3.Dot(e3)) / (2.0 * D);
    double part[4] = {0, 0, 0, 0};
    double cpl[6];
    for (int e = 0; e < 6; ++e) {
        const int i = first[e], j = second[e];
        const Location mid = (p[i] + p[j]) * 0.5;
        double area = 0.0;
        for (int k = 0; k < 4; ++k) {
            if (k == i || k == j) continue;
            const int l = 6 - i - j - k;
            const Location face = Circumcentre(p[i], p[j], p[k]);
            Location normal = (p[j] - p[i]).Cross(p[k] - p[i]);
            normal /= normal.Length();
            if ((p[l] - p[i]).Dot(normal) < 0) normal = -normal;
            const double along = (face - mid).Dot(p[k] - mid) >= 0 ? (face - mid).Length() : -(face - mid).Length();
            area += 0.5 * along * (centre - face).Dot(normal);
        }
        const double length = (p[j] - p[i]).Length();
        cpl[e] = area / length / weight_;
        part[i] += area * length / 6.0;
        part[j] += area * length / 6.0;
    }
    // A part below zero (a circumcentre far outside) would be a negative
    // mass; such a tetrahedron keeps the gradient couplings and quarters.
    for (int n = 0; n < 4; ++n)
        if (!(part[n] >= -1e-9 * weight_)) return;
    for (int e = 0; e < 6; ++e) cpl_[e] = cpl[e];
    for (int n = 0; n < 4; ++n) share_[n] = std::max(part[n], 0.0) / weight_;
    voronoi_ = true;
}

GeomInfoTet::GeomInfoTet(const Location* p) {
    centre_ = (p[0] + p[1] + p[2] + p[3]) / 4.0;
    Location e1 = p[1] - p[0], e2 = p[2] - p[0], e3 = p[3] - p[0];
    double D = e1.Dot(e2.Cross(e3));
    double lmax = 0.0;
    for (int e = 0; e < 6; ++e) lmax = std::max(lmax, (p[second[e]] - p[first[e]]).Length());
    if (!(D > geom::kFlat * lmax * lmax * lmax)) throw TervanError("flat or misordered tetrahedra");
    weight_ = D / 6.0;
    grad_[1] = e2.Cross(e3) / D;
    grad_[2] = e3.Cross(e1) / D;
    grad_[3] = e1.Cross(e2) / D;
    grad_[0] = -(grad_[1] + grad_[2] + grad_[3]);
    for (int e = 0; e < 6; ++e) cpl_[e] = -grad_[first[e]].Dot(grad_[second[e]]);
    for (int n = 0; n < 4; ++n) share_[n] = 0.25;
    if (BoxCorners(p)) VoronoiDual(p, D);
}

bool GeomInfoTet::NodeShares(double* s) const {
    if (!voronoi_) return false;
    for (int n = 0; n < 4; ++n) s[n] = share_[n];
    return true;
}

Location GeomInfoTet::ShapeDerivs(int node, int) const {
    return node >= 0 && node < 4 ? grad_[node] : Location();
}

void GeomInfoTet::GetCpl(int e, int& i, int& j, double& c) const {
    if (e < 0 || e > 5) return;
    i = first[e];
    j = second[e];
    c = cpl_[e];
}

void GeomInfoTet::BMIndex(int row, int col, int& node, int& dir) const {
    node = col / 3;
    dir = geom::StrainDir(3, row, col);
}

bool GeomInfoTet::ShapeAt(const Location& p, double* w) const {
    Location d = p - centre_;
    for (int n = 0; n < 4; ++n) w[n] = 0.25 + grad_[n].Dot(d);
    return true;
}

bool GeomInfoTet::GradientsAt(const Location&, Location* g) const {
    for (int n = 0; n < 4; ++n) g[n] = grad_[n];
    return true;
}

// ---------------------------------------------------------------------- brick

namespace {

// Reference derivatives and values of the eight shape functions at the
// eight Gauss points (point q in the octant of corner q), shared by all
// bricks.
struct BrickTables {
    Location ideal[8][8];  // by point, then node: (dN/dr, dN/ds, dN/dt)
    double sv[8][8];       // by node, then point
    BrickTables() {
        const double g = geom::kGauss;
        for (int q = 0; q < 8; ++q) {
            double r = g * kBrickCorner[q][0], s = g * kBrickCorner[q][1], t = g * kBrickCorner[q][2];
            for (int n = 0; n < 8; ++n) {
                double rn = kBrickCorner[n][0], sn = kBrickCorner[n][1], tn = kBrickCorner[n][2];
                ideal[q][n] = Location(rn * (1 + sn * s) * (1 + tn * t) / 8, sn * (1 + rn * r) * (1 + tn * t) / 8,
                                       tn * (1 + rn * r) * (1 + sn * s) / 8);
                sv[n][q] = (1 + rn * r) * (1 + sn * s) * (1 + tn * t) / 8;
            }
        }
    }
};

const BrickTables& Tables() {
    static const BrickTables tables;
    return tables;
}

// grad N = J^-T (dN/dr, dN/ds, dN/dt) for the Jacobian with columns c[0..2]
// and determinant det.
Location Mapped(const Location* c, double det, const Location& ref) {
    return (c[1].Cross(c[2]) * ref.x + c[2].Cross(c[0]) * ref.y + c[0].Cross(c[1]) * ref.z) / det;
}

bool FlatColumns(const Location* c, double det) {
    return !(std::fabs(det) > geom::kFlat * c[0].Length() * c[1].Length() * c[2].Length());
}

}  // namespace

GeomInfoBrick::GeomInfoBrick(const Location* p) {
    const BrickTables& tab = Tables();
    centre_ = Location();
    for (int n = 0; n < 8; ++n) centre_ += p[n];
    centre_ /= 8.0;
    Location rel[8];
    for (int n = 0; n < 8; ++n) rel[n] = p[n] - centre_;

    for (int q = 0; q < 8; ++q) {
        Location col[3];
        for (int n = 0; n < 8; ++n) {
            col[0] += rel[n] * tab.ideal[q][n].x;
            col[1] += rel[n] * tab.ideal[q][n].y;
            col[2] += rel[n] * tab.ideal[q][n].z;
        }
        double det = col[0].Dot(col[1].Cross(col[2]));
        if (FlatColumns(col, det)) throw TervanError("degenerate brick in element geometry");
        if (det < 0) out::Write("warning brick has non-postiive jacobian\n");
        weight_[q] = det;
        for (int n = 0; n < 8; ++n) deriv_[n][q] = Mapped(col, det, tab.ideal[q][n]);
    }

    // x(r, s, t) - centre = sum over the terms 1, r, s, t, rs, rt, st, rst.
    for (int k = 0; k < 8; ++k) coef_[k] = Location();
    for (int n = 0; n < 8; ++n) {
        double rn = kBrickCorner[n][0], sn = kBrickCorner[n][1], tn = kBrickCorner[n][2];
        const double term[8] = {1, rn, sn, tn, rn * sn, rn * tn, sn * tn, rn * sn * tn};
        for (int k = 0; k < 8; ++k) coef_[k] += rel[n] * (term[k] / 8);
    }

    double volume = 0.0;
    for (int q = 0; q < 8; ++q) volume += weight_[q];
    int e = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) {
            int axis = -1, differ = 0;
            for (int a = 0; a < 3; ++a)
                if (kBrickCorner[i][a] != kBrickCorner[j][a]) {
                    axis = a;
                    ++differ;
                }
            if (differ != 1) continue;
            int lo = kBrickCorner[i][axis] < 0 ? i : j, hi = lo == i ? j : i;
            // The dual facet lies in the reference plane through the edge's
            // midpoint, between it and the cell centre; its area vector
            // (along +axis) is the cross product of the other two columns at
            // the facet's centre, exactly, since the integrand is bilinear.
            double m[3];
            for (int a = 0; a < 3; ++a) m[a] = a == axis ? 0.0 : 0.5 * kBrickCorner[i][a];
            Location col[3];
            Columns(m[0], m[1], m[2], col);
            Location area = col[(axis + 1) % 3].Cross(col[(axis + 2) % 3]);
            Location d = p[hi] - p[lo];
            first_[e] = i;
            second_[e] = j;
            cpl_[e] = area.Dot(d) / d.Dot(d) / volume;
            ++e;
        }
}

double GeomInfoBrick::ShapeValues(int node, int qp) const {
    return node >= 0 && node < 8 ? Tables().sv[node][qp] : -1.0;
}

Location GeomInfoBrick::ShapeDerivs(int node, int qp) const {
    return node >= 0 && node < 8 ? deriv_[node][qp] : Location();
}

void GeomInfoBrick::GetCpl(int e, int& i, int& j, double& c) const {
    if (e < 0 || e > 11) return;
    i = first_[e];
    j = second_[e];
    c = cpl_[e];
}

void GeomInfoBrick::BMIndex(int row, int col, int& node, int& dir) const {
    node = col / 3;
    dir = geom::StrainDir(3, row, col);
}

void GeomInfoBrick::Columns(double r, double s, double t, Location* col) const {
    const Location* c = coef_;
    col[0] = c[1] + c[4] * s + c[5] * t + c[7] * (s * t);
    col[1] = c[2] + c[4] * r + c[6] * t + c[7] * (r * t);
    col[2] = c[3] + c[5] * r + c[6] * s + c[7] * (r * s);
}

double GeomInfoBrick::FindRST(const Location& p, double& r, double& s, double& t) const {
    Location target = p - centre_;
    const Location* c = coef_;
    r = s = t = 0.0;
    for (int it = 0; it < geom::kNewtonMax; ++it) {
        Location f = c[0] + c[1] * r + c[2] * s + c[3] * t + c[4] * (r * s) + c[5] * (r * t) + c[6] * (s * t) +
                     c[7] * (r * s * t) - target;
        Location col[3];
        Columns(r, s, t, col);
        double det = col[0].Dot(col[1].Cross(col[2]));
        // Cramer's rule for J (dr, ds, dt) = f.
        double dr = f.Dot(col[1].Cross(col[2])) / det;
        double ds = col[0].Dot(f.Cross(col[2])) / det;
        double dt = col[0].Dot(col[1].Cross(f)) / det;
        r -= dr;
        s -= ds;
        t -= dt;
        double step = std::sqrt(dr * dr + ds * ds + dt * dt);
        if (!std::isfinite(step)) break;
        if (step <= geom::kNewtonStep) return step;
    }
    r = s = t = std::numeric_limits<double>::infinity();
    return r;
}

double GeomInfoBrick::Contains(const Location& p) const {
    double r, s, t;
    if (!std::isfinite(FindRST(p, r, s, t))) return std::numeric_limits<double>::infinity();
    double S = std::fabs(r - 1) + std::fabs(r + 1) + std::fabs(s - 1) + std::fabs(s + 1) + std::fabs(t - 1) +
               std::fabs(t + 1);
    return std::fabs(S * 4.0 / 3.0 - 8.0) * 0.125;
}

bool GeomInfoBrick::DerivsAt(double r, double s, double t, Location* g) const {
    Location col[3];
    Columns(r, s, t, col);
    double det = col[0].Dot(col[1].Cross(col[2]));
    if (FlatColumns(col, det)) return false;
    for (int n = 0; n < 8; ++n) {
        double rn = kBrickCorner[n][0], sn = kBrickCorner[n][1], tn = kBrickCorner[n][2];
        Location ref(rn * (1 + sn * s) * (1 + tn * t) / 8, sn * (1 + rn * r) * (1 + tn * t) / 8,
                     tn * (1 + rn * r) * (1 + sn * s) / 8);
        g[n] = Mapped(col, det, ref);
    }
    return true;
}

bool GeomInfoBrick::ShapeAt(const Location& p, double* w) const {
    double r, s, t;
    if (!std::isfinite(FindRST(p, r, s, t))) return false;
    for (int n = 0; n < 8; ++n)
        w[n] = (1 + kBrickCorner[n][0] * r) * (1 + kBrickCorner[n][1] * s) * (1 + kBrickCorner[n][2] * t) / 8;
    return true;
}

bool GeomInfoBrick::GradientsAt(const Location& p, Location* g) const {
    double r, s, t;
    return std::isfinite(FindRST(p, r, s, t)) && DerivsAt(r, s, t, g);
}
