/*
 * Runs one structure: its meshes, boundaries, data fields and four slot managers, one per element
 * type. A mesh that is added or removed is entered in or dropped from all four managers, and
 * elements then get and return their value slots through the manager of their type. Named fields
 * are also indexed by name, which the find functions search. Changes to the meshes mark the
 * structure stale, so that the linked plot copy is rebuilt when next asked for. Teardown follows a
 * fixed order, because meshes, fields and managers refer to one another.
 */
#include "fields/FieldServer.h"

#include <algorithm>
#include <string>

#include "fields/AniMesh.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/DataManager.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

FieldServer* fs = nullptr;

FieldServer& BuiltStructure(const std::string& command) {
    // A structure whose meshes hold no nodes is refused just like a missing one.
    if (fs == nullptr || fs->MaxNodes() == 0)
        throw TervanError(command + ": no structure: run init first", {"TERVAN", "NOSTRUCTURE", command});
    return *fs;
}
FieldServerList* fslist = nullptr;

std::function<int(Mesh&)> FieldServer::voronoi;
int FieldServer::keepTolerance_ = 0;
std::function<FieldServer*(FieldServer&)> FieldServer::makePlot;

namespace {

// The list is a function-local static, built at the first call, so a hook can be registered from
// another file's static initialiser whatever the initialisation order.
std::vector<FieldServer::DeleteHook>& DeleteHooks() {
    static std::vector<FieldServer::DeleteHook> hooks;
    return hooks;
}

}  // namespace

FieldServer::FieldServer(const std::string& name) : name_(name), bounds_(2), fields_(2) {
    InstallBoundHooks();
    for (int k = 0; k < 4; ++k) managers_[k] = std::make_unique<DataManager>(*this, k);
    // The tolerance is static, so it applies to every structure at once: a lengthScale of 100
    // gives 1e-6. A nonzero keepTolerance_ leaves the present value standing when a further
    // structure is made.
    if (keepTolerance_ == 0) Location::epsilon = 1e-8 * simopts.lengthScale;
}

// The meshes go while the data managers still serve their slots, the
// fields while the managers still know every mesh.
FieldServer::~FieldServer() {
    // Hooks run first, while meshes, fields and managers can still be read.
    for (const DeleteHook& h : DeleteHooks()) h(*this);
    ForgetPlotLinks();
    if (::fs == this) ::fs = nullptr;
    solutionStore_.reset();
    bounds_.clear();
    DeleteMeshes();
    DeleteCoordinates();
    fields_.clear();
    saved_ = nullptr;
    for (auto& m : managers_) m.reset();
    delete octTree_;
    octTree_ = nullptr;
}

void FieldServer::AddBound(Bound& b) {
    out::Write("Current Number of Boundaries = " + std::to_string(bounds_.count()) +
               ". Adding New Boundary: " + b.name() + "\n");
    bounds_.append(&b);
    // Renumbers the whole list so that a boundary's number equals its position.
    for (int i = 0; i < bounds_.count(); ++i) bounds_[i]->SetNumber(i);
}

void FieldServer::AddDeleteHook(DeleteHook hook) { DeleteHooks().push_back(std::move(hook)); }

// Cuts the link from both ends, so neither this structure's copy nor its owner keeps a pointer to
// it.
void FieldServer::ForgetPlotLinks() {
    if (plotCopy_ != nullptr) plotCopy_->plotOwner_ = nullptr;
    if (plotOwner_ != nullptr) plotOwner_->plotCopy_ = nullptr;
    plotCopy_ = nullptr;
    plotOwner_ = nullptr;
}

void FieldServer::clear() {
    solutionStore_.reset();
    bounds_.clear();
    DeleteMeshes();
    fields_.clear();
    saved_ = nullptr;
    for (auto& m : managers_) m->clear();
    DeleteCoordinates();
    cylindrical_ = 0;
    DestroyOctTree();
    if (plotCopy_ != nullptr) {
        FieldServer* copy = plotCopy_;
        // The link is cut before the list is touched; if leaving the list destroys the copy, its
        // destructor finds no owner to update.
        copy->plotOwner_ = nullptr;
        plotCopy_ = nullptr;
        if (fslist != nullptr)
            for (FieldServer* f : *fslist)
                if (f == copy) {
                    fslist->subtract(copy);
                    // The list has just changed under the iteration, so the loop must not go on.
                    break;
                }
    }
    SetStale();
}

void FieldServer::cleardata() {
    DestroyOctTree();
    fields_.clear();
    saved_ = nullptr;
}

void FieldServer::cleargas() {
    gas().clear();
    SetStale();
}

Mesh& FieldServer::Added(Mesh& m) {
    SetStale();
    return m;
}

Mesh& FieldServer::MakeBulk(const Material& m) { return Added(*new Mesh(*this, m)); }
Mesh& FieldServer::MakeBulkAni(const Material& m) { return Added(*new AniMesh(*this, m)); }
Mesh& FieldServer::MakeGas(const Material& m) { return Added(*new GasMesh(*this, m)); }
Mesh& FieldServer::MakeInvis(const Material& m) { return Added(*new InvisibleMesh(*this, m)); }
Mesh& FieldServer::MakeInterface(const Interface& i) { return Added(*new InterfaceMesh(*this, i, nullptr, nullptr)); }

// The mesh must have a region, and that region must really be a Region: the static cast checks
// neither.
Region& FieldServer::RegionOf(const Mesh& m) { return *static_cast<Region*>(const_cast<MeshRegion*>(m.region())); }

// Each region appears once, in the order its first mesh comes. With bulkOnly the mesh kind
// decides, otherwise the mesh must have the structure's own dimension.
std::vector<Region*> FieldServer::MeshRegions(bool bulkOnly) const {
    std::vector<Region*> out;
    for (Mesh* m : meshes()) {
        bool take = bulkOnly ? (m->kind() == Mesh::kBulk || m->kind() == Mesh::kAni) : m->dim() == dimension();
        if (!take || m->region() == nullptr) continue;
        Region* r = &RegionOf(*m);
        bool seen = false;
        for (Region* x : out) seen = seen || x == r;
        if (!seen) out.push_back(r);
    }
    return out;
}

// Must run before any element of the mesh asks for a slot, since allocating without a mesh manager
// panics.
void FieldServer::MeshAdded(Mesh& m) {
    for (auto& mgr : managers_) mgr->UpdateMeshCnt(m.Index(), m);
    SetStale();
}

// Elements of the mesh must have given up their slots by now: releasing one that still holds a
// slot would find no manager and panic.
void FieldServer::MeshRemoved(int index) {
    for (auto& mgr : managers_) mgr->Forget(index);
    SetStale();
}

void FieldServer::DataAllocate(Element& e) { managers_[e.Type()]->Allocate(e); }

void FieldServer::DataDestroy(Element& e) {
    // The destructor resets the managers one by one, so a release that finds its manager gone is
    // ignored.
    if (managers_[e.Type()]) managers_[e.Type()]->Destroy(e);
}

void FieldServer::DataCopy(Element& to, const Element& from) { managers_[to.Type()]->DataCopy(to, from); }

const MeshRegion& FieldServer::InterfaceRegion(const MeshRegion& a, const MeshRegion& b) {
    return *MakeInterfaceMaterial(dynamic_cast<const Region*>(&a), dynamic_cast<const Region*>(&b));
}

BaseData* FieldServer::BaseFindMatch(const std::string& name, DataType type) const {
    auto it = fieldNames_.find(name);
    if (it == fieldNames_.end()) return nullptr;
    // The list is in serial order, so among fields of the same name and a fitting type the one
    // with the lowest serial wins.
    for (BaseData* f : it->second)
        if (type == kAnyData || f->Type() == type) return f;
    return nullptr;
}

void FieldServer::FieldNamed(BaseData& d) {
    std::vector<BaseData*>& same = fieldNames_[d.name()];
    // Inserts by serial, whatever the order of naming: with serials 3 and 9 present, 5 goes
    // between them.
    auto at = std::upper_bound(same.begin(), same.end(), &d,
                               [](const BaseData* a, const BaseData* b) { return a->serial() < b->serial(); });
    same.insert(at, &d);
}

// Call it while d still carries the old name, as that name is the lookup key.
void FieldServer::FieldUnnamed(BaseData& d) {
    auto it = fieldNames_.find(d.name());
    if (it == fieldNames_.end()) return;
    std::vector<BaseData*>& same = it->second;
    same.erase(std::remove(same.begin(), same.end(), &d), same.end());
    if (same.empty()) fieldNames_.erase(it);
}

namespace {

template <class T>
T* FindKind(const std::unordered_map<std::string, std::vector<BaseData*>>& names, const std::string& name) {
    auto it = names.find(name);
    if (it == names.end()) return nullptr;
    for (BaseData* f : it->second)
        if (T* t = dynamic_cast<T*>(f)) return t;
    return nullptr;
}

}  // namespace

RealData* FieldServer::RealFindMatch(const std::string& name) const { return FindKind<RealData>(fieldNames_, name); }
IntData* FieldServer::IntFindMatch(const std::string& name) const { return FindKind<IntData>(fieldNames_, name); }
LocationData* FieldServer::VectorFindMatch(const std::string& name) const {
    return FindKind<LocationData>(fieldNames_, name);
}

void FieldServer::DataDelete(BaseData& d) {
    // saved_ may point at this field and must not outlive it.
    if (&d == saved_) saved_ = nullptr;
    fields_.subtract(&d);
}

namespace {

// An empty result means the slot is sound. Both directions are checked: the element has a slot,
// and the manager's entry for that slot leads back to this element.
std::string CheckOwner(const FieldServer& fs, const Element& e, const Mesh& m, const char* what) {
    MeshDataManager* mm = fs.dataManager(e.Type()).ForMesh(m.Index());
    if (mm == nullptr) return std::string("no slot manager for ") + what + " of mesh " + std::to_string(m.Index());
    if (e.Slot() < 0 || mm->Owner(e.Slot()) != &e)
        return std::string(what) + " of mesh " + std::to_string(m.Index()) + " at list index " +
               std::to_string(e.ListIndex()) + " does not own its slot " + std::to_string(e.Slot());
    return {};
}

}  // namespace

std::string FieldServer::SlotFault() {
    std::string fault;
    for (Mesh* m : meshes()) {
        for (Node* n : m->Nodes())
            if (!(fault = CheckOwner(*this, *n, *m, "node")).empty()) return fault;
        for (Edge* e : m->Edges())
            if (!(fault = CheckOwner(*this, *e, *m, "edge")).empty()) return fault;
        for (Face* f : m->Faces())
            if (!(fault = CheckOwner(*this, *f, *m, "face")).empty()) return fault;
        for (Volume* v : m->Volumes())
            if (!(fault = CheckOwner(*this, *v, *m, "volume")).empty()) return fault;
        ElementList& shell = m->Shell();
        for (int i = 0; i < shell.count(); ++i)
            if (shell[i] != nullptr && !(fault = CheckOwner(*this, *shell[i], *m, "shell element")).empty())
                return fault;
    }
    return fault;
}

// A sum over the meshes, not the largest count: meshes of 100 and 50 nodes give 150.
int FieldServer::MaxNodes() {
    int n = 0;
    for (Mesh* m : meshes()) n += m->Nodes().count();
    return n;
}

int FieldServer::MaxEdges() {
    int n = 0;
    for (Mesh* m : meshes()) n += m->Edges().count();
    return n;
}

int FieldServer::MaxFaces() {
    int n = 0;
    for (Mesh* m : meshes()) n += m->Faces().count();
    return n;
}

int FieldServer::Compute(int) {
    for (Mesh* m : meshes()) m->SetNodalIndices();
    int changed = 0;
    // A tensor-product mesh keeps its grid.
    if (voronoi)
        for (Mesh* m : meshes())
            if (m->kind() != Mesh::kAni) changed += voronoi(*m);
    // Geometry comes last because the voronoi hook may have changed the meshes.
    for (Mesh* m : meshes()) m->ComputeGeom();
    return changed > 0 ? 1 : 0;
}

FieldServer* FieldServer::FSPlot() {
    // Without a makePlot hook the present link is returned as it is, null or stale.
    if ((plotCopy_ == nullptr || plotStale_) && makePlot) SetPlotCopy(makePlot(*this));
    return plotCopy_;
}

// Keeps the links one to one: the former copy loses its owner, and a copy taken from another
// structure is unlinked there first. The former copy is not deleted here.
void FieldServer::SetPlotCopy(FieldServer* copy) {
    if (plotCopy_ != nullptr) plotCopy_->plotOwner_ = nullptr;
    if (copy != nullptr && copy->plotOwner_ != nullptr) copy->plotOwner_->plotCopy_ = nullptr;
    plotCopy_ = copy;
    if (copy != nullptr) copy->plotOwner_ = this;
}

// Length of the common prefix: "node" and "normal" give 2. Neither pointer may be null.
int MatchLength(const char* a, const char* b) {
    int n = 0;
    while (a[n] != '\0' && b[n] != '\0' && a[n] == b[n]) ++n;
    return n;
}
