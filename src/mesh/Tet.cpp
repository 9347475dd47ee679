/*
 * Builds, copies, edits and measures tetrahedra on top of one signed volume, whose sign fixes the
 * node order and whose size gives volume and point tests. Faces are looked up through the edges of
 * the mesh before new ones are made, so neighbours end up holding the same face object. Each
 * tetrahedron registers with its faces when it takes them and drops them when it is destroyed or a
 * corner is replaced. Copies go through the constructor and so repeat its orientation test and
 * face search.
 */
#include "mesh/Tet.h"

#include <cmath>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

double SignVol(const Location& a, const Location& b, const Location& c, const Location& d) {
    return (b - a).Dot((c - a).Cross(d - a));
}

}  // namespace

double SignVolTet(const Node& a, const Node& b, const Node& c, const Node& d) {
    return SignVol(*a.point(), *b.point(), *c.point(), *d.point());
}

// Looks only at the faces on the edge a-b, so without that edge the answer is null. Each loop node
// is the end of one loop edge, so testing the ends covers all corners.
Face* FindTri(const Node& a, const Node& b, const Node& c) {
    Edge* e = a.EdgeMatch(b);
    if (e == nullptr) return nullptr;
    for (Face* f : e->faceList()) {
        const OEdge* l = f->LoopData();
        for (int i = 0; i < f->LoopCount(); ++i)
            if (l[i].End() == &c) return f;
    }
    return nullptr;
}

int ccsphere(const Location& a, const Location& b, const Location& c, const Location& d, const Location& p, double t) {
    Location u = b - a, v = c - a, w = d - a;
    double det = u.Dot(v.Cross(w));
    double e = Location::epsilon;
    if (std::fabs(det) < e * e * e) return 2;
    // The centre relative to a, so its squared length is the squared radius. For corners at the
    // origin and the three unit points det is 1, o is (0.5, 0.5, 0.5) and r2 is 0.75; p = (1, 1,
    // 1) then gives val 0 and the result 0. Swapping two corners flips both numerator and det, so
    // orientation does not matter.
    Location o = (v.Cross(w) * u.Dot(u) + w.Cross(u) * v.Dot(v) + u.Cross(v) * w.Dot(w)) / (2.0 * det);
    double r2 = o.Dot(o);
    Location q = p - a - o;
    double val = q.Dot(q) - r2;
    if (val < -t * r2) return 1;
    if (val > t * r2) return -1;
    return 0;
}

// The orientation is settled before the first face is made, so that a
// refused tetrahedron leaves the mesh as it was.
Tet::Tet(Mesh& m, Node& a, Node& b, Node& c, Node& d) : Volume(m) {
    nodes_[0] = &a;
    nodes_[1] = &b;
    if (SignVolTet(a, b, c, d) > 0.0) {
        nodes_[2] = &c;
        nodes_[3] = &d;
    } else if (SignVolTet(a, b, d, c) > 0.0) {
        nodes_[2] = &d;
        nodes_[3] = &c;
    } else {
        throw TervanError("bad tet", {"TERVAN", "MESH"});
    }
    // The destructor does not run when the constructor throws, so the handler has to release the
    // faces. Null marks those not yet attached.
    for (Face*& f : faces_) f = nullptr;
    try {
        for (int i = 0; i < 4; ++i) AttachFace(i);
        Enter();
    } catch (...) {
        AbandonFaces(faces_, 4);
        throw;
    }
}

void Tet::AttachFace(int i) {
    Node* n[3];
    int k = 0;
    for (int j = 0; j < 4; ++j)
        if (j != i) n[k++] = nodes_[j];
    Face* f = FindTri(*n[0], *n[1], *n[2]);
    if (f == nullptr) f = new Tri(*mesh_, *n[0], *n[1], *n[2]);
    // Stored before VolAppend, so that the constructor's cleanup sees the face if that call
    // throws.
    faces_[i] = f;
    f->VolAppend(*this);
}

Tet::~Tet() {
    for (Face* f : faces_) DropFace(*f);
}

bool Tet::Contains(const Node& n) const {
    for (Node* x : nodes_)
        if (x == &n) return true;
    return false;
}

bool Tet::Contains(const Edge& e) const {
    for (Face* f : faces_)
        if (f->Contains(e)) return true;
    return false;
}

bool Tet::Contains(const Face& f) const {
    for (Face* x : faces_)
        if (x == &f) return true;
    return false;
}

// The result is 0 inside, up to rounding, and grows outside. For the origin and the three unit
// points, p = (1, 1, 1) gives a sum of 2 + 1 + 1 + 1 = 5, and |5/6 - 1/6| / (1/6) = 4.
double Tet::Contains(const Location& p) const {
    const Location* q[4];
    for (int i = 0; i < 4; ++i) q[i] = &nodes_[i]->point()->loc();
    double v = Size();
    double sum = std::fabs(SignVol(p, *q[1], *q[2], *q[3])) + std::fabs(SignVol(*q[0], p, *q[2], *q[3])) +
                 std::fabs(SignVol(*q[0], *q[1], p, *q[3])) + std::fabs(SignVol(*q[0], *q[1], *q[2], p));
    return std::fabs(sum / 6.0 - v) / v;
}

NodeIter Tet::nodes() const {
    NodeSeq s(4);
    nodes(s);
    return NodeIterSeq(s);
}

FaceIter Tet::faces() const {
    FaceSeq s(4);
    faces(s);
    return FaceIterSeq(s);
}

void Tet::nodes(NodeSeq& out) const {
    out.clear();
    for (Node* n : nodes_) out.append(n);
}

void Tet::faces(FaceSeq& out) const {
    out.clear();
    for (Face* f : faces_) out.append(f);
}

void Tet::edges(OEdgeSeq& out) const { Volume::edges(out); }

double Tet::Size() const { return std::fabs(SignVolTet(*nodes_[0], *nodes_[1], *nodes_[2], *nodes_[3])) / 6.0; }

int Tet::InCircum(const Location& p) const {
    int r = ccsphere(*nodes_[0]->point(), *nodes_[1]->point(), *nodes_[2]->point(), *nodes_[3]->point(), p, 1e-6);
    if (r == 2) throw TervanError("flat tet", {"TERVAN", "MESH"});
    return r;
}

Location Tet::position() const {
    Location sum;
    for (Node* n : nodes_) sum += *n->point();
    return sum * 0.25;
}

void Tet::Glue(const Element&) { VESK_panic("Tet::Glue can't glue a tet to another tet and get back a tet!"); }

Element* Tet::Transfer(Mesh& m) {
    Element* t = CopyInto(m);
    // Comes after the copy, which still reads this tetrahedron's nodes and data.
    mesh_->VolumeDelete(*this);
    return t;
}

Element* Tet::CopyInto(Mesh& m) const {
    Node* n[4];
    for (int i = 0; i < 4; ++i) n[i] = static_cast<Node*>(nodes_[i]->CopyInto(m));
    Tet* t = new Tet(m, *n[0], *n[1], *n[2], *n[3]);
    t->CopyData(*this);
    return t;
}

Element* Tet::Copy() const {
    Tet* t = new Tet(*mesh_, *nodes_[0], *nodes_[1], *nodes_[2], *nodes_[3]);
    t->CopyData(*this);
    return t;
}

void Tet::ReplaceNode(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("creating a face mesh mismatch");
    if (&n == &old) VESK_panic("same node in Volume::Replace");
    int k = -1;
    for (int i = 0; i < 4; ++i)
        if (nodes_[i] == &old) k = i;
    if (k < 0) VESK_panic("Tet::ReplaceNode - can't find node to replace");
    nodes_[k] = &n;
    ForgetGeom();
    // Face k lies opposite the replaced corner and does not hold it, so it stays. For k = 1 the
    // faces 2, 3 and 0 are rebuilt, face 2 from nodes 3, 0 and 1. The new node is already in
    // nodes_, so the search uses it.
    for (int s = 1; s <= 3; ++s) {
        int u = (k + s) % 4;
        DropFace(*faces_[u]);
        Node& a = *nodes_[(u + 1) % 4];
        Node& b = *nodes_[(u + 2) % 4];
        Node& c = *nodes_[(u + 3) % 4];
        Face* f = FindTri(a, b, c);
        if (f == nullptr) f = new Tri(*mesh_, a, b, c);
        faces_[u] = f;
        f->VolAppend(*this);
    }
}
