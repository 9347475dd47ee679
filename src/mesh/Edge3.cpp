// Edge splitting and the split edge.
#include "mesh/Edge3.h"

#include <algorithm>
#include <string>

#include "mesh/Coordinate.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/GeomLayout.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

TervanError SplitError(const std::string& message) { return TervanError(message, {"TERVAN", "MESH", "SPLIT"}); }

const char* const kSplitAgain = "Edge3::Split - can't split an already split edge";
const char* const kNoFaces = "Edge3::Edge3 where have all the faces gone?";

}  // namespace

std::function<void(ContactBound&, Node&)> Node::joinContact;
std::function<void(ContactBound&, Node&)> Node::leaveContact;

void Edge::CheckSplit(const Location& p, ElementSeq& edges) const {
    const Location& h = *head_->point();
    const Location& t = *tail_->point();
    // The same collinearity test as the five-node face's, so that a
    // quadrilateral split here can become one.
    bool inside = !(p == h) && !(p == t) && (p - h).Dot(t - h) > 0.0 && (p - t).Dot(h - t) > 0.0 && Collinear(h, p, t);
    if (!inside) throw SplitError("split point is not inside the edge");
    ElementMatch(edges);
    for (Element* x : edges) {
        const Edge& e = static_cast<const Edge&>(*x);
        const Mesh& m = *e.mesh();
        if (e.isEdge3()) throw SplitError(kSplitAgain);
        if (e.faceList().count() == 0) {
            if (m.dim() != 1) throw SplitError(kNoFaces);
            continue;
        }
        if (m.kind() == Mesh::kInterface) continue;
        if (m.dim() == 2) {
            for (Face* f : e.faceList()) {
                if (f->HasMark(kShell) || f->IsTriangle() || f->IsQuad() || f->IsPent()) continue;
                throw SplitError("cannot refine a polygon of " + std::to_string(f->LoopCount()) +
                                 " edges: only triangles and quadrilaterals take split edges");
            }
        } else if (m.dim() == 3) {
            VolumeSeq around;
            e.volumes(around);
            for (Volume* v : around) {
                if (v->HasMark(kShell) || v->IsTet()) continue;
                throw SplitError("cannot refine a volume that is not a tetrahedron");
            }
        }
    }
}

Edge3* Edge::SplitAt(Node& n) {
    if (faceList().count() == 0 && mesh_->dim() != 1) throw SplitError(kNoFaces);
    n.SetLevel(std::max(head_->level(), tail_->level()) + 1);
    if (HasMark(kOnBoundary)) n.SetMark(kOnBoundary);
    else n.ClearMark(kOnBoundary);
    Interpolate(n);
    // The split itself marks no mesh for the Delaunay pass: the code that
    // refines marks the meshes it reshapes, and a neighbour across an
    // interface, split along with them, keeps the shape of its cells (and
    // so the values they hold).
    return new Edge3(*this, n);
}

void Edge::Split(Node& n) { SplitAt(n); }

Node* Edge::Split(const Location& p, ElementQueue* q) {
    ElementSeq elocal(3);
    CheckSplit(p, elocal);
    MeshHost& host = mesh_->server();
    Coordinate* c = new Coordinate(host, p);
    Node* mine = nullptr;
    for (Element* x : elocal) {
        Edge& e = static_cast<Edge&>(*x);
        Mesh& m = *e.mesh();
        Node* n = new Node(m, *c);
        if (mine == nullptr) mine = n;  // this edge comes first
        ContactBound* k = e.head_->contact();
        if (k != nullptr && k == e.tail_->contact()) {
            n->SetAsContact(*k);
            if (Node::joinContact) Node::joinContact(*k, *n);
        }
        bool queue = q != nullptr && m.dim() == host.dimension();
        if (queue && m.dim() >= 2) {
            ElementSeq around;
            e.elements(around);
            for (Element* a : around)
                if (!a->HasMark(kOnBoundary)) q->Add(*a);
            q->Verify();
        }
        Edge3* s = e.SplitAt(*n);
        // In a one-dimensional mesh the cell around the edge is the edge
        // itself, which the split has just deleted: the split edge, whose
        // Reduce makes the two halves, takes its place in the queue.
        if (queue && m.dim() == 1) {
            q->Add(*s);
            q->Verify();
        }
    }
    return mine;
}

int Edge::Split(NodeScalar& f, double level) {
    double a = f.Value(*head_) - level;
    double b = f.Value(*tail_) - level;
    if (!(a * b < 0.0)) return 0;
    double len = Length();
    double g = -b / (a - b);
    Location x = *head_->point() * g + *tail_->point() * (1.0 - g);
    double eps = Location::epsilon;
    double toTail = x.Distance(*tail_->point());
    double toHead = x.Distance(*head_->point());
    // The moved end sits on the crossing, where the field equals the level.
    if (toTail / len < 0.05 || toTail < eps) {
        tail_->point()->set(x);
        f.SetValue(*tail_, level);
    } else if (toHead / len < 0.05 || toHead < eps) {
        head_->point()->set(x);
        f.SetValue(*head_, level);
    } else {
        Split(x, nullptr);
    }
    return 1;
}

Edge3::Edge3(Edge& e, Node& n) : Edge(static_cast<const Edge&>(e)), mid_(&n) {
    n.SetMidCount(n.midCount() + 1);
    FaceSeq faces = e.faceList();
    if (faces.count() == 0) {
        if (mesh_->dim() != 1) VESK_panic(kNoFaces);
        mesh_->EdgeDelete(e);
    } else {
        // Each face leaves e for this edge; the last one to leave deletes e.
        for (Face* f : faces) f->Replace(e, *this);
    }
    // The hole e leaves in the edge list is closed by the list's next
    // compaction (every traversal compacts first); closing it here, once
    // per split, would make refinement quadratic in the edge count.
}

Edge3::~Edge3() {
    Node* m = mid_;
    mid_ = nullptr;
    if (m == nullptr) return;
    m->SetMidCount(m->midCount() - 1);
    if (m->midCount() == 0 && m->edgeList().count() == 0 && mesh_->dim() >= 1) mesh_->NodeDelete(*m);
}

bool Edge3::Contains(const Node& n) const { return head() == &n || tail() == &n || mid_ == &n; }

NodeIter Edge3::nodes() const {
    NodeSeq s(3);
    nodes(s);
    return NodeIterSeq(s);
}

void Edge3::nodes(NodeSeq& out) const {
    out.clear();
    out.append(head());
    out.append(mid_);
    out.append(tail());
}

ElementIter Edge3::lower() const {
    ElementSeq s(3);
    lower(s);
    return ElementIterSeq(s);
}

void Edge3::lower(ElementSeq& out) const {
    out.clear();
    out.append(head());
    out.append(mid_);
    out.append(tail());
}

void Edge3::Reduce(ElementQueue&) {
    if (mesh_->dim() != 1) VESK_panic("Edge3::Reduce called in wrong spot");
    Mesh& m = *mesh_;
    Node& h = *head();
    Node& t = *tail();
    Node& mid = *mid_;
    new Edge(m, t, mid);
    new Edge(m, h, mid);
    m.EdgeDelete(*this);
}

bool Edge3::isOnSkeletal() const {
    int n = faceList().count();
    if (n == 2) return false;
    if (n != 1) throw TervanError("disconnected 2D region found", {"TERVAN", "MESH"});
    bool tailHalf = tail()->EdgeMatch(*mid_) != nullptr;
    bool headHalf = head()->EdgeMatch(*mid_) != nullptr;
    if (!tailHalf && !headHalf) return true;
    if (tailHalf && headHalf) return false;
    throw TervanError("disconnected 2D region found", {"TERVAN", "MESH"});
}

Element* Edge3::CopyInto(Mesh& m) const {
    Edge* copy = static_cast<Edge*>(Edge::CopyInto(m));
    Node* n = mid_->point()->NodeofRegion(m);
    if (n == nullptr) n = new Node(m, *mid_->point());
    Edge3* s = new Edge3(*copy, *n);
    s->CopyData(*this);
    return s;
}

Element* Edge3::Transfer(Mesh& m) {
    Element* copy = CopyInto(m);
    mesh_->EdgeDelete(*this);
    return copy;
}

void Edge3::Split(Node&) { throw SplitError(kSplitAgain); }
Node* Edge3::Split(const Location&, ElementQueue*) { throw SplitError(kSplitAgain); }
int Edge3::Split(NodeScalar&, double) { throw SplitError("Edge3::Split Called"); }

void Edge3::Glue(const Element&) { VESK_panic("Edge3::Glue called"); }
Face* Edge3::JoinFaces() { VESK_panic("Edge3::JoinFaces called"); }
void Edge3::ConstructQuad(NodeSeq&) const { VESK_panic("Edge3::ConstructQuad called"); }
void Edge3::Replace(Node&, Node&) { VESK_panic("Edge3::Node Replace called "); }
