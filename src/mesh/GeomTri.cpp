#include "mesh/GeomTri.h"

#include <algorithm>
#include <cmath>

#include "shell/Error.h"

namespace {

// Whether twice the area is negligible against the squared longest side.
bool Flat(double twiceArea, const Location& a, const Location& b, const Location& c) {
    double l2 = std::max({(b - a).Dot(b - a), (c - b).Dot(c - b), (a - c).Dot(a - c)});
    return !(std::fabs(twiceArea) > geom::kFlat * l2);
}

// Whether each of three values lies within a billionth of their span of
// the least or the greatest (a span that is not zero): the corners of an
// axis-aligned rectangle, along one axis.
bool TwoValues(double a, double b, double c) {
    // As std::min and std::max of the three take them.
    double lo = b < a ? b : a, hi = a < b ? b : a;
    if (c < lo) lo = c;
    if (hi < c) hi = c;
    if (!(hi - lo > 0)) return false;
    const double tol = 1e-9 * (hi - lo);
    auto near = [&](double q) { return !(std::fabs(q - lo) > tol && std::fabs(q - hi) > tol); };
    return near(a) && near(b) && near(c);
}

}  // namespace

int BoxRightAngle(const Location& p0, const Location& p1, const Location& p2) {
    if (!TwoValues(p0.x, p1.x, p2.x) || !TwoValues(p0.y, p1.y, p2.y)) return -1;
    // The right angle is at the corner that shares x with one other corner
    // and y with the third.
    const Location* p[3] = {&p0, &p1, &p2};
    for (int n = 0; n < 3; ++n) {
        const Location d1 = *p[(n + 1) % 3] - *p[n], d2 = *p[(n + 2) % 3] - *p[n];
        if (std::fabs(d1.x * d2.x + d1.y * d2.y) <= 1e-9 * d1.Length() * d2.Length()) return n;
    }
    return -1;
}

namespace {

[[noreturn]] void ZeroArea() { throw TervanError("zero area triangle in element geometry"); }

}  // namespace

double DoTri(const Location& A, const Location& B, const Location& C, Location* out) {
    double twice = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    out[0] = Location(B.y - C.y, C.x - B.x, 0.0) / twice;
    out[1] = Location(C.y - A.y, A.x - C.x, 0.0) / twice;
    out[2] = Location(A.y - B.y, B.x - A.x, 0.0) / twice;
    return 0.5 * twice;
}

double Do3DTri(const Location& A, const Location& B, const Location& C, Location* out) {
    // grad N_i = n x (edge opposite i, run counter-clockwise about n) / |n|^2.
    Location n = (B - A).Cross(C - A);
    double n2 = n.Dot(n);
    out[0] = n.Cross(C - B) / n2;
    out[1] = n.Cross(A - C) / n2;
    out[2] = n.Cross(B - A) / n2;
    return 0.5 * std::sqrt(n2);
}

GeomInfoTri::GeomInfoTri(const Location& p0, const Location& p1, const Location& p2, bool cylindrical)
    : stride_(1) {
    double area = DoTri(p0, p1, p2, grad_);
    if (Flat(2.0 * area, p0, p1, p2)) ZeroArea();
    centre_ = (p0 + p1 + p2) / 3.0;
    weight_ = std::fabs(area);
    if (cylindrical)
        weight_ *= geom::kTwoPi * centre_.y;
    else if (p0.z == 0.0 && p1.z == 0.0 && p2.z == 0.0)
        rightAngle_ = BoxRightAngle(p0, p1, p2);
    Finish();
}

bool GeomInfoTri::NodeShares(double* s) const {
    if (rightAngle_ < 0) return false;
    for (int n = 0; n < 3; ++n) s[n] = n == rightAngle_ ? 0.5 : 0.25;
    return true;
}

GeomInfoTri::GeomInfoTri(const Location& p0, const Location& p1, const Location& p2, int stride)
    : stride_(stride) {
    if (Flat((p1 - p0).Cross(p2 - p0).Length(), p0, p1, p2)) ZeroArea();
    weight_ = Do3DTri(p0, p1, p2, grad_);
    centre_ = (p0 + p1 + p2) / 3.0;
    Finish();
}

void GeomInfoTri::Finish() {
    cpl_[0] = -grad_[0].Dot(grad_[1]);
    cpl_[1] = -grad_[1].Dot(grad_[2]);
    cpl_[2] = -grad_[2].Dot(grad_[0]);
}

Location GeomInfoTri::ShapeDerivs(int node, int) const {
    if (node < 0 || node >= NumNodes() || node % stride_ != 0) return {};
    return grad_[node / stride_];
}

void GeomInfoTri::GetCpl(int e, int& i, int& j, double& c) const {
    if (e < 0 || e > 2) return;
    i = e * stride_;
    j = ((e + 1) % 3) * stride_;
    c = cpl_[e];
}

void GeomInfoTri::BMIndex(int row, int col, int& node, int& dir) const {
    node = (col / 2) * stride_;
    dir = geom::StrainDir(2, row, col);
}

bool GeomInfoTri::ShapeAt(const Location& p, double* w) const {
    for (int n = 0; n < NumNodes(); ++n) w[n] = 0.0;
    Location d = p - centre_;
    for (int c = 0; c < 3; ++c) w[c * stride_] = third + grad_[c].Dot(d);
    return true;
}

bool GeomInfoTri::GradientsAt(const Location&, Location* g) const {
    for (int n = 0; n < NumNodes(); ++n) g[n] = ShapeDerivs(n, 0);
    return true;
}

GeomInfoTriBound::GeomInfoTriBound(const Location& p0, const Location& p1, const Location& p2)
    : GeomInfoTri(p0, p1, p2, 1) {}

GeomInfoTriInt::GeomInfoTriInt(const Location& p0, const Location& p1, const Location& p2)
    : GeomInfoTri(p0, p1, p2, 3) {}
