/*
 * Keeps a mesh's entity lists, geometry cache and registration in step with the structure that
 * holds it. Construction registers the mesh and then reads the dimension, which later picks the
 * list that counts as its cells. Entities report joining and leaving through DataAllocate and
 * DataDestroy, which draw a new layout stamp before passing the call to the structure. A region
 * change updates the interface meshes on this mesh first, then its own kind and the set it is
 * listed in.
 */
#include "mesh/Mesh.h"

#include <algorithm>
#include <limits>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshKinds.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/SuperBound.h"
#include "mesh/Volume.h"

Mesh::Mesh(MeshHost& host, const MeshRegion& region) : region_(&region), server_(&host) {
    Init();
    kind_ = kBulk;
    host.bulkMeshes().append(this);
}

Mesh::Mesh(MeshHost& host) : server_(&host) { Init(); }

namespace {

// The source of layout stamps, shared by every mesh of the process.
unsigned long lastLayoutStamp = 0;

}  // namespace

void Mesh::LayoutChanged() { layoutStamp_ = ++lastLayoutStamp; }

Mesh::GeomEntry& Mesh::GeomEntryFor(const Element& e) const {
    int slot = e.Slot();
    int type = e.Type();
    if (slot < 0 || type < 0 || type > 3) {
        GeomEntry& entry = geomByAddress_[&e];
        entry.owner = &e;
        return entry;
    }
    std::vector<GeomEntry>& table = geomBySlot_[type];
    // The table grows to fit the slot: slot 5 in a table of 3 makes it 6 long. Growing moves the
    // entries, so a reference obtained earlier for the same type must not be held across this
    // call.
    if (static_cast<size_t>(slot) >= table.size()) table.resize(static_cast<size_t>(slot) + 1);
    GeomEntry& entry = table[static_cast<size_t>(slot)];
    if (entry.owner != &e) {
        // The slot's entry went with its element (DropGeomEntry): a foreign
        // owner here is a slot moved without the notice.
        entry.geom.reset();
        // A mesh's geometry epoch starts at 1, so 0 marks the entry as not yet built.
        entry.epoch = 0;
        entry.owner = &e;
    }
    return entry;
}

// The element's type is not asked: this runs from its destructor, where
// the kind is gone; an entry is known by its owner.
void Mesh::DropGeomEntry(const Element& e) const {
    // The same slot number can be in use in several of the four type tables, so each is searched
    // and the owner check picks out this element's entry.
    int slot = e.Slot();
    if (slot >= 0)
        for (std::vector<GeomEntry>& table : geomBySlot_)
            if (static_cast<size_t>(slot) < table.size() && table[static_cast<size_t>(slot)].owner == &e) {
                GeomEntry& entry = table[static_cast<size_t>(slot)];
                entry.geom.reset();
                // With the owner cleared, the next element to take this slot goes through the
                // reset in GeomEntryFor, even if it was allocated at the same address as this one.
                entry.owner = nullptr;
            }
    if (!geomByAddress_.empty()) geomByAddress_.erase(&e);
}

void Mesh::Init() {
    LayoutChanged();
    server_->AddMesh(*this);
    dim_ = server_->dimension();
    quad = server_->quadFlag();
}

Mesh::~Mesh() {
    if (kind_ != kInterface)
        for (Mesh* m : server_->meshes())
            if (m != nullptr && m != this && m->kind_ == kInterface) static_cast<InterfaceMesh*>(m)->ForgetSide(*this);
    // The entities must go here, in the destructor body: their destructors call DropGeomEntry, and
    // the cache members, declared after the lists, would already be destroyed by the time the
    // lists' own destructors ran.
    DeleteEntities();
}

void Mesh::DeleteEntities() {
    shell_.clear();
    volumeList_.clear();
    faceList_.clear();
    edgeList_.clear();
    nodeList_.clear();
}

void Mesh::clear() { DeleteEntities(); }

NodeList& Mesh::Nodes() {
    nodeList_.compact();
    return nodeList_;
}

EdgeList& Mesh::Edges() {
    edgeList_.compact();
    return edgeList_;
}

FaceList& Mesh::Faces() {
    faceList_.compact();
    return faceList_;
}

VolumeList& Mesh::Volumes() {
    volumeList_.compact();
    return volumeList_;
}

ElementIter Mesh::elements() {
    switch (dim_) {
    case 0: return ElementIter(NodeIter(Nodes()));
    case 1: return ElementIter(EdgeIter(Edges()));
    case 2: return ElementIter(FaceIter(Faces()));
    case 3: return ElementIter(VolumeIter(Volumes()));
    default: return ElementIter();
    }
}

int Mesh::ElementCount() {
    switch (dim_) {
    case 0: return Nodes().count();
    case 1: return Edges().count();
    case 2: return Faces().count();
    case 3: return Volumes().count();
    default: return 0;
    }
}

void Mesh::NodeDelete(Node& n) { nodeList_.subtract(&n); }

void Mesh::EdgeDelete(Edge& e) {
    // An edge shared by two triangles therefore outlives the removal of the first and can go only
    // once the second has left its face list too.
    if (e.faceList().count() != 0) return;
    if (e.HasMark(Element::kShell)) shell_.subtract(&e);
    else edgeList_.subtract(&e);
}

void Mesh::FaceDelete(Face& f) {
    if (f.HasMark(Element::kShell)) shell_.subtract(&f);
    else faceList_.subtract(&f);
}

void Mesh::VolumeDelete(Volume& v) {
    if (v.HasMark(Element::kShell)) shell_.subtract(&v);
    else volumeList_.subtract(&v);
}

void Mesh::ElementDelete(Element& e) {
    switch (e.Type()) {
    case Element::kNode: NodeDelete(static_cast<Node&>(e)); break;
    case Element::kEdge: EdgeDelete(static_cast<Edge&>(e)); break;
    case Element::kFace: FaceDelete(static_cast<Face&>(e)); break;
    case Element::kVolume: VolumeDelete(static_cast<Volume&>(e)); break;
    default: break;
    }
}

// Every entity passes here when it joins or leaves the mesh: the layout
// changed.
void Mesh::DataAllocate(Element& e) {
    LayoutChanged();
    server_->DataAllocate(e);
}
void Mesh::DataCopy(Element& to, const Element& from) { server_->DataCopy(to, from); }
void Mesh::DataDestroy(Element& e) {
    LayoutChanged();
    server_->DataDestroy(e);
}

int Mesh::DataSize() {
    return std::max({0, Nodes().count(), Edges().count(), Faces().count(), Volumes().count()});
}

void Mesh::BoundingBox(Location& lo, Location& hi) {
    NodeList& nodes = Nodes();
    if (nodes.count() == 0) return;
    lo = hi = *nodes[0]->point();
    for (Node* n : nodes) {
        const Location& p = *n->point();
        lo = Location(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Location(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
}

void Mesh::SetNodalIndices() {
    int i = 0;
    for (Node* n : Nodes()) n->SetNodalIndex(i++);
}

// The new interface regions are found before anything changes, so that a
// refused pair leaves the meshes as they were.
void Mesh::ChangeMater(const MeshRegion& r) {
    // An interface mesh only takes the region it is given, so the calls made below for the
    // collected changes end here and do not spread further.
    if (kind_ == kInterface) {
        region_ = &r;
        return;
    }
    struct Change {
        Mesh* mesh;
        const MeshRegion* region;
    };
    std::vector<Change> changes;
    for (Mesh* m : server_->meshes()) {
        if (m == nullptr || m->kind_ != kInterface) continue;
        InterfaceMesh* im = static_cast<InterfaceMesh*>(m);
        Mesh* s1 = im->side1();
        Mesh* s2 = im->side2();
        if (s1 == nullptr || s2 == nullptr || (s1 != this && s2 != this)) continue;
        // This mesh still holds its old region at this point, so its side of the pair is taken
        // from r and the other side from that mesh's current region.
        const MeshRegion& a = s1 == this ? r : *s1->region();
        const MeshRegion& b = s2 == this ? r : *s2->region();
        changes.push_back({im, &server_->InterfaceRegion(a, b)});
    }
    region_ = &r;
    for (const Change& c : changes) c.mesh->ChangeMater(*c.region);
    bool invisible = r.pdbName() == "invisible";
    // Kind and set change together, so that a mesh is listed where its kind says. A gas mesh
    // matches neither branch and keeps both, whatever the region's name.
    if (invisible && (kind_ == kBulk || kind_ == kAni)) {
        kind_ = kInvisible;
        server_->bulkMeshes().subtract(this);
        server_->invisibleMeshes().append(this);
    } else if (!invisible && kind_ == kInvisible) {
        kind_ = kBulk;
        server_->invisibleMeshes().subtract(this);
        server_->bulkMeshes().append(this);
    }
}
