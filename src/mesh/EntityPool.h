// The storage of the mesh entities: edges, faces and volumes (through the
// allocation operators of Element) and coordinates. Objects of one size
// share a pool that hands out slots from large blocks obtained from the
// system, so an entity costs no per-object heap bookkeeping, and freed
// slots are reused last in, first out through a list threaded through the
// free slots themselves. A pool gives all its blocks back to the system when
// its last object is freed: deleting the structures frees their memory.
//
// Under the address sanitizer a freed slot is poisoned until it is handed
// out again and first waits in a first-in first-out quarantine, so that a
// use of a deleted entity is reported (as a use after poison) instead of
// reading the next entity made in its place.
//
// Pools belong to the interpreter thread, like the meshes; they are not
// locked.
#ifndef TERVAN_MESH_ENTITYPOOL_H
#define TERVAN_MESH_ENTITYPOOL_H

#include <cstddef>
#include <utility>
#include <vector>

class EntityPool {
public:
    // Objects above this size come from the general heap.
    static constexpr std::size_t kMaxSize = 512;
    // Slots are multiples of this size and aligned to it.
    static constexpr std::size_t kGrain = 8;
    // The first block's size; each further block doubles, up to the last.
    static constexpr std::size_t kFirstBlockBytes = 4096;
    static constexpr std::size_t kLastBlockBytes = std::size_t(1) << 20;
    // Freed slots held back from reuse under the address sanitizer.
    static constexpr int kQuarantine = 1024;

    // Storage for one object of `size` bytes from the pool of its size,
    // made on first use and never destroyed (an entity freed while static
    // objects are being destroyed still finds it). Throws std::bad_alloc.
    static void* Allocate(std::size_t size);
    // Gives back storage that Allocate handed out for the same size.
    static void Release(void* p, std::size_t size);
    // The pool that serves objects of `size` bytes (at most kMaxSize).
    static EntityPool& ForSize(std::size_t size);
    // Gives back to the system, in every pool, each block none of whose
    // slots holds an object, so that what a failed step took is free for
    // any use again (a pool otherwise keeps its blocks while it has an
    // object). Nothing under the address sanitizer, whose quarantine holds
    // freed slots back.
    static void Trim();
    // Bytes held in blocks by every pool, and objects handed out by them.
    static std::size_t TotalBlockBytes();
    static long TotalLive();
    // Bytes of the blocks of every pool that hold no object (free slots
    // and the unused tail of the newest blocks): what Trim could give back
    // at most.
    static std::size_t TotalIdleBytes();
    // Whether the address sanitizer watches the pools' free slots.
    static const bool kPoisoned;
    // Marks memory as not to be touched, and as usable again, for the
    // address sanitizer; nothing in other builds.
    static void Poison(void* p, std::size_t size);
    static void Unpoison(void* p, std::size_t size);

    explicit EntityPool(std::size_t slotSize);
    // Gives every block back (the objects in them must be gone).
    ~EntityPool();
    EntityPool(const EntityPool&) = delete;
    EntityPool& operator=(const EntityPool&) = delete;

    // One slot: the slot freed last (after the quarantine), else the next
    // unused slot of the newest block, else the first slot of a new block.
    void* Get();
    // Frees a slot of this pool; the last one out gives the blocks back.
    void Put(void* p);
    // Gives back the blocks of this pool that hold no object (see Trim);
    // the reusable slots of the blocks kept stay in their order.
    void TrimBlocks();

    std::size_t slotSize() const { return slotSize_; }
    long live() const { return live_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }
    std::size_t blockBytes() const { return blockBytes_; }

private:
    void NewBlock();
    void ReleaseBlocks();

    std::size_t slotSize_;
    long live_ = 0;
    // Head of the list threaded through the reusable slots.
    void* free_ = nullptr;
    // The unused tail of the newest block.
    char* next_ = nullptr;
    char* end_ = nullptr;
    // Every block with its size.
    std::vector<std::pair<void*, std::size_t>> blocks_;
    std::size_t blockBytes_ = 0;
    std::size_t nextBlockBytes_ = kFirstBlockBytes;
    // Freed slots waiting for reuse (address sanitizer only): a ring of
    // kQuarantine entries.
    std::vector<void*> quarantine_;
    int quarantineHead_ = 0;
};

#endif
