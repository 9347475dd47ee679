/*
 * Rates lines, triangles and tetrahedra by ratios that do not depend on their size, and finds
 * their extreme angles. The SetQual overloads for faces and volumes take corner positions, pass
 * them to TriQual or VolQual, then derive the angles from directions of sides or face normals.
 * Edges are rated by comparing lengths at their ends instead.
 */
#include "adapt/Quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"

namespace {

// Pi minus the arccosine of the clamped cosine.
double AngleFromCos(double c) { return M_PI - std::acos(std::max(-1.0, std::min(1.0, c))); }

}  // namespace

double TriQual(const Location& a, const Location& b, const Location& c) {
    Location u = b - a, v = c - a, w = c - b;
    double area = 0.5 * u.Cross(v).Length();
    double sum = u.Dot(u) + v.Dot(v) + w.Dot(w);
    // All three corners coincide; the ratio would be 0 / 0.
    if (sum == 0.0) return 0.0;
    // Unit legs at a right angle give area 0.5 and sum 4, so about 0.866.
    return 6.92820323027551 * area / sum;
}

double VolQual(const Location& p0, const Location& p1, const Location& p2, const Location& p3) {
    Location p01 = p1 - p0, p02 = p2 - p0, p03 = p3 - p0;
    Location p12 = p2 - p1, p13 = p3 - p1, p23 = p3 - p2;
    double F = p01.Length() * p23.Length();
    double G = p02.Length() * p13.Length();
    double H = p03.Length() * p12.Length();
    // Heron's product for a triangle whose sides are the products of opposite edge lengths. The
    // absolute value keeps the root real when rounding turns a factor of a flat tetrahedron
    // negative.
    double P = std::sqrt(std::fabs((H - F + G) * (F + G + H) * (F + G - H) * (F - G + H)));
    double S = p02.Cross(p01).Length() + p01.Cross(p03).Length() + p03.Cross(p02).Length() +
               p12.Cross(p13).Length();
    double T = std::fabs(p01.Dot(p02.Cross(p03)));
    if (S * P == 0.0) return 0.0;
    // T is squared and unsigned, so mirrored corners rate alike. The tetrahedron with three unit
    // edges at right angles has T = 1, S = 4.732, P = 3.464 and rates about 0.732.
    return 12.0 * T * T / (S * P);
}

double TetQual(const Location& a, const Location& b, const Location& c, const Location& d) {
    return VolQual(a, b, c, d);
}

void ElementQual::SetQual(const Edge& e) {
    // If hi stays 0, an infinite lo tells that no edge was rated, a zero lo that all had no
    // length. Lengths 1, 2 and 4 give 0.25.
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    for (Node* n : {e.head(), e.tail()})
        for (const OEdge& o : n->edgeList()) {
            if (o.edge->HasMark(Element::kShell)) continue;
            double l = o.edge->Length();
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    // Nothing rated (every edge a shell edge): 1; only zero lengths: 0.
    if (hi > 0.0) quality = lo / hi;
    else quality = lo == 0.0 ? 0.0 : 1.0;
}

void ElementQual::SetQual(const Face& f) {
    if (!f.IsTriangle()) return;
    NodeSeq ns;
    f.nodes(ns);
    Location c[3] = {*ns[0]->point(), *ns[1]->point(), *ns[2]->point()};
    quality = TriQual(c[0], c[1], c[2]);
    maxAngle = 0.0;
    minAngle = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        // Both sides follow the loop, so the angle between them is the turn at the corner, and pi
        // minus it the internal angle: 120 degrees of turn leave 60.
        Location in = c[i] - c[(i + 2) % 3];
        Location out = c[(i + 1) % 3] - c[i];
        double norm = in.Length() * out.Length();
        // A corner on a zero-length side: its sides point the same way.
        double cosine = norm > 0.0 ? in.Dot(out) / norm : 1.0;
        double angle = AngleFromCos(cosine);
        maxAngle = std::max(maxAngle, angle);
        minAngle = std::min(minAngle, angle);
    }
    obtuse = maxAngle > 1.5707963267948966 ? 1 : 0;
}

void ElementQual::SetQual(const Volume& v) {
    if (!v.IsTet()) return;
    static NodeSeq ns;
    v.nodes(ns);
    Location p0 = *ns[0]->point(), p1 = *ns[1]->point(), p2 = *ns[2]->point(), p3 = *ns[3]->point();
    quality = VolQual(p0, p1, p2, p3);
    Location p01 = p1 - p0, p02 = p2 - p0, p03 = p3 - p0, p12 = p2 - p1, p13 = p3 - p1;
    // The factor order makes the four normals point all outwards or all inwards, so pi minus the
    // angle between two of them is the dihedral angle in either orientation.
    Location n[4] = {p02.Cross(p01), p01.Cross(p03), p03.Cross(p02), p12.Cross(p13)};
    maxAngle = 0.0;
    minAngle = M_PI;
    // Any two faces share one edge, so the six pairs are the six dihedral angles.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            double norm = n[i].Length() * n[j].Length();
            double cosine = norm > 0.0 ? n[i].Dot(n[j]) / norm : 1.0;
            // Nearly parallel normals count as parallel: angles within about 0.0014 radians of 0
            // or pi become exactly that.
            if (cosine > 0.999999) cosine = 1.0;
            if (cosine < -0.999999) cosine = -1.0;
            double angle = M_PI - std::acos(cosine);
            maxAngle = std::max(maxAngle, angle);
            minAngle = std::min(minAngle, angle);
        }
    obtuse = maxAngle > 1.5707963267948966 ? 1 : 0;
}

double EdgeQual(const Edge& e, const Location& p, int end) {
    Node* n = end != 0 ? e.head() : e.tail();
    const Edge* neighbour = nullptr;
    for (const OEdge& o : n->edgeList())
        if (o.edge != &e && !o.edge->HasMark(Element::kShell)) neighbour = o.edge;
    if (neighbour == nullptr) return 1.0;
    double d = n->point()->Distance(p);
    double L = neighbour->Length();
    if (d == 0.0 || L == 0.0) return 0.0;
    // Too long and too short count alike: with L = 4, both d = 2 and d = 8 give 0.5.
    return std::min(d / L, L / d);
}
