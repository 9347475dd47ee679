// Splitting a mesh into its connected pieces and merging two meshes: how
// the repair pass and the topography steps change which region a piece of
// mesh belongs to.
#include <cmath>
#include <vector>

#include "mesh/NodeMeasure.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshKinds.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/PointIndex.h"
#include "shell/Output.h"
#include "shell/Shell.h"

// The piece mark of Split: one flag per node, edge, face and volume of the
// mesh, indexed by the element's place in its (compacted) list.
class Mesh::PieceMark {
public:
    explicit PieceMark(Mesh& m) {
        flags_[Element::kNode].assign(m.Nodes().count(), 0);
        flags_[Element::kEdge].assign(m.Edges().count(), 0);
        flags_[Element::kFace].assign(m.Faces().count(), 0);
        flags_[Element::kVolume].assign(m.Volumes().count(), 0);
    }
    bool Has(const Element& e) const { return flags_[e.Type()][e.ListIndex()] != 0; }
    void Set(const Element& e) { flags_[e.Type()][e.ListIndex()] = 1; }

private:
    std::vector<char> flags_[4];
};

namespace {

// An empty mesh of m's kind, region and dimension in m's structure.
Mesh& MakeLike(const Mesh& m) {
    Mesh* made = nullptr;
    switch (m.kind()) {
    case Mesh::kBulk: made = new Mesh(m.server(), *m.region()); break;
    case Mesh::kInterface: made = new InterfaceMesh(m.server(), *m.region(), nullptr, nullptr); break;
    default: VESK_panic("Mesh::Split of a mesh of kind " + std::to_string(m.kind()));
    }
    made->SetDim(m.dim());
    made->quad = m.quad;
    return *made;
}

// The bottom flag as the repair pass sets it: whether the mesh reaches the
// largest x of the structure's bulk meshes.
void SetBottomFlag(Mesh& m) {
    MeshHost& host = m.server();
    if (m.dim() != host.dimension() || m.Nodes().count() == 0) return;
    Location lo, hi, a, b;
    host.BoundingBox(lo, hi);
    m.BoundingBox(a, b);
    m.atBottom = std::fabs(b.x - hi.x) < Location::epsilon ? 1 : 0;
}

// Whether p lies in the box [lo, hi] widened by the tolerance.
bool InBox(const Location& p, const Location& lo, const Location& hi) {
    double e = Location::epsilon;
    return p.x >= lo.x - e && p.x <= hi.x + e && p.y >= lo.y - e && p.y <= hi.y + e && p.z >= lo.z - e &&
           p.z <= hi.z + e;
}

}  // namespace

void Mesh::Mark(ElementQueue& q, Element& e, PieceMark& mark) {
    if (e.HasMark(Element::kShell) || mark.Has(e)) return;
    mark.Set(e);
    int type = e.Type();
    if (type > Element::kNode) {
        NodeSeq nodes;
        e.nodes(nodes);
        for (Node* n : nodes) mark.Set(*n);
    }
    if (type > Element::kEdge) {
        OEdgeSeq edges(6);
        e.edges(edges);
        for (const OEdge& o : edges) mark.Set(*o.edge);
    }
    if (type > Element::kFace) {
        FaceSeq faces;
        e.faces(faces);
        for (Face* f : faces) mark.Set(*f);
    }
    ElementSeq low, cells;
    e.lower(low);
    for (Element* l : low) {
        l->elements(cells);
        for (Element* c : cells)
            if (!c->HasMark(Element::kShell) && !mark.Has(*c)) q.Add(*c);
    }
}

Mesh* Mesh::Split() {
    RemoveBoundary();
    if (ElementCount() == 0) return nullptr;

    PieceMark mark(*this);
    ElementQueue q(24);
    ElementIter it = elements();
    ++it;
    q.Add(*it.current());
    try {
        while (!q.Empty()) {
            Element* e = q.Head();
            q.Delete();
            if (e != nullptr) Mark(q, *e, mark);
        }
    } catch (...) {
        q.Clear();
        throw;
    }

    std::vector<Element*> rest;
    it = elements();
    while (++it)
        if (!mark.Has(*it.current())) rest.push_back(it.current());
    if (rest.empty()) return nullptr;

    Mesh& piece = MakeLike(*this);
    for (Element* e : rest) e->Transfer(piece);
    piece.BuildBoundary();
    // The piece is held in place by the bottom as much as by a neighbour.
    SetBottomFlag(piece);
    if (piece.MeshAttached()) return &piece;
    Mesh* gas = server_->gasMesh();
    if (gas == nullptr) {
        out::Write("A detached piece of " + region_->pdbName() +
                   " stays a region of its own: the structure has no gas region to take it\n");
        return &piece;
    }
    piece.ChangeMater(*gas->region());
    gas->Glue(piece);
    return nullptr;
}

Mesh* Mesh::SplitOff(const std::vector<Element*>& cells) {
    if (cells.empty()) return nullptr;
    RemoveBoundary();
    Mesh& piece = MakeLike(*this);
    for (Element* e : cells) e->Transfer(piece);
    piece.BuildBoundary();
    SetBottomFlag(piece);
    BuildBoundary();
    return &piece;
}

void Mesh::Glue(Mesh& other) {
    if (&other == this) VESK_panic("Mesh::Glue of a mesh with itself");
    RemoveBoundary();
    other.RemoveBoundary();

    // Nodes of both meshes on one place: the same point, or (looked up in
    // the part of this mesh that can reach the other) points closer than
    // the tolerance, which become one.
    Location myLo, myHi, otherLo, otherHi;
    BoundingBox(myLo, myHi);
    other.BoundingBox(otherLo, otherHi);
    bool mineEmpty = Nodes().count() == 0;
    PointIndex near;
    bool indexed = false;
    for (Node* o : other.Nodes()) {
        Coordinate* c = o->point();
        Node* n = c->NodeofRegion(*this);
        if (n == nullptr && !mineEmpty && InBox(*c, myLo, myHi)) {
            if (!indexed) {
                for (Node* m : Nodes())
                    if (InBox(*m->point(), otherLo, otherHi)) near.Add(*m->point());
                indexed = true;
            }
            if (Coordinate* d = near.Find(*c)) {
                n = d->NodeofRegion(*this);
                d->AddNode(*o);
                if (c->nodes().count() == 0) server_->CoordDelete(*c);
            }
        }
        if (n != nullptr) server_->DataAverage(*n, *o, NodeMeasure(*n), NodeMeasure(*o));
    }

    std::vector<Element*> cells;
    ElementIter it = other.elements();
    while (++it) cells.push_back(it.current());
    for (Element* e : cells) e->Transfer(*this);
    ReBuildBoundary();
    server_->MeshDelete(other);
}
