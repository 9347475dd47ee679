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
#include "shell/Shell.h"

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

// A read view of a short pointer list that lives in its owner (a face's
// volumes, an edge's faces): what range loops, counts and searches need.
template <class T>
class ListView {
public:
    ListView(T* const* data, int count) : data_(data), count_(count) {}
    int count() const { return count_; }
    T* operator[](int i) const { return data_[i]; }
    T* const* begin() const { return data_; }
    T* const* end() const { return data_ + count_; }
    int Find(const T* x) const {
        for (int i = 0; i < count_; ++i)
            if (data_[i] == x) return i;
        return -1;
    }
    bool Contains(const T* x) const { return Find(x) >= 0; }
    // A sequence holding the same pointers; also what the view turns into
    // where a sequence is wanted (a copy, not the live list).
    Seq<T> Copy() const {
        Seq<T> s(count_);
        for (int i = 0; i < count_; ++i) s.append(data_[i]);
        return s;
    }
    operator Seq<T>() const { return Copy(); }

private:
    T* const* data_;
    int count_;
};

// A cursor made from a view traverses its own copy: the view's storage is
// the owner's and may move.
template <class T>
struct CursorSource<T, ListView<T>> {
    static void Make(const ListView<T>& view, Iter<T>& cursor) {
        auto* copy = new Bag<T>(view.count());
        for (T* x : view) copy->append(x);
        cursor.Adopt(copy);
    }
};

// A pointer list whose count and capacity its owner keeps, in the bytes
// after the entity base's marks that would otherwise be padding: the
// first `Inline` pointers are held in place, a longer list moves to a pool
// array of `First` slots and up, grown by half. Capacity 0 means the list
// is in place. The removal keeps the order of the rest; removing a pointer
// that is not held does nothing. The owner calls Free before it goes.
template <class T, int Inline, int First>
class OwnedList {
    static_assert(First > Inline, "a pool array is larger than the place");

public:
    using Count = unsigned short;

    OwnedList() { std::fill(here_, here_ + Inline, nullptr); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

    T* const* data(Count capacity) const { return capacity == 0 ? here_ : pool_; }
    ListView<T> View(Count count, Count capacity) const { return ListView<T>(data(capacity), count); }

    void Append(T* x, Count& count, Count& capacity) {
        int held = capacity == 0 ? Inline : capacity;
        if (count == held) {
            int grown = capacity == 0 ? First : pooled::NextCapacity(capacity, First);
            if (grown > 0xffff) VESK_panic("an adjacency list beyond 65535 entries");
            T** to = static_cast<T**>(EntityPool::Allocate(sizeof(T*) * static_cast<std::size_t>(grown)));
            std::memcpy(static_cast<void*>(to), data(capacity), sizeof(T*) * count);
            if (capacity != 0) EntityPool::Release(pool_, sizeof(T*) * static_cast<std::size_t>(capacity));
            pool_ = to;
            capacity = static_cast<Count>(grown);
        }
        (capacity == 0 ? here_ : pool_)[count++] = x;
    }
    void Subtract(T* x, Count& count, Count capacity) {
        T** d = capacity == 0 ? here_ : pool_;
        int i = 0;
        while (i < count && d[i] != x) ++i;
        if (i == count) return;
        for (; i + 1 < count; ++i) d[i] = d[i + 1];
        --count;
    }
    void Free(Count& count, Count& capacity) {
        if (capacity != 0) EntityPool::Release(pool_, sizeof(T*) * static_cast<std::size_t>(capacity));
        std::fill(here_, here_ + Inline, nullptr);
        count = 0;
        capacity = 0;
    }
    // Bytes of the pool array (none while in place).
    std::size_t HeapBytes(Count capacity) const { return sizeof(T*) * static_cast<std::size_t>(capacity); }

private:
    union {
        T* here_[Inline];
        T** pool_;
    };
};

// A node's edges read as oriented edges (the flag 1 where the node is the
// edge's head): a node keeps only the edge pointers and the flag follows
// from the edge. E is the edge class, named through the template so that
// the view is usable where only the node is declared. Entries are made on
// reading; converting the view gives a copy as an OEdgeSeq.
template <class E>
class OEdgeListView {
public:
    OEdgeListView(E* const* data, int count, const Node* node) : data_(data), count_(count), node_(node) {}

    class iterator {
    public:
        iterator(const OEdgeListView* v, int i) : v_(v), i_(i) {}
        OEdge operator*() const { return (*v_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const OEdgeListView* v_;
        int i_;
    };

    int count() const { return count_; }
    OEdge operator[](int i) const {
        E* e = data_[i];
        return OEdge(e, e->head() == node_ ? 1 : 0);
    }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, count_); }
    int Find(const E* e) const {
        for (int i = 0; i < count_; ++i)
            if (data_[i] == e) return i;
        return -1;
    }
    bool Contains(const E* e) const { return Find(e) >= 0; }
    OEdgeSeq Copy() const {
        OEdgeSeq s(count_);
        for (int i = 0; i < count_; ++i) s.append((*this)[i]);
        return s;
    }
    operator OEdgeSeq() const { return Copy(); }

private:
    E* const* data_;
    int count_;
    const Node* node_;
};

#endif
