#include "fields/DataManager.h"

#include "fields/BaseData.h"
#include "fields/FieldServer.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Shell.h"

MeshDataManager::MeshDataManager(FieldServer& fs, int type, Mesh& m) : fs_(fs), type_(type), mesh_(m) {}

// The first block keeps the old sizes; above it the space grows by half,
// so that growing a mesh to N elements copies every field O(N) times in
// all while a large mesh leaves at most a third of its slots unused
// (doubling left up to half, about 100 bytes per node of a 3D structure).
void MeshDataManager::Grow() {
    int old = capacity_;
    int size = old > 0 ? old + old / 2 : mesh_.kind() == Mesh::kInterface ? kFirstInterfaceBlock : kFirstBlock;
    // Exactly the new size: resize alone would double the storage.
    slots_.reserve(static_cast<size_t>(size));
    slots_.resize(static_cast<size_t>(size));
    for (BaseData* f : fs_.fields()) f->Resize(type_, mesh_, old, size);
    for (int s = old; s < size; ++s) PushFree(s);
    capacity_ = size;
}

void MeshDataManager::PushFree(int slot) {
    slots_[static_cast<size_t>(slot)] = FreeLink(freeTop_);
    freeTop_ = slot;
    ++freeCount_;
}

void MeshDataManager::Allocate(Element& e) {
    if (freeCount_ == 0) Grow();
    int slot = freeTop_;
    std::uintptr_t& entry = slots_[static_cast<size_t>(slot)];
    if (!IsFree(entry)) VESK_panic("MeshDataManager::reusuing data space");
    freeTop_ = NextFree(entry);
    --freeCount_;
    entry = reinterpret_cast<std::uintptr_t>(&e);
    e.SetSlot(slot);
    for (BaseData* f : fs_.fields()) f->DataClear(e);
}

// A slot of -1, or one that is not the element's own, is left alone: a
// second release must not push the slot twice.
void MeshDataManager::Destroy(Element& e) {
    int slot = e.Slot();
    if (slot >= 0 && slot < capacity_ && slots_[static_cast<size_t>(slot)] == reinterpret_cast<std::uintptr_t>(&e))
        PushFree(slot);
    e.SetSlot(-1);
}

Element* MeshDataManager::Owner(int slot) const {
    if (slot < 0 || slot >= capacity_) return nullptr;
    std::uintptr_t entry = slots_[static_cast<size_t>(slot)];
    return IsFree(entry) ? nullptr : reinterpret_cast<Element*>(entry);
}

namespace {

// The entities of one type of a mesh, in compacted list order.
template <class F>
void ForEachOfType(Mesh& m, int type, F f) {
    switch (type) {
    case Element::kNode:
        for (Node* n : m.Nodes()) f(*n);
        break;
    case Element::kEdge:
        for (Edge* e : m.Edges()) f(*e);
        break;
    case Element::kFace:
        for (Face* x : m.Faces()) f(*x);
        break;
    case Element::kVolume:
        for (Volume* v : m.Volumes()) f(*v);
        break;
    default: break;
    }
}

}  // namespace

// A free slot below the list's length takes the element that should hold
// it, its values moving with it.
void MeshDataManager::Sort() {
    int j = 0;
    int index = mesh_.Index();
    ForEachOfType(mesh_, type_, [&](Element& a) {
        if (j >= capacity_) return;
        Element* b = Owner(j);
        if (b != &a) {
            int from = a.Slot();
            if (b != nullptr) {
                for (BaseData* f : fs_.fields()) f->Swap(a, *b);
                slots_[static_cast<size_t>(from)] = reinterpret_cast<std::uintptr_t>(b);
                b->SetSlot(from);
            } else {
                for (BaseData* f : fs_.fields()) f->CopyData(type_, index, from, index, j);
                // Slot `from` takes j's place in the free stack.
                std::uintptr_t link = slots_[static_cast<size_t>(j)];
                if (freeTop_ == j) {
                    freeTop_ = from;
                } else {
                    int s = freeTop_;
                    while (NextFree(slots_[static_cast<size_t>(s)]) != j) s = NextFree(slots_[static_cast<size_t>(s)]);
                    slots_[static_cast<size_t>(s)] = FreeLink(from);
                }
                slots_[static_cast<size_t>(from)] = link;
            }
            slots_[static_cast<size_t>(j)] = reinterpret_cast<std::uintptr_t>(&a);
            a.SetSlot(j);
        }
        ++j;
    });
}

DataManager::DataManager(FieldServer& fs, int type) : fs_(fs), type_(type) {}

DataManager::~DataManager() = default;

void DataManager::UpdateMeshCnt(int number, Mesh& m) {
    int old = TableLength();
    if (number >= old) {
        int size = old;
        while (number >= size) size += 32;
        for (BaseData* f : fs_.fields()) f->UpdateMeshCnt(type_, old, size);
        table_.resize(static_cast<size_t>(size));
    }
    table_[static_cast<size_t>(number)] = std::make_unique<MeshDataManager>(fs_, type_, m);
    for (BaseData* f : fs_.fields()) f->AddNewMesh(type_, m);
}

MeshDataManager& DataManager::Manager(const Element& e, const char* what) const {
    MeshDataManager* m = ForMesh(e.mesh()->Index());
    if (m == nullptr) VESK_panic(std::string("no data entered for this region in ") + what);
    return *m;
}

void DataManager::Allocate(Element& e) { Manager(e, "Allocate").Allocate(e); }

void DataManager::Destroy(Element& e) {
    if (e.Slot() < 0) return;
    Manager(e, "Destroy").Destroy(e);
}

void DataManager::DataCopy(const Element& to, const Element& from) const {
    for (BaseData* f : fs_.fields()) f->DataCopy(to, from);
}

int DataManager::SpaceRequired(const Mesh& m) const {
    MeshDataManager* mm = ForMesh(m.Index());
    return mm != nullptr ? mm->Capacity() : 0;
}

MeshDataManager* DataManager::ForMesh(int number) const {
    if (number < 0 || number >= TableLength()) return nullptr;
    return table_[static_cast<size_t>(number)].get();
}

void DataManager::Sort() {
    for (auto& m : table_)
        if (m) m->Sort();
}

void DataManager::clear() { table_.clear(); }

void DataManager::Forget(int number) {
    if (number >= 0 && number < TableLength()) table_[static_cast<size_t>(number)].reset();
}
