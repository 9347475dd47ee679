/*
 * Answers geometric questions about circles, tetrahedra and faces, and sorts an interior face by
 * how its two tetrahedra lie. FaceType gets the face's corners A, B, C and the opposite corners D,
 * E from FaceNodes, then weighs E against the tetrahedron A, B, C, D with Barycentric. The signs
 * of the first three weights, and for some patterns the neighbours found through FindFace, select
 * the type and the roles P, Q, R. Barycentric rounds tiny weights to exact zero, and the sign
 * tests rely on that.
 */
#include "mesh/Predicates.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// Places p against the circle through a, b, c in the x-y plane: 1 inside, -1 outside, 0 within the
// relative band t of the squared radius, 2 when the three points are nearly collinear. The centre
// is worked out relative to a. For (0,0), (2,0), (0,2) it is (1,1) with r2 = 2; p = (1,1) gives s
// = -2, (2,2) gives 0 and (3,3) gives 6. Swapping b and c changes nothing, as the sign of d
// cancels.
int cmcircle(const Location& p, const Location& a, const Location& b, const Location& c, double t) {
    double ux = b.x - a.x, uy = b.y - a.y;
    double vx = c.x - a.x, vy = c.y - a.y;
    double d = ux * vy - uy * vx;
    double e = Location::epsilon;
    // d is the divisor below, so near-collinear points must leave here.
    if (std::fabs(d) < e * e) return 2;
    double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
    double cx = (vy * uu - uy * vv) / (2.0 * d);
    double cy = (ux * vv - vx * uu) / (2.0 * d);
    double r2 = cx * cx + cy * cy;
    double qx = p.x - a.x - cx, qy = p.y - a.y - cy;
    double s = qx * qx + qy * qy - r2;
    if (s < -t * r2) return 1;
    if (s > t * r2) return -1;
    return 0;
}

Barycentric::Barycentric(const Location& c1, const Location& c2, const Location& c3, const Location& c4,
                         const Location& p) {
    double e3 = Location::epsilon * Location::epsilon * Location::epsilon;
    Location a = c1 - c4, b = c2 - c4, c = c3 - c4, q = p - c4;
    // Six times the signed volume. Each weight is this product with p in place of one corner, so
    // before rounding the four add up to C. With c4 at the origin, the other corners at unit
    // length on the axes and p = (1,1,1), they are 1, 1, 1 and -2.
    double C = a.Dot(b.Cross(c));
    if (std::fabs(C) < e3) {
        flat = 1;
        return;
    }
    cornerWeight[0] = q.Dot(b.Cross(c));
    cornerWeight[1] = a.Dot(q.Cross(c));
    cornerWeight[2] = a.Dot(b.Cross(q));
    cornerWeight[3] = (c1 - p).Dot((c2 - p).Cross(c3 - p));
    for (double& w : cornerWeight) {
        // With the sign of C taken out, a weight is positive when p lies on the same side as its
        // corner, whatever order the corners came in.
        if (C < 0.0) w = -w;
        if (std::fabs(w) < e3) w = 0.0;
    }
}

Face* FindFace(const Node& k1, const Node& k2, const Node& k3) {
    Edge* e = k1.EdgeMatch(k2);
    if (e == nullptr) return nullptr;
    for (Face* f : e->faceList()) {
        if (f->HasMark(Element::kShell)) continue;
        if (f->Contains(k3)) return f;
    }
    return nullptr;
}

namespace {

// The node of the volume that is none of the three.
Node* Opposite(const Volume& v, Node* const* face) {
    NodeSeq ns;
    v.nodes(ns);
    for (Node* n : ns)
        if (n != face[0] && n != face[1] && n != face[2]) return n;
    return nullptr;
}

// FaceNodes panics on an unmarked face without exactly two volumes, so FaceType asks this first
// for the neighbouring faces.
bool OnBorder(const Face& f) { return f.HasMark(Element::kOnBoundary) || f.VolLength() < 2; }

// Exactly one coincident element in another mesh.
bool MatchedOnce(const Face& f) {
    static ElementSeq matches;
    f.ElementMatch(matches);
    return matches.count() == 2;
}

Face* MustFind(Node* a, Node* b, Node* c) {
    Face* f = FindFace(*a, *b, *c);
    if (f == nullptr) VESK_panic("FaceType::FaceType Disconnected Mesh?");
    return f;
}

// A node's position as "(x, y, z)".
std::string At(const Node& n) {
    const Location& p = n.position();
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g)", p.x, p.y, p.z);
    return buf;
}

}  // namespace

int FaceNodes(const Face& f, Node* out[5]) {
    if (f.HasMark(Element::kOnBoundary)) return 0;
    if (f.VolLength() != 2) VESK_panic("Two volumes at all faces");
    NodeSeq ns;
    f.nodes(ns);
    int n = ns.count();
    out[0] = ns[0];
    out[2] = ns[n - 1];
    out[1] = ns[n - 2];
    ListView<Volume> vols = f.volumeList();
    // Opposite compares with the first three entries of out, so they must be filled by now.
    out[3] = Opposite(*vols[0], out);
    out[4] = Opposite(*vols[vols.count() - 1], out);
    return 1;
}

FaceType::FaceType(Face& f) : face(&f) {
    Node* n[5];
    if (!FaceNodes(f, n)) VESK_panic("FaceType::FaceType called for a skeletal face");
    Node* A = n[0];
    Node* B = n[1];
    Node* C = n[2];
    D = n[3];
    E = n[4];
    // A negative weight 3 means that D and E lie on opposite sides of the face. The line D-E then
    // crosses the plane of A, B, C at a point whose barycentric signs are those of weights 0 to 2.
    Barycentric bc(*A->point(), *B->point(), *C->point(), *D->point(), *E->point());
    // The two tetrahedra of the face come from the input geometry: flat or
    // inverted ones are a property of that geometry, not of this code.
    if (bc.flat || bc.cornerWeight[3] >= 0.0)
        throw TervanError(std::string("a ") + (bc.flat || bc.cornerWeight[3] == 0.0 ? "flat" : "inverted") +
                              " pair of tetrahedra at the face " + At(*A) + " " + At(*B) + " " + At(*C) +
                              " (opposite corners " + At(*D) + " and " + At(*E) + ")",
                          {"TERVAN", "MESH"});
    const double* w = bc.cornerWeight;
    int z = 0, neg = 0;
    for (int i = 0; i < 3; ++i) {
        if (w[i] == 0.0) ++z;
        if (w[i] < 0.0) ++neg;
    }
    // R is the node picked by the test; P, Q the other two in the order
    // A, B, C, or C, B, A when A is picked.
    auto pickR = [&](auto test) {
        // C is taken without a test, so the caller must already know that exactly one weight
        // passes; pickP relies on the same.
        if (test(w[0])) { R = A; P = C; Q = B; }
        else if (test(w[1])) { R = B; P = A; Q = C; }
        else { R = C; P = A; Q = B; }
    };
    // P is the node picked by the test, in the orders (B, A, C), (A, B, C)
    // or (C, B, A).
    auto pickP = [&](auto test) {
        if (test(w[1])) { P = B; Q = A; R = C; }
        else if (test(w[0])) { P = A; Q = B; R = C; }
        else { P = C; Q = B; R = A; }
    };
    auto isNeg = [](double v) { return v < 0.0; };
    auto isZero = [](double v) { return v == 0.0; };
    auto isPos = [](double v) { return v > 0.0; };
    auto nonZero = [](double v) { return v != 0.0; };
    // The line D-E passes through the inside of the face.
    if (z == 0 && neg == 0) {
        P = A; Q = B; R = C;
        type = 0;
    } else if (z == 0 && neg == 1) {
        // The line passes beyond the side P-Q, away from R. If the tetrahedron across P, Q, D has
        // E as its far corner, three tetrahedra close around P-Q and the type is 1; otherwise X
        // keeps that other corner.
        pickR(isNeg);
        Face* pqd = MustFind(P, Q, D);
        Node* o[5];
        if (OnBorder(*pqd) || !FaceNodes(*pqd, o)) {
            type = 4;
        } else if (o[3] == E || o[4] == E) {
            type = 1;
        } else {
            type = 5;
            X = o[3] != R ? o[3] : o[4];
        }
    } else if (z == 0 && neg == 2) {
        // Two negative weights put the crossing beyond the corner P, the one positive node.
        pickP(isPos);
        type = 7;
    } else if (z == 1 && neg == 0) {
        // The line meets the side P-Q between its ends, so P, Q, D and E lie in one plane and the
        // faces on both sides of that edge matter.
        pickR(isZero);
        Face* pqd = MustFind(P, Q, D);
        Face* pqe = MustFind(P, Q, E);
        bool bd = OnBorder(*pqd), be = OnBorder(*pqe);
        if (bd && be) {
            type = MatchedOnce(*pqd) && MatchedOnce(*pqe) ? 2 : 4;
        } else if (bd || be) {
            type = 4;
        } else {
            Node* o[5];
            Node* oe[5];
            FaceNodes(*pqd, o);
            FaceNodes(*pqe, oe);
            // One of the two opposite corners is R, from the tetrahedron already known; X is the
            // other. Type 3 needs the same X across P, Q, E, which makes four tetrahedra around
            // P-Q.
            X = o[3] != R ? o[3] : o[4];
            type = (X == oe[3] || X == oe[4]) ? 3 : 6;
        }
    } else if (z == 1 && neg == 1) {
        // The crossing is on the line through P and Q but outside the edge, as one of their
        // weights is negative.
        pickR(isZero);
        type = 8;
    } else if (z == 2 && neg == 0) {
        // The line runs through the corner P itself.
        pickP(nonZero);
        type = 9;
    } else {
        // Weights 0 to 2 add up to a positive value when weight 3 is negative, so three zeros,
        // three negatives, or two zeros with a negative do not fit the geometry.
        VESK_panic("Impossible condition in FaceType");
    }
    edge = P->EdgeMatch(*Q);
}
