/*
 * Shared behaviour of all mesh entities: pooled storage, geometry built on demand, interpolation
 * of field values, and queries on adjacency, reflecting sides and coincident entities in other
 * meshes. Geometry sits in the mesh's cache while the kHasGeom mark on the element tells whether
 * an entry exists, so the two change together. GeomData checks or builds that entry, and
 * interpolation draws on it except for nodes, edges and five-node faces, which get their weights
 * directly. The surface normal relies on ElementMatch to step from the gas mesh to the solids
 * touching it. Where the base has no answer of its own, it returns an empty or neutral result or
 * panics.
 */
#include "mesh/Element.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/EntityPool.h"
#include "mesh/Face.h"
#include "mesh/GeomNormal.h"
#include "mesh/GeomQuad.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Pent.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// The list index and value slot stay at -1, because they belong to the source alone. The queued,
// collected and geometry marks are left out for the same reason: the queue and the cache hold the
// source, not this copy.
Element::Element(const Element& src)
    : mesh_(src.mesh_), marks_(static_cast<unsigned char>(src.marks_ & (kOnBoundary | kChecked | kShell))) {}

Element::~Element() {
    // A queue keeps plain pointers, so an element that died while queued would leave a dangling
    // entry behind.
    if (HasMark(kQueued)) VESK_panic("Fudge");
    // The entry is dropped through mesh_, so the mesh must still exist when an element with
    // geometry is destroyed.
    if (HasMark(kHasGeom)) DropGeom();
}

// The destructor is virtual, so the size handed to delete is that of the
// object's own class: the slot goes back to the pool it came from.
void* Element::operator new(std::size_t size) { return EntityPool::Allocate(size); }

void Element::operator delete(void* p, std::size_t size) { EntityPool::Release(p, size); }

int Element::dimension() const { return mesh_->dim(); }

namespace {

// The geometry shape of an element and its number of corners; false for
// shapes without geometry.
bool ShapeOf(const Element& e, GeomShape& shape, int& corners) {
    // On false, shape and corners are left as they were, so the caller must test the result before
    // reading them.
    switch (e.Type()) {
    case Element::kNode: shape = GeomShape::Node; corners = 1; return true;
    case Element::kEdge: shape = GeomShape::Edge; corners = 2; return true;
    case Element::kFace: {
        const Face& f = static_cast<const Face&>(e);
        if (f.IsTriangle()) { shape = GeomShape::Tri; corners = 3; return true; }
        if (f.IsQuad()) { shape = GeomShape::Quad; corners = 4; return true; }
        return false;
    }
    case Element::kVolume: {
        const Volume& v = static_cast<const Volume&>(e);
        if (v.IsTet()) { shape = GeomShape::Tet; corners = 4; return true; }
        if (v.IsBrick()) { shape = GeomShape::Brick; corners = 8; return true; }
        return false;
    }
    default: return false;
    }
}

}  // namespace

void Element::DropGeom() const {
    mesh_->DropGeomEntry(*this);
    marks_ = static_cast<unsigned char>(marks_ & ~kHasGeom);
}

// Kept geometry goes at once, and the mesh is told separately that its layout changed, even when
// this element had no geometry. An element without a mesh has nobody to tell.
void Element::ForgetGeom() {
    if (HasMark(kHasGeom)) DropGeom();
    if (mesh_ != nullptr) mesh_->LayoutChanged();
}

// A kept entry counts only if it was built in the mesh's current epoch: one built at epoch 4 is
// dropped and rebuilt once the mesh is at 5. The pointer returned is owned by the cache entry, so
// callers must not delete it or hold it across a change of the corners.
const GeomInfoData* Element::GeomData() const {
    unsigned epoch = mesh_->geomEpoch();
    if (HasMark(kHasGeom)) {
        Mesh::GeomEntry& kept = mesh_->GeomEntryFor(*this);
        if (kept.geom != nullptr && kept.epoch == epoch) return kept.geom.get();
        DropGeom();
    }
    GeomShape shape;
    int count = 0;
    if (!ShapeOf(*this, shape, count)) return nullptr;
    // Faces list their corners as the end nodes of their loop, volumes in
    // their stored order: the node order of the geometry. An element that
    // lists more nodes than its shape has corners (an edge with a middle
    // node) has no geometry of that shape.
    NodeSeq nodes(8);
    this->nodes(nodes);
    if (nodes.count() != count) return nullptr;
    std::vector<Location> corners;
    corners.reserve(static_cast<size_t>(nodes.count()));
    for (Node* n : nodes) corners.push_back(*n->point());
    GeomMeshFacts facts;
    facts.dim = mesh_->dim();
    facts.interface = mesh_->kind() == Mesh::kInterface;
    facts.cylindrical = mesh_->server().cylindrical() != 0;
    // Built before the cache entry is asked for, so that an exception on a degenerate element
    // leaves neither an entry nor the mark behind.
    std::unique_ptr<GeomInfoData> geom =
        MakeGeomInfo(shape, corners.data(), static_cast<int>(corners.size()), facts);
    Mesh::GeomEntry& entry = mesh_->GeomEntryFor(*this);
    entry.geom = std::move(geom);
    entry.epoch = epoch;
    marks_ = static_cast<unsigned char>(marks_ | kHasGeom);
    return entry.geom.get();
}

namespace {

// Only a bare pointer to the values is passed on to the geometry, so their number has to be
// checked here. Surplus values are tolerated; too few end the run.
const GeomInfoData& GeometryFor(const Element& e, const std::vector<double>& v) {
    const GeomInfoData* g = e.GeomData();
    if (g == nullptr) throw TervanError("no shape functions for interpolation on this element", {"TERVAN", "MESH"});
    if (static_cast<int>(v.size()) < g->NumNodes()) VESK_panic("Interpolate for malformed element");
    return *g;
}

}  // namespace

double Element::Interpolate(const Location& p, const std::vector<double>& v) const {
    return GeometryFor(*this, v).Interpolate(p, v.data());
}

Location Element::Gradient(const Location& p, const std::vector<double>& v) const {
    return GeometryFor(*this, v).Gradient(p, v.data());
}

void Element::CopyData(const Element& src) { mesh_->DataCopy(*this, src); }

namespace {

// The weights of the quadrilateral of a five-node face's corners P0, P2,
// P3, P4 at p, into w[0 .. 4] in loop-node order (the middle node P1 gets
// none).
bool PentWeights(const Pent& f, const Location& p, double* w) {
    Location q[4] = {*f.LoopNode(0)->point(), *f.LoopNode(2)->point(), *f.LoopNode(3)->point(),
                     *f.LoopNode(4)->point()};
    double v[4];
    // A flat mesh of at most two dimensions uses the plane quadrilateral; interface meshes and
    // faces in three dimensions use the boundary form instead.
    bool planar = f.mesh()->dim() <= 2 && f.mesh()->kind() != Mesh::kInterface;
    bool ok = planar ? GeomInfoQuad(q, false, false).ShapeAt(p, v) : GeomInfoQuadBound(q).ShapeAt(p, v);
    // The four corner weights are spread around slot 1: 0.1, 0.2, 0.3, 0.4 become 0.1, 0, 0.2,
    // 0.3, 0.4. They are written even on failure, so only the returned flag tells whether they may
    // be used.
    w[0] = v[0];
    w[1] = 0.0;
    w[2] = v[1];
    w[3] = v[2];
    w[4] = v[3];
    return ok;
}

}  // namespace

// Collects source nodes and their weights in two parallel lists, then lets the host apply them to
// the data fields. The point of n must be set beforehand, since every weight except a node's own
// is computed from it.
void Element::Interpolate(Node& n) const {
    const Location& p = *n.point();
    NodeSeq from(8);
    std::vector<double> w;
    bool ok = true;
    if (Type() == kNode) {
        from.append(const_cast<Node*>(static_cast<const Node*>(this)));
        w.push_back(1.0);
    } else if (Type() == kEdge) {
        // Linear between the ends (a split edge's middle node plays no
        // part): the head's weight is the distance to the tail over the
        // length, so that each end reproduces its own value.
        const Edge& e = static_cast<const Edge&>(*this);
        from.append(e.head());
        from.append(e.tail());
        double len = e.Length();
        // On an edge of length 4 with p at distance 1 from the head, the head gets 3/4 and the
        // tail 1/4. The weights add up to 1 only while p lies on the segment.
        w.push_back(p.Distance(*e.tail()->point()) / len);
        w.push_back(p.Distance(*e.head()->point()) / len);
    } else if (Type() == kFace && static_cast<const Face&>(*this).IsPent()) {
        const Pent& f = static_cast<const Pent&>(*this);
        for (int i = 0; i < 5; ++i) from.append(f.LoopNode(i));
        w.resize(5);
        ok = PentWeights(f, p, w.data());
    } else {
        const GeomInfoData* g = GeomData();
        if (g == nullptr) throw TervanError("no shape functions for interpolation on this element", {"TERVAN", "MESH"});
        nodes(from);
        int count = from.count();
        if (count > 8) VESK_panic("Interpolate for malformed element");
        std::vector<double> shape(static_cast<size_t>(std::max(g->NumNodes(), count)));
        ok = g->ShapeAt(p, shape.data());
        // Interface geometries number three positions per corner, each
        // carrying the corner's value.
        int stride = g->NumNodes() == 3 * count ? 3 : 1;
        // With 3 corners and 9 positions the stride is 3 and entries 0, 3 and 6 are taken; with 3
        // positions it is 1 and entries 0, 1 and 2 are taken.
        for (int c = 0; c < count; ++c) w.push_back(shape[static_cast<size_t>(stride * c)]);
    }
    // Tested before the host is called, so weights from a failed map never reach the values of n.
    if (!ok) throw NumericalError("Quad::Interpolate Massive Failure");
    mesh_->server().DataInterpolate(n, from, w.data());
}

// Type values equal dimensions, so the mesh's dimension serves as the type: in a mesh of dimension
// 2 this yields the faces.
ElementIter Element::elements() const { return elements(mesh_->dim()); }

ElementIter Element::elements(int type) const {
    switch (type) {
    case kNode: return ElementIter(nodes());
    case kEdge: return ElementsOf(edges());
    case kFace: return ElementIter(faces());
    case kVolume: return ElementIter(volumes());
    default: return ElementIter();
    }
}

void Element::elements(ElementSeq& out) const { elements(mesh_->dim(), out); }

void Element::elements(int type, ElementSeq& out) const {
    // Clearing before the switch makes an unknown type give an empty result instead of stale
    // entries.
    out.clear();
    switch (type) {
    case kNode: {
        NodeSeq s;
        nodes(s);
        for (Node* n : s) out.append(n);
        break;
    }
    case kEdge: {
        OEdgeSeq s(6);
        edges(s);
        for (const OEdge& o : s) out.append(o.edge);
        break;
    }
    case kFace: {
        FaceSeq s;
        faces(s);
        for (Face* f : s) out.append(f);
        break;
    }
    case kVolume: {
        VolumeSeq s;
        volumes(s);
        for (Volume* v : s) out.append(v);
        break;
    }
    default: break;
    }
}

// The casts select the overload for the concrete kind; without them each call would resolve to
// this same method and recurse without end. A kind must override every overload that can be
// reached for it, since the base versions panic.
bool Element::Contains(const Element& e) const {
    switch (e.Type()) {
    case kNode: return Contains(static_cast<const Node&>(e));
    case kEdge: return Contains(static_cast<const Edge&>(e));
    case kFace: return Contains(static_cast<const Face&>(e));
    case kVolume: return Contains(static_cast<const Volume&>(e));
    default: return false;
    }
}

bool Element::Contains(const Node&) const { VESK_panic("called element base class?"); }
bool Element::Contains(const Edge&) const { VESK_panic("called element base class?"); }
bool Element::Contains(const Face&) const { VESK_panic("called element base class?"); }
bool Element::Contains(const Volume&) const { VESK_panic("called element base class?"); }
double Element::Contains(const Location&) const { VESK_panic("called element base class?"); }

namespace {

// The sides that exist in a structure of the given dimension.
int SideCount(int dim) { return dim >= 3 ? 6 : dim == 2 ? 4 : 2; }

}  // namespace

bool Element::isReflect() const {
    int n = SideCount(mesh_->server().dimension());
    for (int s = 0; s < n; ++s)
        if (isReflect(static_cast<ReflectSide>(s))) return true;
    return false;
}

// With this default an element lies on no side, so the masks leave vectors alone and the count is
// 0 until a kind overrides it.
bool Element::isReflect(ReflectSide) const { return false; }

void Element::ReflectMask(Location& v) const {
    int n = SideCount(mesh_->server().dimension());
    for (int s = 0; s < n; ++s) ReflectMask(static_cast<ReflectSide>(s), v);
}

void Element::ReflectMask(ReflectSide side, Location& v) const {
    // Off the side, the vector stays untouched. On the left side (1, 2, 3) becomes (1, 0, 3).
    if (!isReflect(side)) return;
    switch (side) {
    case ReflectTop:
    case ReflectBottom: v.x = 0.0; break;
    case ReflectLeft:
    case ReflectRight: v.y = 0.0; break;
    case ReflectFront:
    case ReflectBack: v.z = 0.0; break;
    }
}

int Element::ReflectCount() const {
    int n = SideCount(mesh_->server().dimension());
    int count = 0;
    for (int s = 0; s < n; ++s)
        if (isReflect(static_cast<ReflectSide>(s))) ++count;
    return count;
}

bool Element::ReflectMatch(const Element& o) const {
    int n = SideCount(mesh_->server().dimension());
    for (int s = 0; s < n; ++s)
        if (isReflect(static_cast<ReflectSide>(s)) != o.isReflect(static_cast<ReflectSide>(s))) return false;
    return true;
}

NodeIter Element::nodes() const { return NodeIter(); }
// Unlike its neighbours this cursor has no empty default, so a kind must override it before
// elements(kEdge) is called on it; the sequence form merely clears.
OEdgeIter Element::edges() const { VESK_panic("Element::edges base class called"); }
FaceIter Element::faces() const { return FaceIter(); }
VolumeIter Element::volumes() const { return VolumeIter(); }
void Element::nodes(NodeSeq& out) const { out.clear(); }
void Element::edges(OEdgeSeq& out) const { out.clear(); }
void Element::faces(FaceSeq& out) const { out.clear(); }
void Element::volumes(VolumeSeq& out) const { out.clear(); }
ElementIter Element::lower() const { return ElementIter(); }
void Element::lower(ElementSeq& out) const { out.clear(); }
ElementIter Element::higher() const { return ElementIter(); }
void Element::higher(ElementSeq& out) const { out.clear(); }

int Element::NodeLen() const { VESK_panic("Element::NodeLen base class call"); }
double Element::Size() const { return 0.0; }
int Element::InCircum(const Location&) const { VESK_panic("calling circumscribe for base element????"); }

// The volumes of other meshes on the faces that coincide with this
// volume's first face, kept when they sit on the same points.
void Element::ElementMatch(ElementSeq& out) const {
    out.clear();
    ElementSeq low;
    lower(low);
    if (low.count() == 0) return;
    ElementSeq matches(2);
    // One lower entity is enough to start from, because an element on the same points must also
    // have a copy of that one. The call is virtual and so descends through the kinds, and Match
    // then confirms the candidates found above each copy.
    low[0]->ElementMatch(matches);
    ElementSeq high;
    for (Element* m : matches) {
        m->higher(high);
        for (Element* h : high) {
            if (h->HasMark(kOnBoundary)) continue;
            if (h->Match(*this)) out.append(h);
        }
    }
}

ElementIter Element::Matches() const {
    ElementSeq es(2);
    ElementMatch(es);
    return ElementIterSeq(es);
}

bool Element::Match(const Element&) const { VESK_panic("Element::Match"); }

// The first coincident element whose mesh compares equal to m wins.
Element* Element::ElementofRegion(const Mesh& m) const {
    ElementSeq emat(3);
    ElementMatch(emat);
    for (Element* e : emat)
        if (*e->mesh() == m) return e;
    return nullptr;
}

bool Element::IsExposed() const {
    ElementSeq emat(3);
    ElementMatch(emat);
    for (Element* e : emat) {
        int k = e->mesh()->kind();
        if (k == Mesh::kGas || k == Mesh::kInvisible) return true;
    }
    return false;
}

Location Element::position() const { return LocationZero; }

Location Element::Normal(Mesh&, Mesh&) const { return LocationZero; }

// Goes from the gas copy to the boundary pieces around it, edges in two dimensions and faces in
// three, and from each to its copies in bulk meshes. Their normals point out of the solid, so
// InwardUnit has to turn the sum as well as scale it.
Location Element::SurfaceNormal() const {
    MeshHost& host = mesh_->server();
    Mesh* gas = host.gasMesh();
    Element* g = gas != nullptr ? ElementofRegion(*gas) : nullptr;
    if (g == nullptr) throw TervanError("No gas in Surface Normal", {"TERVAN", "MESH"});
    Location sum;
    ElementSeq around;
    g->elements(host.dimension() - 1, around);
    ElementSeq eleseq(3);
    for (Element* e : around) {
        if (e->HasMark(kShell)) continue;
        e->ElementMatch(eleseq);
        for (Element* c : eleseq)
            if (!c->HasMark(kShell) && c->mesh()->kind() == Mesh::kBulk) sum += c->Normal(*c->mesh(), *gas);
    }
    // Masking comes before scaling so that the result keeps unit length: on a left side (3, 4, 0)
    // is first cut to (3, 0, 0).
    ReflectMask(sum);
    return InwardUnit(sum);
}

// Works within one mesh, which is therefore passed as both sides of Normal, and sums only the
// adjacent pieces marked as boundary.
Location Element::InteriorNormal(int sideMask) const {
    ElementSeq around(3);
    elements(mesh_->server().dimension() - 1, around);
    Location sum;
    for (Element* e : around)
        if (e->HasMark(kOnBoundary)) sum += e->Normal(*mesh_, *mesh_);
    // Top and bottom are absent from the list, so the x component survives even on those sides.
    if (sideMask != 0)
        for (ReflectSide s : {ReflectLeft, ReflectRight, ReflectFront, ReflectBack}) ReflectMask(s, sum);
    return InwardUnit(sum);
}

// Gluing, shadowing and the geometry notice are optional, with defaults that do nothing; the
// remaining edits need a concrete kind and end the run here.
void Element::Glue(const Element&) {}
bool Element::CanGlue(const Element&) const { return true; }
Element* Element::Transfer(Mesh&) { VESK_panic("Element::Transfer"); }
Element* Element::Copy() const { VESK_panic("Element::Copy"); }
Element* Element::CopyInto(Mesh&) const { VESK_panic("Element::CopyInto"); }
void Element::Reduce(ElementQueue&) { VESK_panic("Element::Reduce Base Class call"); }
void Element::Shadowed(Mesh&, LocationSeq&) const {}
void Element::GeomDirty() {}
int Element::Type() const { VESK_panic("Element:ElementType called on Base Class"); }
bool Element::isOnSkeletal() const { VESK_panic("Element::isOnSkeletal call to base class"); }

// The cursor gets a sequence of its own, so later changes to s do not disturb it. Orientation is
// lost on the way.
ElementIter ElementsOf(const OEdgeSeq& s) {
    ElementSeq es(s.count());
    for (const OEdge& o : s) es.append(o.edge);
    return ElementIterSeq(es);
}

ElementIter ElementsOf(OEdgeIter it) {
    ElementSeq es(it.Count());
    while (++it) es.append(it->edge);
    return ElementIterSeq(es);
}
