/*
 * Keeps a polygon's loop of oriented edges in step with the face lists of those edges, and answers
 * geometric and matching questions from that loop. The base reads the loop through LoopData and
 * LoopCount, and the general polygon owns it and edits it. Construction checks the corners, finds
 * or makes the edges, adds the face to each edge's list and then enters the face in its mesh.
 * Editing methods attach a new edge and rewrite the loop before they let go of an old edge,
 * because an edge whose last face leaves is deleted on the spot. Destruction runs the other way:
 * the concrete class detaches the edges and volumes while the loop still exists, then the base
 * gives back the value slot.
 */
#include "mesh/Face.h"

#include <ostream>
#include <sstream>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/GeomNormal.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// The triangles are (p[0], p[k], p[k+1]). The unit square gives 0.5 for k = 1 and 0.5 for k = 2,
// so 1. Since the terms are unsigned they cannot cancel, and a result of exactly 0 means that each
// triangle of the fan is flat. Fewer than three points give 0.
double FanArea(const Location* p, int n) {
    double area = 0.0;
    for (int k = 1; k + 1 < n; ++k) area += 0.5 * (p[k] - p[k + 1]).Cross(p[k + 1] - p[0]).Length();
    return area;
}

// The loop cannot be reached here: the derived part that holds it is already destroyed and
// LoopData is pure again. Detaching the edges therefore has to happen earlier, in the concrete
// destructor.
Face::~Face() {
    mesh_->DataDestroy(*this);
    vols_.Free(volCount_, volCapacity_);
}

// The slot comes first: once the face is listed nothing can fail, and a
// slot taken by a face that then fails is given back by ~Face.
void Face::Enter() {
    mesh_->DataAllocate(*this);
    // The list is chosen by the mark at this moment, so a shell polygon must carry kShell before
    // it calls Enter.
    if (HasMark(kShell)) mesh_->shell_.append(this);
    else mesh_->faceList_.append(this);
}

void Face::AbandonLoop(const OEdge* loop, int n) {
    for (int i = 0; i < n; ++i) {
        Edge* e = loop[i].edge;
        if (e == nullptr) continue;
        // An edge that was made but not yet attached does not list the face. It skips the
        // subtraction and is still deleted by the count test below.
        if (e->faceList().Contains(this)) e->FaceSubtract(*this);
        if (e->faceList().count() == 0) mesh_->EdgeDelete(*e);
    }
}

// The reference may dangle afterwards, so callers take the edge out of their loop, or overwrite
// its entry, before calling this.
void Face::DropEdge(Edge& e) {
    e.FaceSubtract(*this);
    if (e.faceList().count() == 0) mesh_->EdgeDelete(e);
}

void Face::ReleaseLoop() {
    // Both walks run over copies, so they stay valid even if detaching changes the face's own
    // lists on the way.
    std::vector<OEdge> loop(LoopData(), LoopData() + LoopCount());
    for (const OEdge& o : loop) DropEdge(*o.edge);
    VolumeSeq vols = volumeList().Copy();
    for (Volume* v : vols) v->FaceSubtract(*this);
    vols_.Free(volCount_, volCapacity_);
}

int Face::LoopIndexOf(const Edge& e) const {
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i)
        if (l[i].edge == &e) return i;
    return -1;
}

// Testing the end nodes alone is enough: in a closed loop each corner is the end of one edge and
// the start of the next.
bool Face::Contains(const Node& n) const {
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i)
        if (l[i].End() == &n) return true;
    return false;
}

bool Face::Contains(const Edge& e) const { return LoopIndexOf(e) >= 0; }

// A general polygon has no containment measure; point location over a mesh
// that holds one is refused.
double Face::Contains(const Location&) const {
    throw TervanError("Face::Contains Location called for non triangle/quad", {"TERVAN", "MESH"});
}

bool Face::isReflect(ReflectSide side) const {
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i)
        if (!l[i].End()->isReflect(side)) return false;
    return true;
}

NodeIter Face::nodes() const {
    NodeSeq s(3);
    nodes(s);
    return NodeIterSeq(s);
}

OEdgeIter Face::edges() const { return OEdgeIter(LoopData(), LoopCount()); }

FaceIter Face::faces() const {
    FaceSeq s(1);
    faces(s);
    return FaceIterSeq(s);
}

VolumeIter Face::volumes() const {
    VolumeSeq s(2);
    volumes(s);
    return VolumeIterSeq(s);
}

void Face::nodes(NodeSeq& out) const {
    out.clear();
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i) out.append(l[i].End());
}

void Face::edges(OEdgeSeq& out) const {
    out.clear();
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i) out.append(l[i]);
}

void Face::faces(FaceSeq& out) const {
    out.clear();
    out.append(const_cast<Face*>(this));
}

void Face::volumes(VolumeSeq& out) const {
    out.clear();
    for (Volume* v : volumeList()) out.append(v);
}

ElementIter Face::lower() const { return ElementsOf(edges()); }

void Face::lower(ElementSeq& out) const {
    out.clear();
    const OEdge* l = LoopData();
    for (int i = 0; i < LoopCount(); ++i) out.append(l[i].edge);
}

ElementIter Face::higher() const {
    ElementSeq s(volCount_);
    higher(s);
    return ElementIterSeq(s);
}

void Face::higher(ElementSeq& out) const {
    out.clear();
    for (Volume* v : volumeList()) out.append(v);
}

int Face::NodeLen() const { VESK_panic("Face::NodeLen base class call"); }

double Face::Size() const {
    // The corners of a triangle or quadrilateral go on the stack: the
    // measure is asked of every cell many times over.
    const int count = LoopCount();
    // Loops of up to eight corners stay on the stack and a ninth moves the corners to the vector.
    // p points at whichever buffer is in use, so the vector is declared outside the branch to
    // outlive it.
    Location few[8];
    std::vector<Location> many;
    Location* p = few;
    if (count > 8) {
        many.resize(static_cast<size_t>(count));
        p = many.data();
    }
    const OEdge* l = LoopData();
    for (int i = 0; i < count; ++i) p[i] = *l[i].End()->point();
    return FanArea(p, count);
}

int Face::InCircum(const Location&) const { VESK_panic("Face::InCircum"); }

// The first edge serves as the index: a counterpart built on the same loop also has a counterpart
// of that edge, so just the faces around the matching edges are compared. An empty loop matches
// nothing.
void Face::ElementMatch(ElementSeq& out) const {
    out.clear();
    if (LoopCount() == 0) return;
    ElementSeq edges(3);
    LoopData()[0].edge->ElementMatch(edges);
    for (Element* e : edges)
        for (Face* f : static_cast<Edge*>(e)->faceList())
            if (Match(*f)) out.append(f);
}

// Corners are compared by the identity of their Coordinate, not by position, so nodes of different
// meshes match when they share the point object. Order plays no part: a loop ending at points 1,
// 2, 3 matches one ending at 3, 2, 1.
bool Face::Match(const Element& o) const {
    if (o.Type() != kFace) return false;
    const Face& f = static_cast<const Face&>(o);
    if (f.LoopCount() != LoopCount()) return false;
    const OEdge* a = LoopData();
    const OEdge* b = f.LoopData();
    for (int i = 0; i < LoopCount(); ++i) {
        const Coordinate* p = a[i].End()->point();
        bool found = false;
        for (int k = 0; k < f.LoopCount() && !found; ++k) found = b[k].End()->point() == p;
        if (!found) return false;
    }
    return true;
}

// This is the mean of the corners, not the centroid of the area, so extra corners along one side
// pull it that way. Corners (0,0), (2,0), (4,0), (4,4), (0,4) give (2, 1.6), while the centroid is
// (2, 2).
Location Face::position() const {
    Location sum;
    const OEdge* l = LoopData();
    int n = LoopCount();
    for (int i = 0; i < n; ++i) sum += *l[i].End()->point();
    return sum / static_cast<double>(n);
}

namespace {

// The unit normal of the polygon p[0..n-1] pointing away from `inside`:
// the vector area (Newell's sum) beyond four corners.
Location PolygonNormal(const std::vector<Location>& p, const Location& inside) {
    int n = static_cast<int>(p.size());
    if (n <= 4) return BoundaryFaceNormal(p.data(), n, inside);
    Location v;
    // The sum is twice the vector area. Its terms are signed, so a concave corner subtracts its
    // part and the direction still holds where a single corner's cross product could point the
    // wrong way.
    for (int i = 0; i < n; ++i) v += p[i].Cross(p[(i + 1) % n]);
    double len = RequireNormal(v).Length();
    v /= len;
    // A positive product means v points towards the inside point, so it is turned round. For a
    // polygon in z = 0 with v = (0,0,1), an inside point at z = 1 gives (0,0,-1) and one at z = -1
    // leaves v alone.
    return (inside - p[0]).Dot(v) > 0.0 ? -v : v;
}

}  // namespace

// Mesh b is asked only whether it has a copy of the face. The corners, the volume and the
// direction come from a's copy, so the order of the arguments matters.
Location Face::Normal(Mesh& a, Mesh& b) const {
    const Element* ca = ElementofRegion(a);
    if (ca == nullptr || ElementofRegion(b) == nullptr)
        throw TervanError("calling error in Face::SurfaceNormal()", {"TERVAN", "MESH"});
    const Face& fa = static_cast<const Face&>(*ca);
    // The volume of a at the face (the shell polyhedron carries the
    // boundary mark) and its first node off the face.
    const Volume* cell = nullptr;
    for (Volume* v : fa.volumeList())
        if (!v->HasMark(kOnBoundary)) cell = v;
    if (cell == nullptr) throw TervanError("No normal?", {"TERVAN", "MESH"});
    NodeSeq cellNodes;
    cell->nodes(cellNodes);
    const Node* inside = nullptr;
    for (Node* n : cellNodes)
        if (inside == nullptr && !fa.Contains(*n)) inside = n;
    if (inside == nullptr) throw TervanError("No normal?", {"TERVAN", "MESH"});
    std::vector<Location> corners;
    const OEdge* l = fa.LoopData();
    for (int i = 0; i < fa.LoopCount(); ++i) corners.push_back(*l[i].End()->point());
    return PolygonNormal(corners, *inside->point());
}

// These stop the program for a kind of face that does not override them, rather than return a
// made-up result. GenFace supplies all but Shadowed.
void Face::Glue(const Element&) { VESK_panic("Face::Glue base class replace called"); }
bool Face::CanGlue(const Element&) const { VESK_panic("Face::CanGlue base class replace called"); }
Element* Face::Transfer(Mesh&) { VESK_panic("Face::Transfer called"); }
Element* Face::Copy() const { VESK_panic("Face::Copy called"); }
Element* Face::CopyInto(Mesh&) const { VESK_panic("Face::CopyInto called"); }
void Face::Reduce(ElementQueue&) { VESK_panic("Face::Reduce Base class Face Call"); }
void Face::Shadowed(Mesh&, LocationSeq&) const { VESK_panic("Face::Shadowed not done in 3D"); }

// The test uses the x-y projection and takes the signed area of the triangle at each corner. A
// straight corner fails as well: (0,0), (1,0), (2,0) has area 0. Written as a negated comparison,
// it also rejects an area that is not a number.
bool Face::IsConvex() const {
    const OEdge* l = LoopData();
    int n = LoopCount();
    double eps = Location::epsilon;
    for (int k = 0; k < n; ++k) {
        const Location& a = *l[(k + n - 1) % n].Start()->point();
        const Location& b = *l[k].Start()->point();
        const Location& c = *l[(k + 1) % n].Start()->point();
        double area = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        if (!(area > 1e-6 * eps * eps)) return false;
    }
    return true;
}

int Face::NumNodes() const {
    const OEdge* l = LoopData();
    int n = LoopCount();
    // n already counts the edges, so a triangle with one split edge gives 4.
    for (int i = 0; i < LoopCount(); ++i)
        if (l[i].edge->isEdge3()) ++n;
    return n;
}

Face* Face::Shorten(const Node&) { VESK_panic("Face::Shorten"); }
Face* Face::Shorten(const Node&, const Node&) { VESK_panic("Face::Shorten"); }
void Face::Replace(Node&, Node&) { VESK_panic("Face::Replace base class replace called"); }
void Face::Replace(Edge&, Edge&) { VESK_panic("Face::Replace base class replace called"); }
Location Face::ccenter() const { VESK_panic("NonTriangle passed to circumcenter\n"); }

GenFace::GenFace(Mesh& m, const NodeSeq& loop) : Face(m, 0), loop_(loop.count()) { Build(m, loop); }

GenFace::GenFace(Mesh& m, const OEdgeSeq& loop, ShellTag) : Face(m, 0), loop_(loop.count()) {
    int k = loop.count();
    for (int i = 0; i < k; ++i)
        if (loop[i].End() != loop[(i + 1) % k].Start()) VESK_panic("GenFace: shell edges do not form a loop");
    // FanArea of two corners is 0 whatever they are, so without this condition the two sides of a
    // slit would be refused.
    if (k > 2) {
        std::vector<Location> corners;
        corners.reserve(static_cast<size_t>(k));
        for (int i = 0; i < k; ++i) corners.push_back(*loop[i].End()->point());
        if (FanArea(corners.data(), k) == 0.0) throw TervanError("creating zero area face", {"TERVAN", "MESH"});
    }
    for (const OEdge& o : loop) {
        loop_.append(o);
        o.edge->FaceAppend(*this);
    }
    SetMark(kShell | kOnBoundary);
    Enter();
}

// Everything is checked before the first edge is made, so that a refused
// polygon leaves the mesh as it was.
void GenFace::Build(Mesh& m, const NodeSeq& loop) {
    int k = loop.count();
    for (int i = 0; i < k; ++i) Edge::CheckEnds(m, *loop[i], *loop[(i + 1) % k]);
    std::vector<Location> corners;
    corners.reserve(static_cast<size_t>(k));
    // The corners start at loop[1], the end of the first edge, so this is the same fan that Size
    // sums over the finished loop.
    for (int i = 0; i < k; ++i) corners.push_back(*loop[(i + 1) % k]->point());
    // A constructor that throws runs ~Face but not ~GenFace, so ReleaseLoop would not detach any
    // edges. This check has to stay ahead of the first FaceAppend.
    if (FanArea(corners.data(), k) == 0.0) throw TervanError("creating zero area face", {"TERVAN", "MESH"});

    for (int i = 0; i < k; ++i) {
        Node* a = loop[i];
        Node* b = loop[(i + 1) % k];
        Edge* e = nullptr;
        // The search looks at the far end of each edge at a and does not stop at a hit, which is
        // why the last one listed wins.
        for (const OEdge& o : a->edgeList())
            if ((o.dir ? o.edge->tail() : o.edge->head()) == b) e = o.edge;
        if (e == nullptr) e = new Edge(m, *a, *b);
        // The direction is 1 when the edge runs from head to tail along the loop. For a step from
        // A to B, an edge stored with head B gets 0 and still reads as starting at A.
        loop_.append(OEdge(e, e->head() == a ? 1 : 0));
        e->FaceAppend(*this);
    }
    Enter();
}

// LoopData still resolves to this class here, so ReleaseLoop can read the loop; it must run before
// loop_ is given up.
GenFace::~GenFace() {
    ReleaseLoop();
    loop_.deleteme();
}

int GenFace::InCircum(const Location&) const { VESK_panic("GenFace::InCircum only valid with triangles"); }

// Cuts the shared run out of both loops and joins the rest at its two ends. With A-B-C and C-B-D
// sharing BC, this polygon contributes CA and AB, the other BD and DC, which closes as C-A-B-D.
// The joint fits because both loops run in the same sense and so cross the shared run in opposite
// directions.
void GenFace::Glue(const Element& o) {
    const Face& other = static_cast<const Face&>(o);
    int n = loop_.count();
    int b = 0;
    auto shared = [&](const Edge* e) { return e->faceList().Contains(const_cast<Face*>(&other)); };
    while (b < n && !shared(loop_[b].edge)) ++b;
    if (b == n) VESK_panic("No shared edges in Face::Glue");

    OEdgeSeq merged(8);
    for (int i = (b + 1) % n; i != b; i = (i + 1) % n)
        if (!shared(loop_[i].edge)) merged.append(loop_[i]);
    const OEdge* ol = other.LoopData();
    int on = other.LoopCount();
    int j = other.LoopIndexOf(*loop_[b].edge);
    for (int i = (j + 1) % on; i != j; i = (i + 1) % on)
        if (!ol[i].edge->faceList().Contains(this)) merged.append(ol[i]);

    // The face lists may change only now, since both walks above use them to recognise shared
    // edges. FaceSubtract is used instead of DropEdge because an edge kept in merged can be
    // without a face for a moment and must not be deleted.
    for (const OEdge& e : loop_) e.edge->FaceSubtract(*this);
    loop_.clear();
    for (const OEdge& e : merged) {
        loop_.append(e);
        e.edge->FaceAppend(*this);
    }
}

// A run is counted where a shared edge follows one that is not shared, taken cyclically. In a
// square, sharing edges 0 and 1 gives one run, while sharing 0 and 2 gives two and is refused, as
// the remaining edges would not form one loop.
bool GenFace::CanGlue(const Element& o) const {
    if (o.Type() != kFace || &o == this) return false;
    const Face& other = static_cast<const Face&>(o);
    int n = loop_.count();
    int sharedCount = 0, runs = 0;
    for (int i = 0; i < n; ++i) {
        bool here = loop_[i].edge->faceList().Contains(const_cast<Face*>(&other));
        bool before = loop_[(i + n - 1) % n].edge->faceList().Contains(const_cast<Face*>(&other));
        if (here) ++sharedCount;
        if (here && !before) ++runs;
    }
    return sharedCount > 0 && sharedCount < n && sharedCount < other.LoopCount() && runs == 1;
}

// The end nodes are listed, so a polygon built from them starts one corner later than this one,
// with the same orientation: for L0, L1, L2 the result is L1, L2, L0.
NodeSeq GenFace::CornersIn(Mesh& m) const {
    NodeSeq corners(loop_.count());
    for (const OEdge& o : loop_) {
        Node* c = o.End();
        Node* n = c->point()->NodeofRegion(m);
        corners.append(n != nullptr ? n : new Node(m, *c));
    }
    return corners;
}

// The copy comes first because it reads this loop, and a copy that throws leaves the original in
// place. Afterwards this object is gone and the caller continues with the returned element.
Element* GenFace::Transfer(Mesh& m) {
    Element* copy = CopyInto(m);
    mesh_->FaceDelete(*this);
    return copy;
}

Element* GenFace::Copy() const { return CopyInto(*mesh_); }

Element* GenFace::CopyInto(Mesh& m) const {
    GenFace* f = new GenFace(m, CornersIn(m));
    // The constructor has already entered the new face, so it sits in the ordinary face list
    // whatever data is copied here, even when the source is a shell polygon.
    f->CopyData(*this);
    return f;
}

void GenFace::Reduce(ElementQueue&) {
    for (const OEdge& o : loop_)
        if (o.edge->isEdge3()) VESK_panic("GenFace::Reduce Called");
}

// Replaces the edges X-N and N-Y by one edge X-Y. Removing C from A-B-C-D finds p = 1 (BC) and q =
// 2 (CD), so slot 1 becomes BD and slot 2 goes, leaving AB, BD, DA. A null result means that the
// face no longer exists.
Face* GenFace::Shorten(const Node& n) {
    int count = loop_.count();
    if (count < 4) {
        mesh_->geomDirty = 1;
        mesh_->FaceDelete(*this);
        return nullptr;
    }
    int p = 0;
    while (p < count && loop_[p].End() != &n) ++p;
    if (p == count) VESK_panic("Face::Shorten");
    int q = (p + 1) % count;
    Node* x = loop_[p].Start();
    Node* y = loop_[q].End();
    // The corners the loop will have, in the order it will hold them (slot
    // p ends at Y, slot q goes): a flat result is refused before anything
    // changes.
    std::vector<Location> after;
    after.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (i != q) after.push_back(i == p ? *y->point() : *loop_[i].End()->point());
    if (FanArea(after.data(), count - 1) == 0.0) {
        std::ostringstream m;
        m << "Flat Triangle: removing the corner at " << *n.point() << " leaves a polygon of no area";
        throw TervanError(m.str(), {"TERVAN", "MESH"});
    }
    mesh_->geomDirty = 1;
    Edge* xn = loop_[p].edge;
    Edge* ny = loop_[q].edge;
    // An edge already joining X and Y is reused, so the neighbour across it and this polygon share
    // one edge.
    Edge* e = y->EdgeMatch(*x);
    if (e == nullptr) e = new Edge(*mesh_, *y, *x);
    if (HasMark(kOnBoundary)) e->SetMark(kOnBoundary);
    e->FaceAppend(*this);
    loop_[p] = OEdge(e, e->head() == x ? 1 : 0);
    // The entry leaves the loop before DropEdge, which may delete ny; after that the loop would
    // hold a dangling pointer.
    loop_.subtract(*ny);
    DropEdge(*xn);
    DropEdge(*ny);
    return this;
}

// Replaces three edges by one. Removing B and C from A-B-C-D-E finds p = 1, so X is A and Y is D,
// and AD, DE, EA remain. With four corners two would be left, so the face is deleted and null
// returned. The two nodes may come in either order.
Face* GenFace::Shorten(const Node& a, const Node& b) {
    int count = loop_.count();
    if (count < 5) {
        mesh_->FaceDelete(*this);
        return nullptr;
    }
    int p = 0;
    while (p < count && !((loop_[p].Start() == &a && loop_[p].End() == &b) ||
                          (loop_[p].Start() == &b && loop_[p].End() == &a)))
        ++p;
    if (p == count) VESK_panic("Face::Shorten - two nodes must be adjacent");
    int before = (p + count - 1) % count;
    int after = (p + 1) % count;
    Node* x = loop_[before].Start();
    Node* y = loop_[after].End();
    Edge* xp = loop_[before].edge;
    Edge* pq = loop_[p].edge;
    Edge* qy = loop_[after].edge;
    Edge* e = y->EdgeMatch(*x);
    if (e == nullptr) e = new Edge(*mesh_, *y, *x);
    if (HasMark(kOnBoundary)) e->SetMark(kOnBoundary);
    e->FaceAppend(*this);
    // Slot p is written before the two subtractions because removing an entry shifts the indices
    // behind it.
    loop_[p] = OEdge(e, e->head() == x ? 1 : 0);
    loop_.subtract(*xp);
    loop_.subtract(*qy);
    DropEdge(*xp);
    DropEdge(*pq);
    DropEdge(*qy);
    return this;
}

// Swaps the edges X-old and old-Y for X-n and n-Y. X and Y are read first, since they are found
// through the edges about to be dropped. Until the second swap is done the loop is open at n, so
// nothing in between may rely on it being closed.
void GenFace::Replace(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("creating an face mesh mismatch");
    if (&n == &old) VESK_panic("same node in replace");
    if (Contains(n)) VESK_panic("creating flat element");
    int count = loop_.count();
    int p = 0;
    while (p < count && loop_[p].End() != &old) ++p;
    if (p == count) VESK_panic("Face::Replace base class replace called");
    int q = (p + 1) % count;
    Node* x = loop_[p].Start();
    Node* y = loop_[q].End();
    Edge* xOld = loop_[p].edge;
    Edge* oldY = loop_[q].edge;

    Edge* xn = x->EdgeMatch(n);
    if (xn == nullptr) xn = new Edge(*mesh_, *x, n);
    loop_[p] = OEdge(xn, xn->head() == x ? 1 : 0);
    xn->FaceAppend(*this);
    DropEdge(*xOld);

    Edge* ny = y->EdgeMatch(n);
    if (ny == nullptr) ny = new Edge(*mesh_, *y, n);
    loop_[q] = OEdge(ny, ny->head() == &n ? 1 : 0);
    ny->FaceAppend(*this);
    DropEdge(*oldY);
}

// The new edge takes over the slot and is oriented by the corner where the old one started, which
// is read before the slot is overwritten. For the loop to stay closed, n must join the same two
// corners; only its mesh is checked.
void GenFace::Replace(Edge& old, Edge& n) {
    if (n.mesh() != mesh_) VESK_panic("creating an face mesh mismatch");
    int i = LoopIndexOf(old);
    if (i < 0) VESK_panic("Face::Replace base class replace called");
    Node* start = loop_[i].Start();
    loop_[i] = OEdge(&n, n.head() == start ? 1 : 0);
    n.FaceAppend(*this);
    DropEdge(old);
}

Location GenFace::ccenter() const { VESK_panic("GenFace::ccenter only valid with triangles"); }

// Starts at the midpoint of ab and moves m times along the perpendicular of ab. For (0,0), (2,0),
// (0,2), d is -4, the midpoint is (1,0) and m is 0.5, giving (1,1). Only an exact zero of d counts
// as collinear, so nearly collinear points give a very distant centre. On false, out is left
// unchanged.
bool CCenter(const Location& a, const Location& b, const Location& c, Location& out) {
    double d = (c.x - b.x) * (b.y - a.y) - (c.y - b.y) * (b.x - a.x);
    if (d == 0.0) return false;
    double mx = (a.x + b.x) / 2.0;
    double my = (a.y + b.y) / 2.0;
    double m = ((mx - (b.x + c.x) / 2.0) * (c.x - b.x) + (c.y - b.y) * (my - (b.y + c.y) / 2.0)) / d;
    out = Location(mx - (b.y - a.y) * m, my + (b.x - a.x) * m, (a.z + b.z) / 2.0);
    return true;
}

// A zero result can also be a true centre at the origin; a caller that must tell the two apart
// needs the overload returning bool.
Location CCenter(const Location& a, const Location& b, const Location& c) {
    Location out;
    if (!CCenter(a, b, c, out)) return LocationZero;
    return out;
}

std::ostream& operator<<(std::ostream& os, const Face& f) {
    const OEdge* l = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) {
        const Location& e = *l[i].End()->point();
        const Location& s = *l[i].Start()->point();
        os << e.x << " " << e.y << " " << e.z << "\t" << s.x << " " << s.y << " " << s.z << "\n";
    }
    return os << std::flush;
}
