/*
 * Holds a five-node face as a loop of five oriented edges. The constructor checks the nodes, puts
 * them in PentLoop's order and lets Attach find or make each edge; Copy, CopyInto and Transfer
 * build through it. The node form of Replace runs Attach again on the changed loop, then drops the
 * old edges.
 */
#include "mesh/Pent.h"

#include <array>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/GeomLayout.h"
#include "mesh/GeomQuad.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// Everything is checked before the first edge is made, so that a refused
// face leaves the mesh as it was.
Pent::Pent(Mesh& m, Node& a, Node& b, Node& c, Node& d, Node& e) : Face(m, 2) {
    Node* given[5] = {&a, &b, &c, &d, &e};
    for (int i = 0; i < 5; ++i) Edge::CheckEnds(m, *given[i], *given[(i + 1) % 5]);
    // Two nodes of a five-loop are either neighbours or two steps apart, so 0-2, 1-3, 2-4, 3-0 and
    // 4-1 are all the pairs that are not neighbours.
    for (int i = 0; i < 5; ++i)
        if (given[i] == given[(i + 2) % 5]) throw TervanError("creating zero area face", {"TERVAN", "MESH"});
    Location pos[5];
    for (int i = 0; i < 5; ++i) pos[i] = *given[i]->point();
    // order[k] is the given index of loop node k: a counter-clockwise loop whose collinear triple
    // was given at 2, 3, 4 comes back as 2, 3, 4, 0, 1.
    std::array<int, 5> order = PentLoop(pos, m.server().dimension() == 2);
    Node* loop[5];
    Location corners[5];
    for (int k = 0; k < 5; ++k) loop[k] = given[order[k]];
    for (int k = 0; k < 5; ++k) corners[k] = *loop[(k + 1) % 5]->point();
    if (FanArea(corners, 5) == 0.0) throw TervanError("creating zero area face", {"TERVAN", "MESH"});
    for (int i = 0; i < 5; ++i) Attach(i, *loop[i], *loop[(i + 1) % 5]);
    Enter();
}

void Pent::Attach(int i, Node& a, Node& b) {
    Edge* e = a.EdgeMatch(b);
    if (e == nullptr) e = new Edge(*mesh_, a, b);
    e_[i] = OEdge(e, e->head() == &a ? 1 : 0);
    e->FaceAppend(*this);
}

// Called here and not in the base destructor, because by then e_ is gone and LoopData no longer
// reaches this class.
Pent::~Pent() { ReleaseLoop(); }

// A five-node face carries no geometry of its own; its shape is the
// quadrilateral without the middle node, built for the one question.
double Pent::Contains(const Location& p) const {
    Location q[4] = {*LoopNode(0)->point(), *LoopNode(2)->point(), *LoopNode(3)->point(), *LoopNode(4)->point()};
    if (mesh_->dim() <= 2 && mesh_->kind() != Mesh::kInterface) return GeomInfoQuad(q, false, false).Contains(p);
    return GeomInfoQuadBound(q).Contains(p);
}

int Pent::InCircum(const Location&) const { VESK_panic("Pent::InCircum called"); }

void Pent::Glue(const Element&) { VESK_panic("Pent::Glue can't glue something to a pent and have it be a pent!"); }

Element* Pent::Transfer(Mesh& m) {
    Node* n[5];
    // Edge 0 ends at P1, so the nodes run P1, P2, P3, P4, P0; the constructor takes any start and
    // rotates them back.
    for (int i = 0; i < 5; ++i) {
        Node& c = *e_[i].End();
        n[i] = &c.CounterpartIn(m, false);
        n[i]->CopyData(c);
    }
    Pent* f = new Pent(m, *n[0], *n[1], *n[2], *n[3], *n[4]);
    f->CopyData(*this);
    mesh_->FaceDelete(*this);
    return f;
}

Element* Pent::Copy() const {
    Pent* f = new Pent(*mesh_, *e_[0].End(), *e_[1].End(), *e_[2].End(), *e_[3].End(), *e_[4].End());
    f->CopyData(*this);
    return f;
}

Element* Pent::CopyInto(Mesh& m) const {
    Node* n[5];
    for (int i = 0; i < 5; ++i) n[i] = &e_[i].End()->CounterpartIn(m, true);
    Pent* f = new Pent(m, *n[0], *n[1], *n[2], *n[3], *n[4]);
    f->CopyData(*this);
    return f;
}

Face* Pent::Shorten(const Node& n) {
    // Five slots, since a node outside the loop leaves all five in the array before the count is
    // checked. Taking out P1 gives P2, P3, P4, P0.
    Node* rest[5];
    int k = 0;
    for (int i = 0; i < 5; ++i)
        if (e_[i].End() != &n) rest[k++] = e_[i].End();
    if (k != 4) VESK_panic("Pent::Shorten - node is not a corner");
    Quad* q = new Quad(*mesh_, *rest[0], *rest[1], *rest[2], *rest[3]);
    mesh_->FaceDelete(*this);
    return q;
}

Face* Pent::Shorten(const Node&, const Node&) {
    mesh_->FaceDelete(*this);
    return nullptr;
}

void Pent::Replace(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("Pent::Replace creating an face mesh mismatch");
    if (&n == &old) VESK_panic("Pent::Replace same node in replace");
    if (Contains(n)) VESK_panic("Pent::Replace creating flat element");
    int d = 0;
    while (d < 5 && e_[d].End() != &old) ++d;
    if (d == 5) VESK_panic("Pent::Replace replacing a node not present");
    Node* loop[5] = {&n};
    for (int k = 1; k < 5; ++k) loop[k] = e_[(d + k) % 5].End();
    // Attach overwrites e_, so the old edges are saved first. They are dropped only after the new
    // loop is attached, because the three edges that do not touch the old node belong to both
    // loops.
    OEdge old5[5] = {e_[0], e_[1], e_[2], e_[3], e_[4]};
    for (int i = 0; i < 5; ++i) Attach(i, *loop[i], *loop[(i + 1) % 5]);
    for (const OEdge& o : old5) DropEdge(*o.edge);
}

void Pent::Replace(Edge& old, Edge& n) {
    if (n.mesh() != mesh_) VESK_panic("creating an face mesh mismatch");
    int i = LoopIndexOf(old);
    if (i < 0) VESK_panic("Pent::Replace couldn't find edge to be replaced");
    // Read before the slot is overwritten; the new edge may run the other way, so its flag is
    // worked out afresh from this node.
    Node* start = e_[i].Start();
    e_[i] = OEdge(&n, n.head() == start ? 1 : 0);
    n.FaceAppend(*this);
    DropEdge(old);
}

Location Pent::ccenter() const { VESK_panic("Pent::ccenter called"); }
