#include "mesh/Quad.h"

#include <sstream>

#include "mesh/CellShapeError.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/GeomLayout.h"
#include "mesh/GeomQuad.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

std::string RegionName(const Mesh& m) { return m.region() != nullptr ? m.region()->pdbName() : std::string(); }

[[noreturn]] void ZeroArea(const Mesh& m, const Node& at) {
    throw CellShapeError("creating zero area face", CellShapeError::kFlat, RegionName(m), *at.point());
}

}  // namespace

bool Quad::Check(const Mesh& m, const Node& a, const Node& b, const Node& c, const Node& d) {
    Edge::CheckEnds(m, a, b);
    Edge::CheckEnds(m, b, c);
    Edge::CheckEnds(m, c, d);
    Edge::CheckEnds(m, d, a);
    if (&a == &c || &b == &d) ZeroArea(m, a);
    bool reverse = false;
    if (m.server().dimension() == 2) {
        int sense = QuadLoopSense(*a.point(), *b.point(), *c.point());
        if (sense == 0) {
            std::ostringstream text;
            text << "a flat quadrilateral (non-positive jacobian): its corners " << *a.point() << ", " << *b.point()
                 << ", " << *c.point() << " lie on one line";
            throw CellShapeError(text.str(), CellShapeError::kFlat, RegionName(m), *b.point());
        }
        reverse = sense < 0;
    }
    // The area as Size() computes it: the corners are the end nodes of the
    // loop a -> b -> c -> d (reversing the loop does not change the fan's
    // unsigned area being zero).
    Location corners[4] = {*b.point(), *c.point(), *d.point(), *a.point()};
    if (FanArea(corners, 4) == 0.0) ZeroArea(m, a);
    // The turn at every corner, not only at b: a crossing loop passes the
    // test above and then breaks point location and the geometry.
    if (QuadCrossesItself(corners, m.server().dimension() == 2)) {
        std::ostringstream text;
        text << "a self-crossing (bow-tie) quadrilateral: its corners " << *a.point() << ", " << *b.point() << ", "
             << *c.point() << ", " << *d.point() << " turn two each way";
        throw CellShapeError(text.str(), CellShapeError::kCrossing, RegionName(m), *a.point());
    }
    return reverse;
}

// Everything is checked before the first edge is made, so that a refused
// quadrilateral leaves the mesh as it was.
Quad::Quad(Mesh& m, Node& a, Node& b, Node& c, Node& d) : Face(m, 2) {
    Node* loop[4] = {&a, &b, &c, &d};
    if (Check(m, a, b, c, d)) {
        loop[0] = &d;
        loop[1] = &c;
        loop[2] = &b;
        loop[3] = &a;
    }
    try {
        for (int i = 0; i < 4; ++i) Attach(i, *loop[i], *loop[(i + 1) % 4]);
        Enter();
    } catch (...) {
        AbandonLoop(e_, 4);
        throw;
    }
}

void Quad::Attach(int i, Node& a, Node& b) {
    Edge* e = a.EdgeMatch(b);
    if (e == nullptr) e = new Edge(*mesh_, a, b);
    e_[i] = OEdge(e, e->head() == &a ? 1 : 0);
    e->FaceAppend(*this);
}

Quad::~Quad() { ReleaseLoop(); }

double Quad::Contains(const Location& p) const {
    return static_cast<const GeomInfoQuad*>(GeomData())->Contains(p);
}

int Quad::InCircum(const Location&) const { VESK_panic("Quad:InCircum called"); }

void Quad::Glue(const Element&) { VESK_panic("Quad::Glue can't glue something to a quad and have it be a quad!"); }

Element* Quad::Transfer(Mesh& m) {
    Node* n[4];
    for (int i = 0; i < 4; ++i) {
        n[i] = &Corner(i)->CounterpartIn(m, false);
        n[i]->CopyData(*Corner(i));
    }
    Quad* q = new Quad(m, *n[0], *n[1], *n[2], *n[3]);
    q->CopyData(*this);
    mesh_->FaceDelete(*this);
    return q;
}

Element* Quad::Copy() const {
    Quad* q = new Quad(*mesh_, *Corner(0), *Corner(1), *Corner(2), *Corner(3));
    q->CopyData(*this);
    return q;
}

Element* Quad::CopyInto(Mesh& m) const {
    Node& a = Corner(0)->CounterpartIn(m, true);
    Node& b = Corner(1)->CounterpartIn(m, true);
    Node& c = Corner(2)->CounterpartIn(m, true);
    Node& d = Corner(3)->CounterpartIn(m, true);
    Quad* q = new Quad(m, a, b, c, d);
    q->CopyData(*this);
    return q;
}

Face* Quad::Shorten(const Node& n) {
    Node* rest[4];
    int k = 0;
    for (int i = 0; i < 4; ++i)
        if (Corner(i) != &n) rest[k++] = Corner(i);
    if (k != 3) VESK_panic("Quad::Shorten - insufficient nodes");
    Tri* t = new Tri(*mesh_, *rest[0], *rest[1], *rest[2]);
    mesh_->FaceDelete(*this);
    return t;
}

Face* Quad::Shorten(const Node&, const Node&) {
    mesh_->FaceDelete(*this);
    return nullptr;
}

// The new loop is attached before the old edges are let go: an edge kept by
// both loops, and the nodes of the edges that go, must not be deleted in
// between.
void Quad::Replace(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("Quad::Replace creating an face mesh mismatch");
    if (&n == &old) VESK_panic("Quad::Replace same node in replace");
    if (Contains(n)) VESK_panic("Quad::Replace creating flat element");
    int d = 0;
    while (d < 4 && Corner(d) != &old) ++d;
    if (d == 4) VESK_panic("Quad::Replace replacing a node not present");
    Node* loop[4] = {&n, Corner((d + 1) % 4), Corner((d + 2) % 4), Corner((d + 3) % 4)};
    ForgetGeom();
    OEdge old4[4] = {e_[0], e_[1], e_[2], e_[3]};
    for (int i = 0; i < 4; ++i) Attach(i, *loop[i], *loop[(i + 1) % 4]);
    for (const OEdge& o : old4) DropEdge(*o.edge);
}

void Quad::Replace(Edge& old, Edge& n) {
    if (n.mesh() != mesh_) VESK_panic("creating an face mesh mismatch");
    int i = LoopIndexOf(old);
    if (i < 0) VESK_panic("Quad::Replace couldn't find edge to be replaced");
    Node* start = e_[i].Start();
    e_[i] = OEdge(&n, n.head() == start ? 1 : 0);
    n.FaceAppend(*this);
    DropEdge(old);
    ForgetGeom();
}

Location Quad::ccenter() const { return position(); }
