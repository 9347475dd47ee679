// Refinement of triangles, quadrilaterals and five-node faces whose edges
// have been split: each face is replaced by smaller faces over the middle
// nodes, or first splits a further edge until its pattern is one it can
// fill. Notation: Ei is loop edge i, Ci its start node, Mi its middle node
// when it is split.
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/GeomLayout.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "mesh/Refinement.h"
#include "mesh/Tri.h"
#include "shell/Shell.h"

namespace {

double Dist(const Node& a, const Node& b) { return a.point()->Distance(*b.point()); }

Location Mid(const Node& a, const Node& b) { return (*a.point() + *b.point()) * 0.5; }

// Splits the edge at its midpoint, queueing the cells around it.
void SplitAtMiddle(Edge& e, ElementQueue& q) { e.Split(e.position(), &q); }

}  // namespace

void Tri::Reduce(ElementQueue& q) {
    bool s[3];
    int k = 0;
    Node* C[3];
    Node* M[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = e_[i].edge->isEdge3();
        k += s[i] ? 1 : 0;
        C[i] = e_[i].Start();
        M[i] = e_[i].edge->Middle();
    }
    if (k == 0) return;
    Mesh& m = *mesh_;
    Refinement r(*this, q);
    if (k == 1) {
        int a = s[0] ? 0 : s[1] ? 1 : 2;
        Node& x = *C[a];
        Node& y = *C[(a + 1) % 3];
        Node& z = *C[(a + 2) % 3];
        r.Child(new Tri(m, *M[a], z, y));
        r.Child(new Tri(m, *M[a], z, x));
    } else if (k == 2) {
        // The pair in loop order: E0 E1, E1 E2 or E2 E0.
        int a = s[0] && s[1] ? 0 : s[1] && s[2] ? 1 : 2;
        Node& p = *C[a];
        Node& qn = *C[(a + 1) % 3];
        Node& rn = *C[(a + 2) % 3];
        Node& ma = *M[a];
        Node& mb = *M[(a + 1) % 3];
        r.Child(new Tri(m, qn, ma, mb));
        if (Dist(rn, ma) <= Dist(p, mb)) {
            r.Child(new Tri(m, ma, mb, rn));
            r.Child(new Tri(m, ma, p, rn));
        } else {
            r.Child(new Tri(m, ma, mb, p));
            r.Child(new Tri(m, mb, p, rn));
        }
    } else {
        r.Child(new Tri(m, *M[0], *M[1], *M[2]));
        r.Child(new Tri(m, *C[0], *M[0], *M[2]));
        r.Child(new Tri(m, *C[1], *M[1], *M[0]));
        r.Child(new Tri(m, *C[2], *M[2], *M[1]));
    }
    r.Finish();
}

void Quad::Reduce(ElementQueue& q) {
    bool s[4];
    int k = 0;
    Node* C[4];
    Node* M[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = e_[i].edge->isEdge3();
        k += s[i] ? 1 : 0;
        C[i] = e_[i].Start();
        M[i] = e_[i].edge->Middle();
    }
    if (k == 0) return;

    // Where more than two meshes meet at both ends of a split side (a
    // material interface), the opposite side is split too, so that the
    // refinement runs straight across the region.
    bool split = false;
    for (int i = 0; i < 4; ++i) {
        if (!s[i] || s[(i + 2) % 4]) continue;
        if (C[i]->point()->nodes().count() <= 2 || C[(i + 1) % 4]->point()->nodes().count() <= 2) continue;
        Edge* opposite = e_[(i + 2) % 4].edge;
        if (opposite->isEdge3()) continue;
        SplitAtMiddle(*opposite, q);
        split = true;
    }
    if (split) return;

    auto at = [](int i) { return (i % 4 + 4) % 4; };
    Mesh& m = *mesh_;
    if (k == 2) {
        int a = s[0] && s[1] ? 0 : s[1] && s[2] ? 1 : s[2] && s[3] ? 2 : s[3] && s[0] ? 3 : -1;
        if (a >= 0) {
            // Two adjacent split sides: the side opposite the longer one is
            // split and the face comes back with three.
            Edge* ea = e_[a].edge;
            Edge* eb = e_[at(a + 1)].edge;
            Edge* target = eb->Size() <= ea->Size() ? e_[at(a + 2)].edge : e_[at(a + 3)].edge;
            SplitAtMiddle(*target, q);
            q.Verify();
            return;
        }
    }
    Refinement r(*this, q);
    if (k == 1) {
        Node* loop[5];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            if (s[i]) loop[n++] = M[i];
            loop[n++] = e_[i].End();
        }
        r.Child(new Pent(m, *loop[0], *loop[1], *loop[2], *loop[3], *loop[4]));
    } else if (k == 2) {
        int a = s[0] ? 0 : 1;
        r.Child(new Quad(m, *C[a], *M[a], *M[a + 2], *C[at(a + 3)]));
        r.Child(new Quad(m, *M[a], *C[a + 1], *C[a + 2], *M[a + 2]));
    } else if (k == 3) {
        int j = !s[0] ? 0 : !s[1] ? 1 : !s[2] ? 2 : 3;
        Node& m1 = *M[at(j + 1)];
        Node& m2 = *M[at(j + 2)];
        Node& m3 = *M[at(j + 3)];
        // The middle of the segment joining the two split sides next to
        // the unsplit one: the mean of the corners when the sides are split
        // at their midpoints, and on that segment whatever the split points,
        // as the five-node face needs.
        Node& n = r.NewNode(Mid(m1, m3));
        r.Child(new Pent(m, *C[j], *C[at(j + 1)], m1, n, m3));
        r.Child(new Quad(m, m1, *C[at(j + 2)], m2, n));
        r.Child(new Quad(m, m2, *C[at(j + 3)], m3, n));
    } else {
        Location mean = (*C[0]->point() + *C[1]->point() + *C[2]->point() + *C[3]->point()) * 0.25;
        Node& n = r.NewNode(mean);
        r.Child(new Quad(m, *M[3], *C[0], *M[0], n));
        r.Child(new Quad(m, *M[0], *C[1], *M[1], n));
        r.Child(new Quad(m, *M[1], *C[2], *M[2], n));
        r.Child(new Quad(m, *M[2], *C[3], *M[3], n));
    }
    r.Finish();
    q.Verify();
}

void Pent::Reduce(ElementQueue& q) {
    bool s[5];
    int k = 0;
    Node* P[5];
    Node* M[5];
    for (int i = 0; i < 5; ++i) {
        s[i] = e_[i].edge->isEdge3();
        k += s[i] ? 1 : 0;
        P[i] = e_[i].Start();
        M[i] = e_[i].edge->Middle();
    }
    if (k == 0) return;
    if (!Collinear(*P[0]->point(), *P[1]->point(), *P[2]->point())) VESK_panic("out of order pent");
    Mesh& m = *mesh_;

    if (!s[3]) {
        if (!(s[0] && s[1] && s[2] && s[4])) {
            // The side opposite the split side is split first.
            SplitAtMiddle(*e_[3].edge, q);
            q.Verify();
            return;
        }
        // On the segment M4-M2 (the mean of the four corners when every
        // split is at a midpoint), as the third child needs.
        Refinement r(*this, q);
        Node& n = r.NewNode(Mid(*M[4], *M[2]));
        r.Child(new Pent(m, *P[0], *M[0], *P[1], n, *M[4]));
        r.Child(new Pent(m, *P[1], *M[1], *P[2], *M[2], n));
        r.Child(new Pent(m, *M[4], n, *M[2], *P[3], *P[4]));
        r.Finish();
        q.Verify();
        return;
    }

    int code = (s[0] ? 8 : 0) | (s[1] ? 4 : 0) | (s[2] ? 2 : 0) | (s[4] ? 1 : 0);
    if (code == 0xD) {
        SplitAtMiddle(*e_[2].edge, q);
        q.Verify();
        return;
    }
    if (code == 0xE) {
        SplitAtMiddle(*e_[4].edge, q);
        q.Verify();
        return;
    }
    Node &p0 = *P[0], &p1 = *P[1], &p2 = *P[2], &p3 = *P[3], &p4 = *P[4];
    Node* m0 = M[0];
    Node* m1 = M[1];
    Node* m2 = M[2];
    Node& m3 = *M[3];
    Node* m4 = M[4];
    Refinement r(*this, q);
    bool withN = code == 0x6 || code == 0x7 || code == 0x9 || code == 0xB || code == 0xF;
    Node* n = withN ? &r.NewNode(Mid(p1, m3)) : nullptr;
    switch (code) {
    case 0x0:
        r.Child(new Quad(m, p0, p1, m3, p4));
        r.Child(new Quad(m, p1, p2, p3, m3));
        break;
    case 0x1:
        r.Child(new Quad(m, p1, p2, p3, m3));
        r.Child(new Pent(m, p0, p1, m3, p4, *m4));
        break;
    case 0x2:
        r.Child(new Quad(m, p0, p1, m3, p4));
        r.Child(new Pent(m, p1, p2, *m2, p3, m3));
        break;
    case 0x3:
        r.Child(new Pent(m, p0, p1, m3, p4, *m4));
        r.Child(new Pent(m, p1, p2, *m2, p3, m3));
        break;
    case 0x4:
        r.Child(new Quad(m, p0, p1, m3, p4));
        r.Child(new Pent(m, p1, *m1, p2, p3, m3));
        break;
    case 0x5:
        r.Child(new Pent(m, p0, p1, m3, p4, *m4));
        r.Child(new Pent(m, p1, *m1, p2, p3, m3));
        break;
    case 0x6:
        r.Child(new Pent(m, p1, *m1, p2, *m2, *n));
        r.Child(new Pent(m, p1, *n, m3, p4, p0));
        r.Child(new Quad(m, *m2, p3, m3, *n));
        break;
    case 0x7:
        r.Child(new Quad(m, p0, p1, *n, *m4));
        r.Child(new Quad(m, *m4, *n, m3, p4));
        r.Child(new Pent(m, p1, *m1, p2, *m2, *n));
        r.Child(new Quad(m, *n, *m2, p3, m3));
        break;
    case 0x8:
        r.Child(new Quad(m, p1, p2, p3, m3));
        r.Child(new Pent(m, p0, *m0, p1, m3, p4));
        break;
    case 0x9:
        r.Child(new Pent(m, p0, *m0, p1, *n, *m4));
        r.Child(new Pent(m, p1, p2, p3, m3, *n));
        r.Child(new Quad(m, *m4, *n, m3, p4));
        break;
    case 0xA:
        r.Child(new Pent(m, p0, *m0, p1, m3, p4));
        r.Child(new Pent(m, p1, p2, *m2, p3, m3));
        break;
    case 0xB:
        r.Child(new Pent(m, p0, *m0, p1, *n, *m4));
        r.Child(new Quad(m, *m4, *n, m3, p4));
        r.Child(new Quad(m, p1, p2, *m2, *n));
        r.Child(new Quad(m, *n, *m2, p3, m3));
        break;
    case 0xC:
        r.Child(new Pent(m, p0, *m0, p1, m3, p4));
        r.Child(new Pent(m, p1, *m1, p2, p3, m3));
        break;
    default:  // 0xF
        r.Child(new Pent(m, p0, *m0, p1, *n, *m4));
        r.Child(new Pent(m, p1, *m1, p2, *m2, *n));
        r.Child(new Quad(m, *m4, *n, m3, p4));
        r.Child(new Quad(m, *n, *m2, p3, m3));
        break;
    }
    r.Finish();
    q.Verify();
}

void Tri::Shadowed(Mesh&, LocationSeq&) const { VESK_panic("Face::Shadowed not complete in 3D"); }
void Quad::Shadowed(Mesh&, LocationSeq&) const { VESK_panic("Face::Shadowed not complete in 3D"); }
void Pent::Shadowed(Mesh&, LocationSeq&) const { VESK_panic("Face::Shadowed not complete in 3D"); }
