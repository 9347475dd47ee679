/*
 * Keeps an edge consistent with its surroundings: construction enters it in both end nodes' edge
 * lists, the mesh's data slots and one of two mesh lists, and destruction gives back the slot and
 * leaves the nodes. Adjacency queries go down to the two nodes or up through the attached faces to
 * volumes. Coincident edges of other meshes are found through the Coordinate objects that the end
 * nodes share. Edits that move an end join the new node before leaving the old one, and mark the
 * geometry dirty.
 */
#include "mesh/Edge.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/GeomNormal.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

// Compares node identity, not position. The constructors that take nodes call it before Register,
// so a refusal leaves no list entry or slot behind.
void Edge::CheckEnds(const Mesh& m, const Node& h, const Node& t) {
    if (&h != &t) return;
    std::ostringstream os;
    os << " mater " << (m.region() != nullptr ? m.region()->pdbName() : std::string()) << "\n";
    os << " hloc " << h << " tloc " << t << "\n";
    out::Write(os.str());
    throw TervanError("Creating Edge with same end", {"TERVAN", "MESH"});
}

Edge::Edge(Mesh& m, Node& h, Node& t) : Element(m) {
    CheckEnds(m, h, t);
    Register(m, h, t);
}

Edge::Edge(Mesh& m, Node& h, Node& t, ShellTag) : Element(m) {
    CheckEnds(m, h, t);
    // Must precede Register, which reads kShell to pick the shell list instead of the edge list.
    SetMark(kShell | kOnBoundary);
    Register(m, h, t);
}

Edge::Edge(const Edge& src) : Element(src) {
    Register(*src.mesh_, *src.head_, *src.tail_);
    CopyData(src);
}

Edge::Edge(Mesh& m, const Edge& src) : Element(m) {
    Node& h = src.head_->CounterpartIn(m);
    Node& t = src.tail_->CounterpartIn(m);
    Register(m, h, t);
    CopyData(src);
}

void Edge::Register(Mesh& m, Node& h, Node& t) {
    // Each step that may run out of memory is undone when a later one
    // does; once the edge is listed nothing can fail.
    head_ = &h;
    tail_ = &t;
    h.EdgeAppend(*this);
    try {
        t.EdgeAppend(*this);
        try {
            m.DataAllocate(*this);
            try {
                if (HasMark(kShell)) m.shell_.append(this);
                else m.edgeList_.append(this);
            } catch (...) {
                // The undo is explicit because C++ does not run ~Edge when the constructor throws.
                // The handlers unwind outward: slot, tail's list, head's list.
                m.DataDestroy(*this);
                throw;
            }
        } catch (...) {
            t.EdgeSubtract(*this);
            throw;
        }
    } catch (...) {
        h.EdgeSubtract(*this);
        throw;
    }
}

void Edge::LeaveNode(Node*& end) {
    if (end == nullptr) return;
    Node* n = end;
    end = nullptr;
    n->EdgeSubtract(*this);
    // The middle node of a split edge has no edges until the split is
    // reduced; it stays while it is one.
    if (n->edgeCount_ == 0 && n->midCount() == 0 && mesh_->dim() >= 1) mesh_->NodeDelete(*n);
}

Edge::~Edge() {
    mesh_->DataDestroy(*this);
    LeaveNode(head_);
    LeaveNode(tail_);
    // Faces must detach before this point; one still attached would be left pointing at a
    // destroyed edge.
    if (faceCount_ != 0) VESK_panic("Edge::~Edge deleting an edge that is still in faces");
    faces_.Free(faceCount_, faceCapacity_);
}

double Edge::Contains(const Location& p) const {
    if (mesh_->dim() != 1) VESK_panic("Edge::Contains Location called in strange place");
    const Location& h = *head_->point();
    const Location& t = *tail_->point();
    // The result is the detour through p relative to the length: with h at 0 and t at 2, p at 1
    // gives 0 and p at 3 gives |3 + 1 - 2| / 2 = 1.
    double ht = h.Distance(t);
    return std::fabs(h.Distance(p) + p.Distance(t) - ht) / ht;
}

bool Edge::isReflect(ReflectSide side) const { return head_->isReflect(side) && tail_->isReflect(side); }

NodeIter Edge::nodes() const {
    NodeSeq s(2);
    nodes(s);
    return NodeIterSeq(s);
}

OEdgeIter Edge::edges() const {
    OEdgeSeq s(2);
    edges(s);
    return OEdgeIter::Copy(s);
}

FaceIter Edge::faces() const { return FaceIter(faceList()); }

VolumeIter Edge::volumes() const {
    VolumeSeq vs(10);
    volumes(vs);
    return VolumeIterSeq(vs);
}

void Edge::nodes(NodeSeq& out) const {
    out.clear();
    out.append(head_);
    out.append(tail_);
}

void Edge::edges(OEdgeSeq& out) const {
    out.clear();
    // Searches the head's list for edges whose far end is the tail, so parallel edges are returned
    // along with this one, each oriented as seen from the head.
    for (const OEdge& o : head_->edgeList()) {
        Node* other = o.dir ? o.edge->tail_ : o.edge->head_;
        if (other == tail_) out.append(o);
    }
}

void Edge::faces(FaceSeq& out) const {
    out.clear();
    for (Face* f : faceList()) out.append(f);
}

void Edge::volumes(VolumeSeq& out) const {
    out.clear();
    // Two faces of one volume can meet at this edge, hence the duplicate check.
    for (Face* f : faceList())
        for (Volume* v : f->volumeList())
            if (!out.Contains(v)) out.append(v);
}

ElementIter Edge::lower() const {
    ElementSeq s(2);
    lower(s);
    return ElementIterSeq(s);
}

void Edge::lower(ElementSeq& out) const {
    out.clear();
    out.append(head_);
    out.append(tail_);
}

ElementIter Edge::higher() const {
    ElementSeq s(faceList().count());
    higher(s);
    return ElementIterSeq(s);
}

void Edge::higher(ElementSeq& out) const {
    out.clear();
    for (Face* f : faceList()) out.append(f);
}

// The convention of the triangle's test: not negative for the points the
// Voronoi search keeps.
int Edge::InCircum(const Location& p) const {
    if (mesh_->dim() != 1) VESK_panic("testing InCircum on sub-dimensional");
    if (HasMark(kShell)) VESK_panic("testing InCircum on boundary");
    const Location& h = *head_->point();
    const Location& t = *tail_->point();
    double e = Location::epsilon;
    if (std::fabs(p.y - h.y) > e || std::fabs(p.z - h.z) > e) return -1;
    // Negative when p lies between the ends. With h.x = 0 and t.x = 2, p.x = 1 gives 1 * -1 = -1
    // and returns 1; p.x = 3 gives -1 * -3 = 3 and returns -1.
    double c = (t.x - p.x) * (h.x - p.x);
    if (c < -e * e) return 1;
    if (c > e * e) return -1;
    return 0;
}

void Edge::ElementMatch(ElementSeq& out) const {
    out.clear();
    // This edge must stay first: Edge::Split takes the node made for the first entry as its own
    // mesh's node.
    out.append(const_cast<Edge*>(this));
    for (Node* n : head_->point()->nodes()) {
        if (*n->mesh() == *mesh_) continue;
        Node* t = tail_->point()->NodeofRegion(*n->mesh());
        if (t == nullptr) continue;
        if (Edge* e = n->EdgeMatch(*t)) out.append(e);
    }
}

Location Edge::position() const { return (*head_->point() + *tail_->point()) * 0.5; }

void Edge::Glue(const Element& o) {
    mesh_->geomDirty = 1;
    ForgetGeom();
    if (o.HasMark(kShell) || o.Type() != kEdge) VESK_panic("Glueing two nonsimilar things together");
    const Edge& oe = static_cast<const Edge&>(o);
    // The end shared with o is replaced by o's other end, keeping this edge's direction: A to B
    // glued with B to C becomes A to C. The four branches cover the ways the two edges can be
    // oriented.
    Node* shared;
    if (head_ == oe.head_) {
        head_ = oe.tail_;
        head_->EdgeAppend(*this);
        shared = oe.head_;
    } else if (tail_ == oe.head_) {
        tail_ = oe.tail_;
        tail_->EdgeAppend(*this);
        shared = oe.head_;
    } else if (head_ == oe.tail_) {
        head_ = oe.head_;
        head_->EdgeAppend(*this);
        shared = oe.tail_;
    } else if (tail_ == oe.tail_) {
        tail_ = oe.head_;
        tail_->EdgeAppend(*this);
        shared = oe.tail_;
    } else {
        VESK_panic("Edges don't share an end in glue");
    }
    // Iterates over a copy because EdgeSubtract changes the shared node's list during the loop.
    OEdgeSeq copy = shared->edgeList().Copy();
    for (const OEdge& x : copy)
        if (x.edge == this) shared->EdgeSubtract(*this);
}

Element* Edge::Transfer(Mesh& m) {
    Element* copy = CopyInto(m);
    // An edge still used by faces stays in the source mesh, since its destructor refuses attached
    // faces; the copy is made either way.
    if (faceList().count() == 0) {
        if (HasMark(kShell)) mesh_->ElementDelete(*this);
        else mesh_->EdgeDelete(*this);
    }
    return copy;
}

Element* Edge::Copy() const {
    Edge* e = new Edge(*mesh_, *head_, *tail_);
    e->CopyData(*this);
    return e;
}

Element* Edge::CopyInto(Mesh& m) const {
    Node& h = head_->CounterpartIn(m);
    h.CopyData(*head_);
    Node& t = tail_->CounterpartIn(m);
    t.CopyData(*tail_);
    Edge* e = new Edge(m, h, t);
    e->CopyData(*this);
    return e;
}

void Edge::GeomDirty() {
    mesh_->geomDirty = 1;
    mesh_->GeomMoved();
}

Location Edge::Normal(Mesh& a, Mesh& b) const {
    const Element* ca = ElementofRegion(a);
    if (ca == nullptr || ElementofRegion(b) == nullptr)
        throw TervanError("calling error in Edge::SurfaceNormal()", {"TERVAN", "MESH"});
    const Edge& ea = static_cast<const Edge&>(*ca);
    if (a.dim() == 2) {
        // The cell of a at the edge (the shell polygon carries the
        // boundary mark) and its corner beyond the edge.
        const Face* cell = nullptr;
        for (Face* f : ea.faceList())
            if (!f->HasMark(kOnBoundary)) cell = f;
        if (cell == nullptr) throw TervanError("No normal?", {"TERVAN", "MESH"});
        // The corner is the end of the loop edge after this one. In the loop AB, BC, CA with this
        // edge as AB, i is 0 and the next edge ends at C. The modulo handles an edge that closes
        // the loop.
        int i = cell->LoopIndexOf(ea);
        const Node* r = cell->LoopData()[(i + 1) % cell->LoopCount()].End();
        return BoundaryEdgeNormal(*head_->point(), *tail_->point(), *r->point());
    }
    std::vector<Location> normals;
    for (Face* f : ea.faceList()) {
        if (f->HasMark(kShell) || f->ElementofRegion(b) == nullptr) continue;
        normals.push_back(f->Normal(a, b));
    }
    return RequireNormal(NormalMean(normals));
}

// Two faces mean an inner edge, one face a border edge, and other counts throw. The exception is
// half of a split edge: with A-B split at M, the half A-M may have one face while the split edge
// A-B still serves the other side. A's list then holds an edge whose middle is M, and the answer
// is false.
bool Edge::isOnSkeletal() const {
    int n = faceList().count();
    if (n == 2) return false;
    if (n != 1) throw TervanError("disconnected 2D region found", {"TERVAN", "MESH"});
    // Half of a split edge (whose middle node is the other end) is inside.
    for (const OEdge& o : head_->edgeList())
        if (o.edge->isEdge3() && o.edge->Middle() == tail_) return false;
    for (const OEdge& o : tail_->edgeList())
        if (o.edge->isEdge3() && o.edge->Middle() == head_) return false;
    return true;
}

Face* Edge::JoinFaces() {
    mesh_->geomDirty = 1;
    FaceSeq snap = faceList().Copy();
    if (snap.count() != 2) VESK_panic("we don't have two to join!");
    NodeSeq loop(4);
    for (Face* f : {snap[0], snap[1]}) {
        if (f->Type() != kFace) VESK_panic("Joining Skeletons!");
        const OEdge* l = f->LoopData();
        int n = f->LoopCount();
        int k = 0;
        while (k < n && l[k].edge != this) ++k;
        // Starts after the shared edge and takes the end of each remaining loop edge. For loops
        // AB, BC, CA and BA, AD, DB around AB, the first gives C, A and the second D, B, so the
        // joined loop is C, A, D, B. This needs the two faces to run through the edge in opposite
        // directions.
        for (int i = (k + 1) % n; i != k; i = (i + 1) % n) loop.append(l[i].End());
    }
    return new GenFace(*mesh_, loop);
}

void Edge::ConstructQuad(NodeSeq& out) const {
    if (faceList().count() != 2) VESK_panic("ConstructQuad called for border edge");
    Face* first = faceList()[0];
    Face* last = faceList()[faceList().count() - 1];
    if (first->LoopCount() != 3 || last->LoopCount() != 3) VESK_panic("ConstructQuad called for non-triangular face");
    const OEdge* l = first->LoopData();
    // With this edge as AB in the first loop AB, BC, CA, the appended corners are B, C, A; the
    // second triangle then adds D, its only corner that is not an end of this edge. out is not
    // cleared first.
    int i = 0;
    while (i < 3 && l[i].edge != this) ++i;
    out.append(l[i].End());
    out.append(l[(i + 1) % 3].End());
    out.append(l[i].Start());
    const OEdge* m = last->LoopData();
    for (int k = 0; k < 3; ++k) {
        Node* n = m[k].End();
        if (n != head_ && n != tail_) out.append(n);
    }
}

void Edge::Replace(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("Edge::Replace creating a mesh mismatch");
    if (&n == &old) VESK_panic("Edge::Replace same node");
    // old must be an end of this edge: a node other than the head is taken to be the tail.
    if (&old == head_) {
        head_ = &n;
        n.EdgeAppend(*this);
    } else {
        tail_ = &n;
        n.EdgeAppend(*this);
    }
    old.EdgeSubtract(*this);
    if (old.edgeCount_ == 0) mesh_->NodeDelete(old);
    GeomDirty();
}

double Edge::Length() const { return head_->point()->Distance(*tail_->point()); }

Location Edge::Vector() const { return *head_->point() - *tail_->point(); }

void Edge::EffectEdges(EdgeSeq& out) const {
    out.clear();
    EdgeSeq ewrk(10);
    ElementSeq emat(3);
    ewrk.append(const_cast<Edge*>(this));
    // Worklist search: the front edge is recorded, its coincident edges are queued, and it is then
    // removed. An edge already in out is dropped when it reaches the front, which ends the loop
    // although coincident edges keep finding each other. Interface edges go straight to out and
    // are not queued, except that the starting edge is expanded whatever its mesh.
    while (ewrk.count() > 0) {
        Edge* e = ewrk[0];
        if (!out.Contains(e)) {
            out.append(e);
            e->ElementMatch(emat);
            for (Element* x : emat) {
                Edge* m = static_cast<Edge*>(x);
                if (m->mesh()->kind() == Mesh::kInterface) {
                    if (!out.Contains(m)) out.append(m);
                } else if (m != e && !ewrk.Contains(m)) {
                    ewrk.append(m);
                }
            }
        }
        ewrk.subtract(e);
    }
}
