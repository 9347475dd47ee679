/*
 * Ties a mesh vertex to its shared point and to the edges of its mesh, and answers neighbourhood
 * queries from those two links. Going up, faces are gathered from the edges and volumes from the
 * faces; going across, the point yields the nodes that other meshes have at the same place, which
 * copying, transfer and normals rely on. Register enters a node on its point, in its mesh's data
 * and in the node list; the destructor gives up the data and the point.
 */
#include "mesh/Node.h"

#include <new>
#include <ostream>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomNormal.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// The pool is built on first use and never destroyed: a structure still
// alive when the process ends keeps its nodes, and what they own, reachable
// until the process is gone, and a node freed while static objects are
// being destroyed still finds its pool.
NodeFreeStore& NodePool() {
    alignas(NodeFreeStore) static unsigned char storage[sizeof(NodeFreeStore)];
    // Placement new into static bytes registers no destructor, and a function-local static is
    // built by whichever caller arrives first, even another file's static initializer.
    static NodeFreeStore* pool = new (storage) NodeFreeStore(sizeof(Node));
    return *pool;
}

}  // namespace

NodeFreeStore& Node::frst = NodePool();

void* Node::operator new(std::size_t) { return NodePool().getNode(); }

void Node::operator delete(void* p) {
    if (p != nullptr) NodePool().freeNode(p);
}

Node::Node(Mesh& m, Coordinate& c) : Element(m) { Register(c); }

Node::Node(Mesh& m, const Node& src) : Element(m) {
    Register(*src.point_);
    CopyData(src);
}

void Node::Register(Coordinate& c) {
    // As for edges: undone step by step when a later step runs out of
    // memory; once listed nothing can fail.
    point_ = &c;
    c.nodes_.append(this);
    try {
        mesh_->DataAllocate(*this);
        try {
            mesh_->nodeList_.append(this);
        } catch (...) {
            mesh_->DataDestroy(*this);
            throw;
        }
    } catch (...) {
        c.nodes_.subtract(this);
        point_ = nullptr;
        throw;
    }
}

Node::~Node() {
    // The contact is told first, while the node still has its point and values. An uninstalled
    // hook is skipped, because calling an empty std::function throws.
    if (contact_ != nullptr && leaveContact) leaveContact(*contact_, *this);
    mesh_->DataDestroy(*this);
    if (point_ != nullptr) {
        Coordinate* c = point_;
        c->nodes_.subtract(this);
        point_ = nullptr;
        if (c->nodes_.count() == 0) c->server().CoordDelete(*c);
    }
    // Edges still attached stay alive with a null end, so code that walks to a far end has to test
    // for it, as Average does.
    for (Edge* e : ListView<Edge>(edges_.data(edgeCapacity_), edgeCount_)) {
        if (e->head_ == this) e->head_ = nullptr;
        else e->tail_ = nullptr;
    }
    edges_.Free(edgeCount_, edgeCapacity_);
}

Edge* Node::EdgeMatch(const Node& o) const {
    for (const OEdge& e : edgeList()) {
        // A set dir means this node is the head, so the other end is the tail.
        Node* other = e.dir ? e.edge->tail() : e.edge->head();
        if (other == &o) return e.edge;
    }
    return nullptr;
}

// Identity, not position: another mesh's node on the same point is not contained.
bool Node::Contains(const Node& n) const { return &n == this; }
bool Node::Contains(const Edge&) const { return false; }
bool Node::Contains(const Face&) const { return false; }
bool Node::Contains(const Volume&) const { return false; }

// Meaningful only for the nodes of a mesh of dimension 0 (the interface
// points of a 1D structure); elsewhere the distance is reported all the same.
double Node::Contains(const Location& p) const {
    if (mesh_->dim() != 0) PrintError("Node::Contains Location called in strange place");
    return point_->Distance(p);
}

bool Node::isReflect(ReflectSide side) const {
    return mesh_->server().reflect().OnBorder(side, *point_);
}

NodeIter Node::nodes() const {
    NodeSeq s(1);
    nodes(s);
    return NodeIterSeq(s);
}

OEdgeIter Node::edges() const { return OEdgeIter::Copy(edgeList().Copy()); }

FaceIter Node::faces() const {
    FaceSeq fseq;
    faces(fseq);
    return FaceIterSeq(fseq);
}

VolumeIter Node::volumes() const {
    VolumeSeq vnlist;
    volumes(vnlist);
    return VolumeIterSeq(vnlist);
}

// In a const method `this` points to a const Node, so the writable pointer is fetched back through
// the point, relying on the mesh having one node there.
void Node::nodes(NodeSeq& out) const {
    out.clear();
    out.append(point_->NodeofRegion(*mesh_));
}

void Node::edges(OEdgeSeq& out) const {
    out.clear();
    for (const OEdge& o : edgeList()) out.append(o);
}

// A face at the node is reached through two of its edges: six triangles around an inner node give
// twelve visits but six entries. The mark sits on the face itself, so it is cleared before
// returning; left set, it would hide the face from the next call.
void Node::faces(FaceSeq& out) const {
    out.clear();
    for (const OEdge& o : edgeList())
        for (Face* f : o.edge->faceList()) {
            if (f->HasMark(kCollected)) continue;
            f->SetMark(kCollected);
            out.append(f);
        }
    for (Face* f : out) f->ClearMark(kCollected);
}

// The same marking one level up: a tetrahedron is reached through the three of its faces that meet
// at the node. The call to faces has already cleared its own marks by then.
void Node::volumes(VolumeSeq& out) const {
    out.clear();
    FaceSeq fseq;
    faces(fseq);
    for (Face* f : fseq)
        for (Volume* v : f->volumeList()) {
            if (v->HasMark(kCollected)) continue;
            v->SetMark(kCollected);
            out.append(v);
        }
    for (Volume* v : out) v->ClearMark(kCollected);
}

ElementIter Node::higher() const {
    ElementSeq s(edgeCount_);
    higher(s);
    return ElementIterSeq(s);
}

void Node::higher(ElementSeq& out) const {
    out.clear();
    for (const OEdge& o : edgeList()) out.append(o.edge);
}

// The result includes this node, since it is on its point's list too.
void Node::ElementMatch(ElementSeq& out) const {
    out.clear();
    for (Node* n : point_->nodes()) out.append(n);
}

Node& Node::CounterpartIn(Mesh& m, bool copy) const {
    // A node already there is returned with its own values, whatever `copy` says.
    if (Node* found = point_->NodeofRegion(m)) return *found;
    return copy ? *new Node(m, *this) : *new Node(m, *point_);
}

Element* Node::Transfer(Mesh& m) {
    // A node that bounds nothing (a mesh of lone points) moves on its own:
    // its counterpart in m, made when m has none, takes its data.
    Element* copy = CopyInto(m);
    // The data is copied before this, as the node may be destroyed here; only the local pointer is
    // used afterwards.
    if (edgeCount_ == 0) mesh_->NodeDelete(*this);
    return copy;
}

Element* Node::CopyInto(Mesh& m) const {
    // `copy` is false because CopyData follows for a found and a new node alike; true would copy a
    // new node's values twice.
    Node& n = CounterpartIn(m, false);
    n.CopyData(*this);
    return &n;
}

Location Node::position() const { return *point_; }

void Node::GeomDirty() {
    mesh_->geomDirty = 1;
    mesh_->GeomMoved();
}

Location Node::Normal(Mesh& a, Mesh& b) const {
    Node* na = point_->NodeofRegion(a);
    Node* nb = point_->NodeofRegion(b);
    if (na == nullptr || nb == nullptr)
        throw TervanError("calling error in Node::Normal(): no node of both meshes here", {"TERVAN", "MESH"});
    if (a.dim() == 1) {
        for (const OEdge& o : na->edgeList()) {
            if (o.edge->HasMark(kShell)) continue;
            Node* far = o.dir ? o.edge->tail() : o.edge->head();
            // The far end shows on which side of the point mesh a lies, and so which way is out.
            return EndNormal1D(*point_, *far->point());
        }
        throw TervanError("No normal?", {"TERVAN", "MESH"});
    }
    ElementSeq around;
    na->elements(mesh_->server().dimension() - 1, around);
    std::vector<Location> normals;
    for (Element* e : around) {
        // A facet counts only where b has an element matching it, so at a corner the sides a
        // shares with a third mesh do not tilt the mean.
        if (e->HasMark(kShell) || e->ElementofRegion(b) == nullptr) continue;
        normals.push_back(e->Normal(a, b));
    }
    return NormalMean(normals);
}

double Node::SurfaceAngleMax() const {
    ElementSeq around(3);
    elements(mesh_->server().dimension() - 1, around);
    std::vector<Location> normals;
    for (Element* e : around)
        if (e->HasMark(kOnBoundary)) normals.push_back(e->Normal(*mesh_, *mesh_));
    // The qualifier picks the free function; without it the member of the same name would hide it.
    return ::SurfaceAngleMax(normals);
}

// An end of a chain has 0 + 1 = 1 and is on it, an inner node 0 + 2 = 2 is not. Zero panics here,
// where isOnSkeletalLiberal just answers false.
bool Node::isOnSkeletal() const {
    int k = midCount_ + edgeCount_;
    if (k > 1) return false;
    if (k == 0) VESK_panic("disconnected 1D region found");
    return true;
}

std::ostream& operator<<(std::ostream& os, const Node& n) { return os << static_cast<const Location&>(*n.point()); }
