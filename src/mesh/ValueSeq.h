// Growable arrays of small values: points (LocationBag, LocationSeq) and
// oriented edges (OEdgeSeq), with their cursors (LocationIter, OEdgeIter).
// They grow like the pointer containers (2 slots, then doubling) but copy
// and search their elements by value.
#ifndef TERVAN_MESH_VALUESEQ_H
#define TERVAN_MESH_VALUESEQ_H

#include <cassert>
#include <vector>

#include "mesh/Location.h"

class Edge;
class Node;

// An edge with a direction flag. In a face's loop the flag is 1 when the
// face runs the edge from its head to its tail; in a node's edge list it is
// 1 when the node is the edge's head.
struct OEdge {
    OEdge() = default;
    OEdge(Edge* e, int d) : edge(e), dir(d) {}

    // The node the oriented edge starts at (head for flag 1, else tail) and
    // the one it ends at.
    Node* Start() const;
    Node* End() const;

    Edge* edge = nullptr;
    int dir = 0;
};

template <class V> class ValueIter;

// The storage and the operations shared by the value sequences.
template <class V>
class ValueBag {
public:
    explicit ValueBag(int n = 0) {
        if (n > 0) {
            data_ = new V[n]();
            capacity_ = n;
        }
    }
    ValueBag(const ValueBag& o) : capacity_(o.capacity_), count_(o.count_) {
        data_ = capacity_ > 0 ? new V[capacity_]() : nullptr;
        for (int i = 0; i < count_; ++i) data_[i] = o.data_[i];
    }
    ValueBag& operator=(const ValueBag& o) {
        if (this == &o) return *this;
        while (capacity_ < o.count_) resize();
        for (int i = 0; i < o.count_; ++i) data_[i] = o.data_[i];
        count_ = o.count_;
        return *this;
    }
    ~ValueBag() { delete[] data_; }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    V& operator[](int i) { assert(i >= 0 && i < count_); return data_[i]; }
    const V& operator[](int i) const { assert(i >= 0 && i < count_); return data_[i]; }
    V* data() { return data_; }
    const V* data() const { return data_; }
    V* begin() { return data_; }
    V* end() { return data_ + count_; }
    const V* begin() const { return data_; }
    const V* end() const { return data_ + count_; }

    // No storage: 2 zeroed slots; else twice the capacity.
    void resize() {
        int n = capacity_ == 0 ? 2 : 2 * capacity_;
        V* d = new V[n]();
        for (int i = 0; i < count_; ++i) d[i] = data_[i];
        delete[] data_;
        data_ = d;
        capacity_ = n;
    }
    // Count 0, storage kept.
    void clear() { count_ = 0; }
    // Releases the storage.
    void deleteme() {
        delete[] data_;
        data_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

    void append(const V& x) {
        if (count_ == capacity_) resize();
        data_[count_++] = x;
    }
    // Puts x first; the others move up one.
    void insert(const V& x) {
        if (count_ == capacity_) resize();
        InsertAt(0, x);
    }
    // Removes the slot at the cursor's index; the cursor stays.
    void subtract(const ValueIter<V>& it) { RemoveAt(it.Position()); }
    void swap(const ValueIter<V>& a, const ValueIter<V>& b) { SwapAt(a.Position(), b.Position()); }

    void Reverse() {
        for (int i = 0, j = count_ - 1; i < j; ++i, --j) SwapAt(i, j);
    }

protected:
    void InsertAt(int i, const V& x) {
        assert(count_ < capacity_ && i >= 0 && i <= count_);
        for (int k = count_; k > i; --k) data_[k] = data_[k - 1];
        data_[i] = x;
        ++count_;
    }
    void RemoveAt(int i) {
        assert(i >= 0 && i < count_);
        for (int k = i; k < count_ - 1; ++k) data_[k] = data_[k + 1];
        --count_;
    }
    void SwapAt(int i, int j) {
        assert(i >= 0 && i < count_ && j >= 0 && j < count_);
        V t = data_[i];
        data_[i] = data_[j];
        data_[j] = t;
    }

    V* data_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};

// Cursor over a value sequence. It starts before the first value; each
// advance answers whether there is a current value. It either follows a
// live sequence, walks a fixed array (both without copying), or walks its
// own copy of the values.
template <class V>
class ValueIter {
public:
    ValueIter() = default;
    // Follows the live sequence (no copy).
    explicit ValueIter(const ValueBag<V>& b) : bag_(&b) {}
    // Walks a fixed array of n values (no copy); the array must outlive it.
    ValueIter(const V* values, int n) : fixed_(values), fixedCount_(n) {}
    // Walks its own copy of the values.
    static ValueIter Copy(const ValueBag<V>& b) {
        ValueIter it;
        it.own_.assign(b.begin(), b.end());
        it.owns_ = true;
        return it;
    }

    int operator++() {
        if (pos_ >= Count()) return 0;
        ++pos_;
        return pos_ < Count() ? 1 : 0;
    }
    int operator++(int) { return operator++(); }

    const V& operator*() const { return Data()[pos_]; }
    const V* operator->() const { return &Data()[pos_]; }
    int Position() const { return pos_; }
    int Count() const { return owns_ ? static_cast<int>(own_.size()) : bag_ != nullptr ? bag_->count() : fixedCount_; }
    // Back to before the first value.
    void Reset() { pos_ = -1; }

private:
    const V* Data() const { return owns_ ? own_.data() : bag_ != nullptr ? bag_->data() : fixed_; }

    const ValueBag<V>* bag_ = nullptr;
    const V* fixed_ = nullptr;
    int fixedCount_ = 0;
    std::vector<V> own_;
    bool owns_ = false;
    int pos_ = -1;
};

using LocationIter = ValueIter<Location>;
using OEdgeIter = ValueIter<OEdge>;

// Points held by value. A named point is the first slot that is the object
// itself or lies closer than Location::epsilon to it. A named point that is
// not held leaves the bag unchanged.
class LocationBag : public ValueBag<Location> {
public:
    using ValueBag<Location>::ValueBag;
    using ValueBag<Location>::append;
    using ValueBag<Location>::insert;
    using ValueBag<Location>::swap;

    // Slot of the point (see above); -1 when none.
    int Find(const Location& p) const;
    // x goes behind the slot of `after`, the later points moving up.
    void append(const Location& x, const Location& after);
    // x goes into the slot of `before`, it and the later points moving up.
    void insert(const Location& x, const Location& before);
    // Exchanges the slots of x and y.
    void swap(const Location& x, const Location& y);
};

class LocationSeq : public LocationBag {
public:
    using LocationBag::LocationBag;
    using LocationBag::subtract;

    // Removes the slot of the point; the later points move down.
    void subtract(const Location& p);
    // Removes near duplicates: for every pair i < k closer than tol, k is
    // dropped (i when k is the last point); the rest keep their order.
    void FilterDuplicate(double tol);
};

// Oriented edges held by value; an entry is named by its edge (the flag is
// not compared). Naming an edge that is not held is a programming error.
class OEdgeSeq : public ValueBag<OEdge> {
public:
    using ValueBag<OEdge>::ValueBag;
    using ValueBag<OEdge>::append;
    using ValueBag<OEdge>::insert;
    using ValueBag<OEdge>::subtract;
    using ValueBag<OEdge>::swap;

    // Slot of the first entry with this edge; -1 when none.
    int Find(const Edge* e) const;
    bool Contains(const Edge* e) const { return Find(e) >= 0; }
    void append(const OEdge& x, const Edge& after);
    void insert(const OEdge& x, const Edge& before);
    void subtract(const OEdge& x);
    void subtract(const Edge& e);
    // Overwrites the slot of `old` with x.
    void replace(const Edge& old, const OEdge& x);
    void swap(const Edge& x, const Edge& y);
};

#endif
