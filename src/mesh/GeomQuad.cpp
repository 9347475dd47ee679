/*
 * Tabulates the geometry of a bilinear quadrilateral once, at construction, and answers later
 * queries from the stored numbers. Both constructors first express the corners in a plane frame
 * around the centre; Build then fills gradients, shape values, weights and map coefficients, and
 * ends with Couplings. Queries at a free point go through FindRS, which inverts the map with those
 * coefficients, and turn its reference coordinates into weights, gradients or a containment
 * measure. Interface elements share all of this, with stride_ translating between four corners and
 * twelve positions.
 */
#include "mesh/GeomQuad.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/GeomTri.h"
#include "shell/Error.h"
#include "shell/Output.h"

const int GeomInfoQuad::R[4] = {1, 1, -1, -1};
const int GeomInfoQuad::S[4] = {-1, 1, 1, -1};

namespace {

[[noreturn]] void Degenerate() { throw TervanError("degenerate quadrilateral in element geometry"); }

}  // namespace

// The frame vectors keep their defaults, the x and y axes, so the local coordinates are plain
// offsets from the centre and z plays no part in them.
GeomInfoQuad::GeomInfoQuad(const Location* p, bool warn, bool cylindrical) : stride_(1) {
    centre_ = (p[0] + p[1] + p[2] + p[3]) / 4.0;
    for (int n = 0; n < 4; ++n) {
        lx_[n] = p[n].x - centre_.x;
        ly_[n] = p[n].y - centre_.y;
    }
    Build(p, warn, cylindrical);
}

GeomInfoQuad::GeomInfoQuad(const Location* p, int stride) : stride_(stride) {
    centre_ = (p[0] + p[1] + p[2] + p[3]) / 4.0;
    // The vector-area normal also serves faces that are slightly warped; the
    // frame e1, e2, nhat is right-handed, so the corners run
    // counter-clockwise in it.
    Location n = (p[2] - p[0]).Cross(p[3] - p[1]);
    // The longer diagonal sets the length scale, so the area test is relative and a face with both
    // diagonals of zero length is refused.
    double diag = std::max((p[2] - p[0]).Length(), (p[3] - p[1]).Length());
    if (!(n.Length() > geom::kFlat * diag * diag)) Degenerate();
    nhat_ = n / n.Length();
    Location side = p[1] - p[0];
    // Removing the part along the normal puts e1 in the face's plane even when side 0-1 leaves it;
    // a side that vanishes there gives no direction and is refused.
    e1_ = side - nhat_ * nhat_.Dot(side);
    if (!(e1_.Length() > geom::kFlat * diag)) Degenerate();
    e1_ /= e1_.Length();
    e2_ = nhat_.Cross(e1_);
    for (int k = 0; k < 4; ++k) {
        Location d = p[k] - centre_;
        lx_[k] = e1_.Dot(d);
        ly_[k] = e2_.Dot(d);
    }
    Build(p, false, false);
}

// Needs centre-relative lx_, ly_ and the frame vectors to be set already. It sums the Jacobian at
// each Gauss point, inverts it for the gradients, and then derives the data that FindRS and
// Couplings use.
void GeomInfoQuad::Build(const Location* p, bool warn, bool cylindrical) {
    const double c = geom::kGauss;
    for (int q = 0; q < 4; ++q) {
        double rq = c * R[q], sq = c * S[q];
        double dr[4], ds[4];
        double jxr = 0, jxs = 0, jyr = 0, jys = 0;
        for (int n = 0; n < 4; ++n) {
            dr[n] = R[n] * (1 + S[n] * sq) / 4;
            ds[n] = S[n] * (1 + R[n] * rq) / 4;
            jxr += lx_[n] * dr[n];
            jxs += lx_[n] * ds[n];
            jyr += ly_[n] * dr[n];
            jys += ly_[n] * ds[n];
        }
        double det = jxr * jys - jyr * jxs;
        if (!(std::fabs(det) > geom::kFlat * std::hypot(jxr, jyr) * std::hypot(jxs, jys))) Degenerate();
        if (warn && det < 0) out::Write("warning: quad has non-positive jacobian\n");
        double radius = 0.0;
        for (int n = 0; n < 4; ++n) {
            // Solves dr = jxr gx + jyr gy and ds = jxs gx + jys gy for the gradient in the frame;
            // the next step carries it into space through e1_ and e2_.
            double gx = (dr[n] * jys - ds[n] * jyr) / det;
            double gy = (ds[n] * jxr - dr[n] * jxs) / det;
            deriv_[n][q] = e1_ * gx + e2_ * gy;
            shape_[n][q] = (1 + R[n] * rq) * (1 + S[n] * sq) / 4;
            // Uses the original y, not ly_, because the radius counts from the axis and not from
            // the element's centre.
            radius += shape_[n][q] * p[n].y;
        }
        // The rule's own weights are 1, so the determinant alone is the point's share; its sign is
        // kept.
        weight_[q] = cylindrical ? geom::kTwoPi * radius * det : det;
    }
    for (int k = 0; k < 2; ++k) {
        const double* v = k == 0 ? lx_ : ly_;
        double* a = coef_ + 4 * k;
        // These are the sums of v, R v, S v and R S v over the corners, divided by 4. For a
        // parallelogram the rs term vanishes and the map is linear.
        a[0] = (v[0] + v[1] + v[2] + v[3]) / 4;
        a[1] = (v[0] + v[1] - v[2] - v[3]) / 4;
        a[2] = (-v[0] + v[1] + v[2] - v[3]) / 4;
        a[3] = (-v[0] + v[1] - v[2] + v[3]) / 4;
    }
    Couplings();
}

// The quadrilateral is split along the diagonal that gives the larger
// product of the two triangles' signed areas (0-2 on ties); every side
// takes its triangle's coupling and the diagonal the sum of both. Each
// triangle's -(g_i . g_j) is scaled by its share of the total area, so that
// a coupling times the element's area is exactly the triangle form summed
// over the split, and a linear field has no net flux out of any interior
// node of a patch of quadrilaterals. A triangle of zero area (two corners
// on one point) contributes nothing.
void GeomInfoQuad::Couplings() {
    Location L[4];
    for (int n = 0; n < 4; ++n) L[n] = Location(lx_[n], ly_[n], 0.0);
    double diag = std::max(std::hypot(lx_[2] - lx_[0], ly_[2] - ly_[0]),
                           std::hypot(lx_[3] - lx_[1], ly_[3] - ly_[1]));
    const double tiny = geom::kFlat * diag * diag;
    struct Part {
        int node[3];
        double area;
        Location grad[3];
    };
    // Triangles (0, 1, 2), (2, 3, 0), (0, 1, 3), (1, 2, 3).
    Part t[4] = {{{0, 1, 2}, 0, {}}, {{2, 3, 0}, 0, {}}, {{0, 1, 3}, 0, {}}, {{1, 2, 3}, 0, {}}};
    for (Part& p : t) p.area = DoTri(L[p.node[0]], L[p.node[1]], L[p.node[2]], p.grad);
    // The areas are signed, so with a re-entrant corner the diagonal running outside the element
    // gives one negative area and a negative product, and the other diagonal wins.
    const bool diag02 = t[0].area * t[1].area >= t[2].area * t[3].area;
    static const int pairs02[5][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 0}};
    static const int pairs13[5][2] = {{0, 1}, {1, 3}, {3, 0}, {1, 2}, {2, 3}};
    const Part* split[2] = {diag02 ? &t[0] : &t[2], diag02 ? &t[1] : &t[3]};
    double A = 0;
    for (const Part* p : split)
        if (std::fabs(p->area) > tiny) A += p->area;
    // A is the divisor of the area shares below, so a vanishing total must stop here.
    if (!(std::fabs(A) > tiny)) Degenerate();
    for (int e = 0; e < 5; ++e) {
        first_[e] = diag02 ? pairs02[e][0] : pairs13[e][0];
        second_[e] = diag02 ? pairs02[e][1] : pairs13[e][1];
        cpl_[e] = 0.0;
        for (const Part* p : split) {
            if (!(std::fabs(p->area) > tiny)) continue;
            int a = -1, b = -1;
            for (int k = 0; k < 3; ++k) {
                if (p->node[k] == first_[e]) a = k;
                if (p->node[k] == second_[e]) b = k;
            }
            // A side is found in one triangle of the split, the diagonal in both. In a unit square
            // split along 0-2, pair (0, 1) has -(g_i . g_j) = 1 and area share 0.5, giving 0.5,
            // while the diagonal faces right angles and gets 0.
            if (a >= 0 && b >= 0) cpl_[e] -= p->grad[a].Dot(p->grad[b]) * (p->area / A);
        }
    }
}

double GeomInfoQuad::ShapeValues(int node, int qp) const {
    if (node < 0 || node >= NumNodes()) return -1.0;
    // Integer division folds the positions of a group onto their corner: with stride 3, positions
    // 6, 7 and 8 all read corner 2.
    return shape_[node / stride_][qp];
}

Location GeomInfoQuad::ShapeDerivs(int node, int qp) const {
    if (node < 0 || node >= NumNodes() || node % stride_ != 0) return {};
    return deriv_[node / stride_][qp];
}

void GeomInfoQuad::GetCpl(int e, int& i, int& j, double& c) const {
    if (e < 0 || e > 4) return;
    i = first_[e] * stride_;
    j = second_[e] * stride_;
    c = cpl_[e];
}

void GeomInfoQuad::BMIndex(int row, int col, int& node, int& dir) const {
    // Each corner owns two columns, one per displacement component: column 5 belongs to corner 2,
    // which is position 6 with stride 3.
    node = (col / 2) * stride_;
    dir = geom::StrainDir(2, row, col);
}

int GeomInfoQuad::NonZero(int row, int col) const { return geom::StrainDir(2, row, col) == -1 ? 1 : 0; }

// Projecting onto e1_ and e2_ discards the offset along the normal. Each pass solves the 2 by 2
// linear system for the correction by Cramer's rule.
double GeomInfoQuad::FindRS(const Location& p, double& r, double& s) const {
    Location d = p - centre_;
    double X = e1_.Dot(d), Y = e2_.Dot(d);
    const double* ax = coef_;
    const double* ay = coef_ + 4;
    r = s = 0.0;
    for (int it = 0; it < geom::kNewtonMax; ++it) {
        double fx = ax[0] + ax[1] * r + ax[2] * s + ax[3] * r * s - X;
        double fy = ay[0] + ay[1] * r + ay[2] * s + ay[3] * r * s - Y;
        double jrx = ax[1] + ax[3] * s, jry = ay[1] + ay[3] * s;
        double jsx = ax[2] + ax[3] * r, jsy = ay[2] + ay[3] * r;
        double det = jrx * jsy - jsx * jry;
        double dr = (jsy * fx - jsx * fy) / det;
        double ds = (jrx * fy - jry * fx) / det;
        r -= dr;
        s -= ds;
        double step = std::hypot(dr, ds);
        // A zero determinant makes the step infinite or not a number, which ends the search here
        // instead of spreading through later passes.
        if (!std::isfinite(step)) break;
        if (step <= geom::kNewtonStep) return step;
    }
    r = s = std::numeric_limits<double>::infinity();
    return r;
}

double GeomInfoQuad::Contains(const Location& p) const {
    double r, s;
    if (!std::isfinite(FindRS(p, r, s))) return std::numeric_limits<double>::infinity();
    // For |r| <= 1 the two r terms add up to 2, and likewise for s, so inside the sum is 4. The
    // point r = 1.5, s = 0 gives 0.5 + 2.5 + 1 + 1 = 5 and the measure 0.25.
    double sum = std::fabs(r - 1) + std::fabs(r + 1) + std::fabs(s - 1) + std::fabs(s + 1);
    return 0.25 * std::fabs(sum - 4);
}

bool GeomInfoQuad::DerivsAt(double r, double s, Location* g) const {
    const double* ax = coef_;
    const double* ay = coef_ + 4;
    double jxr = ax[1] + ax[3] * s, jyr = ay[1] + ay[3] * s;
    double jxs = ax[2] + ax[3] * r, jys = ay[2] + ay[3] * r;
    double det = jxr * jys - jyr * jxs;
    // The map can be singular away from the Gauss points that Build checked, so this reports
    // failure to the caller instead of throwing.
    if (!(std::fabs(det) > geom::kFlat * std::hypot(jxr, jyr) * std::hypot(jxs, jys))) return false;
    for (int n = 0; n < 4; ++n) {
        double dr = R[n] * (1 + S[n] * s) / 4;
        double ds = S[n] * (1 + R[n] * r) / 4;
        g[n] = e1_ * ((dr * jys - ds * jyr) / det) + e2_ * ((ds * jxr - dr * jxs) / det);
    }
    return true;
}

bool GeomInfoQuad::ShapeAt(const Location& p, double* w) const {
    double r, s;
    if (!std::isfinite(FindRS(p, r, s))) return false;
    // Clearing comes first because only every stride_-th entry is set afterwards; with stride 3
    // the side positions keep weight 0.
    for (int n = 0; n < NumNodes(); ++n) w[n] = 0.0;
    for (int c = 0; c < 4; ++c) w[c * stride_] = (1 + R[c] * r) * (1 + S[c] * s) / 4;
    return true;
}

bool GeomInfoQuad::GradientsAt(const Location& p, Location* g) const {
    double r, s;
    Location corner[4];
    // The order matters: FindRS supplies the r and s that DerivsAt reads, and g stays untouched if
    // either fails.
    if (!std::isfinite(FindRS(p, r, s)) || !DerivsAt(r, s, corner)) return false;
    for (int n = 0; n < NumNodes(); ++n) g[n] = n % stride_ == 0 ? corner[n / stride_] : Location();
    return true;
}
