/*
 * Builds an eight-corner volume on shared quadrilateral faces and takes it apart again. Both
 * constructors go through Build, which sorts the nodes into the corner layout, runs the checks and
 * then finds or makes the faces with AttachFace. nodes_ and faces_ belong together: faces_[i]
 * stands on the four corners kBrickFace[i] picks from nodes_, so changing a corner means renewing
 * the faces that use it.
 */
#include "mesh/Brick.h"

#include <array>
#include <cmath>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/GeomLayout.h"
#include "mesh/GeomVolume.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// The search starts from the edge a-b, so a and b must be neighbours on the face; a diagonal pair
// would miss the quadrilateral even if it exists.
Face* FindQuad(const Node& a, const Node& b, const Node& c, const Node& d) {
    Edge* e = a.EdgeMatch(b);
    if (e == nullptr) return nullptr;
    for (Face* f : e->faceList())
        if (f->Contains(c) && f->Contains(d)) return f;
    return nullptr;
}

Brick::Brick(Mesh& m, Node& n0, Node& n1, Node& n2, Node& n3, Node& n4, Node& n5, Node& n6, Node& n7)
    : Volume(m) {
    Node* given[8] = {&n0, &n1, &n2, &n3, &n4, &n5, &n6, &n7};
    Build(given);
}

Brick::Brick(Mesh& m, Node* const* n) : Volume(m) { Build(n); }

// The ordering and every face that has to be made are checked before the
// first face is made, so that a refused brick leaves the mesh as it was.
void Brick::Build(Node* const* given) {
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) Edge::CheckEnds(*mesh_, *given[i], *given[j]);
    Location pos[8];
    for (int i = 0; i < 8; ++i) pos[i] = *given[i]->point();
    // order[k] is the index in given of the node that belongs at corner k: with order[0] = 4, the
    // fifth node given becomes nodes_[0].
    std::array<int, 8> order = BrickOrder(pos);
    for (int k = 0; k < 8; ++k) nodes_[k] = given[order[k]];
    for (const auto& f : kBrickFace) {
        Node &a = *nodes_[f[0]], &b = *nodes_[f[1]], &c = *nodes_[f[2]], &d = *nodes_[f[3]];
        if (FindQuad(a, b, c, d) == nullptr) Quad::Check(*mesh_, a, b, c, d);
    }
    // Null marks a face not attached yet. ~Brick does not run when a constructor throws, so the
    // catch block has to give up the faces taken so far.
    for (Face*& f : faces_) f = nullptr;
    try {
        for (int i = 0; i < 6; ++i) AttachFace(i);
        Enter();
    } catch (...) {
        AbandonFaces(faces_, 6);
        throw;
    }
}

// Overwrites faces_[i] without releasing what was there, so a caller replacing a face must keep
// the old pointer and drop it itself.
void Brick::AttachFace(int i) {
    const int* c = kBrickFace[i];
    Node &a = *nodes_[c[0]], &b = *nodes_[c[1]], &cc = *nodes_[c[2]], &d = *nodes_[c[3]];
    Face* f = FindQuad(a, b, cc, d);
    if (f == nullptr) f = new Quad(*mesh_, a, b, cc, d);
    faces_[i] = f;
    f->VolAppend(*this);
}

Brick::~Brick() {
    for (Face* f : faces_) DropFace(*f);
}

bool Brick::Contains(const Node& n) const {
    for (Node* x : nodes_)
        if (x == &n) return true;
    return false;
}

bool Brick::Contains(const Edge& e) const {
    for (Face* f : faces_)
        if (f->Contains(e)) return true;
    return false;
}

bool Brick::Contains(const Face& f) const {
    for (Face* x : faces_)
        if (x == &f) return true;
    return false;
}

double Brick::Contains(const Location& p) const {
    return static_cast<const GeomInfoBrick*>(GeomData())->Contains(p);
}

NodeIter Brick::nodes() const {
    NodeSeq s(8);
    nodes(s);
    return NodeIterSeq(s);
}

FaceIter Brick::faces() const {
    FaceSeq s(6);
    faces(s);
    return FaceIterSeq(s);
}

void Brick::nodes(NodeSeq& out) const {
    out.clear();
    for (Node* n : nodes_) out.append(n);
}

void Brick::faces(FaceSeq& out) const {
    out.clear();
    for (Face* f : faces_) out.append(f);
}

// Faces r = -1, r = +1, s = +1 and s = -1 hold all twelve edges.
void Brick::edges(OEdgeSeq& out) const {
    out.clear();
    for (int i = 0; i < 4; ++i) {
        const OEdge* l = faces_[i]->LoopData();
        for (int k = 0; k < faces_[i]->LoopCount(); ++k) {
            // Four loops of four edges give 16 entries; the four edges where an r face meets an s
            // face come up twice, and the mark skips the repeat. The marks are cleared below, or
            // the next collection would miss these edges.
            if (l[k].edge->HasMark(kCollected)) continue;
            l[k].edge->SetMark(kCollected);
            out.append(l[k]);
        }
    }
    for (const OEdge& o : out) o.edge->ClearMark(kCollected);
}

double Brick::Size() const {
    // The first row is the inner tetrahedron, each other row cuts off one corner. A unit cube
    // gives 1/3 + 4 * 1/6 = 1. fabs makes the orientation of a row irrelevant.
    static const int tets[5][4] = {{0, 3, 4, 7}, {1, 0, 3, 7}, {2, 0, 3, 4}, {5, 3, 4, 7}, {6, 0, 4, 7}};
    double v = 0.0;
    for (const auto& t : tets)
        v += std::fabs(SignVolTet(*nodes_[t[0]], *nodes_[t[1]], *nodes_[t[2]], *nodes_[t[3]])) / 6.0;
    return v;
}

int Brick::InCircum(const Location&) const { VESK_panic("Brick::InCircum called"); }

Location Brick::position() const {
    Location sum;
    for (Node* n : nodes_) sum += *n->point();
    return sum * 0.125;
}

void Brick::Glue(const Element&) { VESK_panic("Tet::Glue can't glue a tet to another tet and get back a tet!"); }

Element* Brick::Transfer(Mesh& m) {
    Element* b = CopyInto(m);
    mesh_->VolumeDelete(*this);
    return b;
}

Element* Brick::CopyInto(Mesh& m) const {
    Node* n[8];
    for (int i = 0; i < 8; ++i) n[i] = static_cast<Node*>(nodes_[i]->CopyInto(m));
    Brick* b = new Brick(m, n);
    b->CopyData(*this);
    return b;
}

Element* Brick::Copy() const {
    // Same mesh and same nodes, so FindQuad meets the existing faces and the copy shares all six
    // with this brick.
    Brick* b = new Brick(*mesh_, nodes_);
    b->CopyData(*this);
    return b;
}

// Only the faces through the replaced corner change. Each new face is
// attached before the old one is let go, so that no corner loses its last
// edge (and with it its life) in between.
void Brick::ReplaceNode(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("creating a face mesh mismatch");
    if (&n == &old) VESK_panic("same node in Volume::Replace");
    int k = -1;
    for (int i = 0; i < 8; ++i)
        if (nodes_[i] == &old) k = i;
    if (k < 0) VESK_panic("Brick::ReplaceNode - can't find node to replace");
    auto touches = [k](int face) {
        for (int c : kBrickFace[face])
            if (c == k) return true;
        return false;
    };
    // A corner lies on three of the six faces. Their replacements are checked while nodes_ still
    // holds the old corner, so a refusal leaves the brick unchanged.
    for (int i = 0; i < 6; ++i) {
        if (!touches(i)) continue;
        Node* c[4];
        for (int j = 0; j < 4; ++j) c[j] = kBrickFace[i][j] == k ? &n : nodes_[kBrickFace[i][j]];
        if (FindQuad(*c[0], *c[1], *c[2], *c[3]) == nullptr) Quad::Check(*mesh_, *c[0], *c[1], *c[2], *c[3]);
    }
    // AttachFace reads its corners from nodes_, so the new node must be in place before the faces
    // are rebuilt.
    nodes_[k] = &n;
    ForgetGeom();
    for (int i = 0; i < 6; ++i) {
        if (!touches(i)) continue;
        Face* was = faces_[i];
        AttachFace(i);
        DropFace(*was);
    }
}
