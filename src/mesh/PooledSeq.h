// The adjacency lists of the mesh entities (a point's nodes, a node's
// edges, an edge's faces, a face's volumes): sequences of the container
// family, so that callers read them as before, whose array comes from the
// entity pools (EntityPool.h) instead of the general heap. The array is
// made on the first append, with `First` slots, and grows by half its size
// (at least First / 2 + 1 slots) rather than doubling: the lists stay short
// and their counts are known in advance, so little is left unused, and no
// heap bookkeeping is paid per list.
//
// Only the owner grows or frees the array, through the members below; the
// base's growing members (insert, appending after an element, assignment)
// are hidden, since they would hand pool storage to the general heap. The
// read members, removal, searching and cursors over the live list are the
// base's.
#ifndef TERVAN_MESH_POOLEDSEQ_H
#define TERVAN_MESH_POOLEDSEQ_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "mesh/EntityPool.h"
#include "mesh/MeshContainers.h"
#include "mesh/ValueSeq.h"

namespace pooled {

// The slot count after `capacity` when the first array has `first` slots.
inline int NextCapacity(int capacity, int first) {
    return capacity == 0 ? first : capacity + std::max(first / 2 + 1, capacity / 2);
}

// Moves `count` values from `old` (of `oldCapacity` slots, or null) into a
// new pool array of `capacity` slots, frees the old one and returns the new.
template <class V>
V* Regrow(V* old, int count, int oldCapacity, int capacity) {
    static_assert(std::is_trivially_copyable_v<V>, "pooled lists hold plain values");
    V* grown = static_cast<V*>(EntityPool::Allocate(sizeof(V) * static_cast<std::size_t>(capacity)));
    if (count > 0) std::memcpy(static_cast<void*>(grown), old, sizeof(V) * static_cast<std::size_t>(count));
    if (old != nullptr) EntityPool::Release(old, sizeof(V) * static_cast<std::size_t>(oldCapacity));
    return grown;
}

template <class V>
void Free(V*& data, int& capacity, int& count) {
    if (data != nullptr) EntityPool::Release(data, sizeof(V) * static_cast<std::size_t>(capacity));
    data = nullptr;
    capacity = 0;
    count = 0;
}

}  // namespace pooled

// A pointer sequence (FaceSeq, VolumeSeq, NodeSeq) on pool storage.
template <class T, int First>
class PooledSeq : public Seq<T> {
public:
    PooledSeq() = default;
    ~PooledSeq() { deleteme(); }
    PooledSeq(const PooledSeq&) = delete;
    PooledSeq& operator=(const PooledSeq&) = delete;
    PooledSeq& operator=(const Bag<T>&) = delete;

    void append(T* x) {
        if (this->count_ == this->capacity_) Grow();
        this->slots_[this->count_++] = x;
    }
    // Frees the array; the list is empty.
    void deleteme() { pooled::Free(this->slots_, this->capacity_, this->count_); }
    // Bytes of the array.
    std::size_t HeapBytes() const { return sizeof(T*) * static_cast<std::size_t>(this->capacity_); }

    void insert(T*) = delete;
    void insert(T*, T*) = delete;
    void append(T*, T*) = delete;
    void resize() = delete;
    void Reverse() = delete;

private:
    void Grow() {
        int capacity = pooled::NextCapacity(this->capacity_, First);
        this->slots_ = pooled::Regrow(this->slots_, this->count_, this->capacity_, capacity);
        this->capacity_ = capacity;
    }
};

// A node's oriented edges on pool storage.
template <int First>
class PooledOEdgeSeq : public OEdgeSeq {
public:
    PooledOEdgeSeq() = default;
    ~PooledOEdgeSeq() { deleteme(); }
    PooledOEdgeSeq(const PooledOEdgeSeq&) = delete;
    PooledOEdgeSeq& operator=(const PooledOEdgeSeq&) = delete;
    PooledOEdgeSeq& operator=(const OEdgeSeq&) = delete;

    void append(const OEdge& x) {
        if (count_ == capacity_) Grow();
        data_[count_++] = x;
    }
    void deleteme() { pooled::Free(data_, capacity_, count_); }
    std::size_t HeapBytes() const { return sizeof(OEdge) * static_cast<std::size_t>(capacity_); }

    void insert(const OEdge&) = delete;
    void insert(const OEdge&, const Edge&) = delete;
    void append(const OEdge&, const Edge&) = delete;
    void resize() = delete;

private:
    void Grow() {
        int capacity = pooled::NextCapacity(capacity_, First);
        data_ = pooled::Regrow(data_, count_, capacity_, capacity);
        capacity_ = capacity;
    }
};

#endif
