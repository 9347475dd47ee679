#include "mesh/Element.h"

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Shell.h"

Element::Element(const Element& src)
    : mesh_(src.mesh_), marks_(static_cast<unsigned char>(src.marks_ & (kOnBoundary | kChecked | kShell))) {}

Element::~Element() {
    if (HasMark(kQueued)) VESK_panic("Fudge");
}

int Element::dimension() const { return mesh_->dim(); }

void Element::CopyData(const Element& src) { mesh_->DataCopy(*this, src); }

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

bool Element::isReflect(ReflectSide) const { return false; }

void Element::ReflectMask(Location& v) const {
    int n = SideCount(mesh_->server().dimension());
    for (int s = 0; s < n; ++s) ReflectMask(static_cast<ReflectSide>(s), v);
}

void Element::ReflectMask(ReflectSide side, Location& v) const {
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

void Element::Glue(const Element&) {}
bool Element::CanGlue(const Element&) const { return true; }
Element* Element::Transfer(Mesh&) { VESK_panic("Element::Transfer"); }
Element* Element::Copy() const { VESK_panic("Element::Copy"); }
Element* Element::CopyInto(Mesh&) const { VESK_panic("Element::CopyInto"); }
void Element::Reduce(ElementQueue&) { VESK_panic("Element::Reduce Base Class call"); }
void Element::GeomDirty() {}
int Element::Type() const { VESK_panic("Element:ElementType called on Base Class"); }
bool Element::isOnSkeletal() const { VESK_panic("Element::isOnSkeletal call to base class"); }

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
