// Node surroundings, the growth border, mesh attachment and the shadow
// query: small services of the mesh entities for the adaptation code.
#include <sstream>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

TervanError SurroundError() {
    return TervanError("the cells around the node do not form one fan with a single outer loop", {"TERVAN", "MESH"});
}

// The outer loop of the faces: the edges used by exactly one of them,
// chained from the first boundary edge of the first face in that face's
// sense. Refused when they do not chain into one simple loop.
NodeSeq OuterLoop(const FaceSeq& faces) {
    std::vector<Edge*> boundary;
    // An edge between two faces of the set counts 2 and drops out; an edge of only one of them
    // counts 1 and stays, whatever faces outside the set use it. Three triangles in an open fan
    // around a node leave five edges, two of them ending at that node, so the node is then part of
    // the loop.
    auto uses = [&](const Edge* e) {
        int n = 0;
        for (Face* f : e->faceList())
            if (faces.Contains(f)) ++n;
        return n;
    };
    for (Face* f : faces) {
        const OEdge* l = f->LoopData();
        for (int i = 0; i < f->LoopCount(); ++i)
            if (uses(l[i].edge) == 1) boundary.push_back(l[i].edge);
    }
    if (boundary.empty()) throw SurroundError();
    // The chain starts in the first face, whose loop sets the sense of the result. If that face
    // has no outer edge the set is refused, even when other faces have one.
    const OEdge* first = nullptr;
    const OEdge* l = faces[0]->LoopData();
    for (int i = 0; i < faces[0]->LoopCount() && first == nullptr; ++i)
        if (uses(l[i].edge) == 1) first = &l[i];
    if (first == nullptr) throw SurroundError();

    NodeSeq loop(static_cast<int>(boundary.size()));
    std::vector<char> used(boundary.size(), 0);
    auto take = [&](const Edge* e) {
        for (size_t i = 0; i < boundary.size(); ++i)
            if (boundary[i] == e) used[i] = 1;
    };
    Node* start = first->Start();
    Node* cur = first->End();
    loop.append(start);
    take(first->edge);
    // Leaves cur by the one unused boundary edge ending there. Two candidates mean that the
    // outline touches itself, none that it is open. Each pass uses up an edge, so the walk ends.
    while (cur != start) {
        loop.append(cur);
        const Edge* next = nullptr;
        for (size_t i = 0; i < boundary.size(); ++i) {
            if (used[i] || boundary[i]->Other(*cur) == nullptr) continue;
            if (next != nullptr && next != boundary[i]) throw SurroundError();
            next = boundary[i];
        }
        if (next == nullptr) throw SurroundError();
        take(next);
        cur = next->Other(*cur);
    }
    // The walk can close while edges remain, as with a hole or a separate group of faces.
    for (char u : used)
        if (!u) throw SurroundError();
    return loop;
}

}  // namespace

Element* Node::Surround() const {
    std::ostringstream os;
    os << "Removing node at " << *point_ << "\n";
    out::Write(os.str());
    Node& self = const_cast<Node&>(*this);
    Mesh& m = *mesh_;
    switch (m.dim()) {
    case 1: {
        OEdgeSeq around(2);
        for (const OEdge& o : edgeList())
            if (!o.edge->HasMark(kShell)) around.append(o);
        if (around.count() == 0) return nullptr;
        auto far = [](const OEdge& o) { return o.dir ? o.edge->tail() : o.edge->head(); };
        if (around.count() == 1) return new Edge(m, *far(around[0]), self);
        return new Edge(m, *far(around[0]), *far(around[around.count() - 1]));
    }
    case 2: {
        FaceSeq all, around(10);
        faces(all);
        for (Face* f : all)
            if (f->Type() == kFace && !f->HasMark(kShell)) around.append(f);
        if (around.count() == 0) return nullptr;
        NodeSeq loop = OuterLoop(around);
        Face* first = around[0];
        GenFace* result = new GenFace(m, loop);
        result->CopyData(*first);
        // The first face is the source of CopyData and must live until that is done.
        m.FaceDelete(*first);
        return result;
    }
    case 3: {
        VolumeSeq all, around(10);
        volumes(all);
        for (Volume* v : all)
            if (v->Type() == kVolume && !v->HasMark(kShell)) around.append(v);
        if (around.count() == 0) return nullptr;
        // The faces of the volumes that do not hold the node bound the
        // union of the volumes (a face away from the node belongs to one of
        // them only).
        FaceSeq outer;
        for (Volume* v : around)
            for (int i = 0; i < v->FaceCount(); ++i) {
                Face* f = v->FaceData()[i];
                if (!f->Contains(*this) && !outer.Contains(f)) outer.append(f);
            }
        GenVol* result = new GenVol(m, outer);
        result->CopyData(*around[0]);
        return result;
    }
    default: return nullptr;
    }
}

void Node::Shadowed(Mesh& m, LocationSeq& out) const {
    out.clear();
    if (*mesh_ == m) out.append(*point_);
}

// Reduces the edge to its range of y and lets the other edges of its boundary cut that range from
// both ends. The two points come lower first; out stays empty for another mesh.
void Edge::Shadowed(Mesh& m, LocationSeq& out) const {
    out.clear();
    if (!(*mesh_ == m)) return;
    const Location& h = *head_->point();
    const Location& t = *tail_->point();
    const Location& lower = h.y <= t.y ? h : t;
    const Location& upper = h.y <= t.y ? t : h;
    double lo = lower.y;
    double hi = upper.y;
    auto visit = [&](const Edge& e) {
        const Location& a = *e.head_->point();
        const Location& b = *e.tail_->point();
        const Location& atMin = a.y <= b.y ? a : b;
        const Location& atMax = a.y <= b.y ? b : a;
        // A boundary edge that spans the upper end in y and has its lower end at greater x pulls
        // hi down to that lower end; the next line raises lo in the mirrored case. For this edge
        // from (0, 0) to (0, 10), an edge from (2, 7) to (1, 12) spans y = 10 and 0 < 2, so hi
        // becomes 7.
        if (atMin.y < upper.y && upper.y < atMax.y && upper.x < atMin.x) hi = atMin.y;
        if (atMin.y < lower.y && lower.y < atMax.y && lower.x < atMax.x) lo = atMax.y;
    };
    // Ends the walk if the chain runs into a cycle that never returns to this edge.
    int limit = mesh_->Edges().count();
    for (Node* start : {head_, tail_}) {
        const Edge* arrived = this;
        Node* cur = start;
        for (int steps = 0; steps <= limit; ++steps) {
            // The edge just walked is skipped, or the walk would turn back. Meeting this edge
            // again means that a closed boundary has been walked round.
            const Edge* next = nullptr;
            for (const OEdge& o : cur->edgeList()) {
                const Edge* e = o.edge;
                if (e != arrived && e->HasMark(kOnBoundary) && !e->HasMark(kShell)) next = e;
            }
            if (next == nullptr || next == this) break;
            visit(*next);
            cur = next->Other(*cur);
            arrived = next;
        }
    }
    // Also leaves out empty when the cuts overlap and lo lies above hi.
    if (hi - lo > Location::epsilon) {
        out.append(Location(lower.x, lo, lower.z));
        out.append(Location(upper.x, hi, upper.z));
    }
}

// Needs both a role 1 and a role 0 among the meshes of the matched elements; other roles count for
// neither. Roles 1 and 0 give 1, roles 0 and 2 give 0.
int Element::GrowthBorder() const {
    ElementSeq work(3);
    ElementMatch(work);
    bool consumed = false, growing = false;
    for (Element* e : work) {
        if (e->mesh()->growthRole == 1) consumed = true;
        if (e->mesh()->growthRole == 0) growing = true;
    }
    return consumed && growing ? 1 : 0;
}

// The tests on the mesh itself come first because the search below matches the lower elements of
// each element; only a result of 0 costs the full walk.
int Mesh::MeshAttached() {
    if (dim_ != server_->dimension()) return 1;
    if (atBottom == 1) return 1;
    ElementSeq work(3), low;
    ElementIter it = elements();
    while (++it) {
        it.current()->lower(low);
        for (Element* l : low) {
            l->ElementMatch(work);
            for (Element* w : work) {
                int k = w->mesh()->kind();
                if (w->mesh() != this && (k == kBulk || k == kAni)) return 1;
            }
        }
    }
    return 0;
}
