// The value-slot managers. Every node, edge, face and volume of a structure
// holds a slot, unique among the elements of its type in its mesh, that
// indexes its entry in every per-mesh array of every data field. A
// structure has one DataManager per element type, holding one
// MeshDataManager per mesh number; when a manager grows a mesh's slot space
// every field grows its arrays with it.
#ifndef TERVAN_FIELDS_DATAMANAGER_H
#define TERVAN_FIELDS_DATAMANAGER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Element;
class FieldServer;
class Mesh;

class MeshDataManager {
public:
    // The first block: 256 slots on an interface mesh, 1024 on any other.
    static constexpr int kFirstBlock = 1024;
    static constexpr int kFirstInterfaceBlock = 256;

    MeshDataManager(FieldServer& fs, int type, Mesh& m);
    MeshDataManager(const MeshDataManager&) = delete;
    MeshDataManager& operator=(const MeshDataManager&) = delete;

    // Gives e the slot on top of the free stack (growing the slot space
    // when it is empty: the first block, then by half) and clears e's value
    // in every field.
    void Allocate(Element& e);
    // Takes e's slot back (nothing for an element without one or whose slot
    // is not its own); e's slot becomes -1. Values stay until reuse.
    void Destroy(Element& e);
    // Makes the k-th element of the mesh's list of this type hold slot k,
    // exchanging values so that every element keeps its own.
    void Sort();

    int Capacity() const { return capacity_; }
    int FreeCount() const { return freeCount_; }
    // The element holding the slot, or null.
    Element* Owner(int slot) const;

private:
    void Grow();
    // The free stack lives in the table itself: a free slot's entry holds
    // (the next free slot + 1) * 2 + 1, an odd value no element address
    // takes, so that a slot costs one word.
    static bool IsFree(std::uintptr_t entry) { return (entry & 1u) != 0; }
    static std::uintptr_t FreeLink(int next) { return (static_cast<std::uintptr_t>(next + 1) << 1) | 1u; }
    static int NextFree(std::uintptr_t entry) { return static_cast<int>(entry >> 1) - 1; }
    void PushFree(int slot);

    FieldServer& fs_;
    int type_;
    Mesh& mesh_;
    int capacity_ = 0;
    // Per slot: its element's address, or a link of the free stack.
    std::vector<std::uintptr_t> slots_;
    int freeTop_ = -1;
    int freeCount_ = 0;
};

class DataManager {
public:
    DataManager(FieldServer& fs, int type);
    ~DataManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // A mesh with this number was added: the table grows by 32 entries when
    // needed (every field's per-mesh tables with it), a new mesh manager
    // takes the number, and every field gets its array for the mesh.
    void UpdateMeshCnt(int number, Mesh& m);
    // Slot of e in its mesh's manager.
    void Allocate(Element& e);
    void Destroy(Element& e);
    // Every field defined on the type: to's value becomes from's.
    void DataCopy(const Element& to, const Element& from) const;
    // The slot capacity of the mesh: the length of its value arrays.
    int SpaceRequired(const Mesh& m) const;
    int MaxSize(const Mesh& m) const { return SpaceRequired(m); }
    int TableLength() const { return static_cast<int>(table_.size()); }
    MeshDataManager* ForMesh(int number) const;
    void Sort();
    // Deletes every mesh manager; table length 0.
    void clear();
    // Deletes the manager of a deleted mesh.
    void Forget(int number);

private:
    MeshDataManager& Manager(const Element& e, const char* what) const;

    FieldServer& fs_;
    int type_;
    std::vector<std::unique_ptr<MeshDataManager>> table_;
};

#endif
