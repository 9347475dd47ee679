/*
 * Positional edits on the value arrays follow one path: Find turns a named point or edge into a
 * slot index, then the base class shifts, overwrites or exchanges slots. Points are matched by
 * address or nearness and a miss is ignored, while edges are matched by pointer and a miss panics.
 */
#include "mesh/ValueSeq.h"

#include "mesh/Edge.h"
#include "shell/Shell.h"

Node* OEdge::Start() const { return dir ? edge->head() : edge->tail(); }
Node* OEdge::End() const { return dir ? edge->tail() : edge->head(); }

int LocationBag::Find(const Location& p) const {
    // Identity is tried over the whole bag first, so a reference into the bag finds its own slot
    // even when an earlier point lies within epsilon.
    for (int i = 0; i < count_; ++i)
        if (&data_[i] == &p) return i;
    for (int i = 0; i < count_; ++i)
        if (data_[i].Distance(p) < Location::epsilon) return i;
    return -1;
}

// The named point is looked up before the storage can move.
void LocationBag::append(const Location& x, const Location& after) {
    int i = Find(after);
    if (i < 0) return;
    // x may refer to a slot of this bag, which resize() frees and InsertAt overwrites, hence the
    // copy.
    Location v = x;
    if (count_ == capacity_) resize();
    InsertAt(i + 1, v);
}

void LocationBag::insert(const Location& x, const Location& before) {
    int i = Find(before);
    if (i < 0) return;
    Location v = x;
    if (count_ == capacity_) resize();
    InsertAt(i, v);
}

void LocationBag::swap(const Location& x, const Location& y) {
    int i = Find(x);
    int j = Find(y);
    if (i < 0 || j < 0) return;
    SwapAt(i, j);
}

void LocationSeq::subtract(const Location& p) {
    int i = Find(p);
    if (i >= 0) RemoveAt(i);
}

void LocationSeq::FilterDuplicate(double tol) {
    int n = count_;
    if (n < 2) return;
    std::vector<char> gone(static_cast<size_t>(n), 0);
    int marks = 0;
    for (int i = 0; i < n - 1; ++i)
        for (int k = i + 1; k < n; ++k) {
            if (data_[i].Distance(data_[k]) >= tol) continue;
            // The last point is never marked. Marked points still take part in later pairs, so
            // chains collapse: at 0, 0.6, 1.2 and 5 with tol 1, slots 1 and 2 go.
            int m = k == n - 1 ? i : k;
            if (!gone[static_cast<size_t>(m)]) ++marks;
            gone[static_cast<size_t>(m)] = 1;
        }
    if (marks == 0) return;
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!gone[static_cast<size_t>(i)]) data_[kept++] = data_[i];
    count_ = kept;
}

int OEdgeSeq::Find(const Edge* e) const {
    for (int i = 0; i < count_; ++i)
        if (data_[i].edge == e) return i;
    return -1;
}

void OEdgeSeq::append(const OEdge& x, const Edge& after) {
    OEdge v = x;
    if (count_ == capacity_) resize();
    // Searching after the growth is fine here, since the key is the edge's address and not a slot
    // in the array.
    int i = Find(&after);
    if (i < 0) VESK_panic("OEdgeSeq::append couldn't find edge");
    InsertAt(i + 1, v);
}

void OEdgeSeq::insert(const OEdge& x, const Edge& before) {
    OEdge v = x;
    if (count_ == capacity_) resize();
    int i = Find(&before);
    if (i < 0) VESK_panic("OEdgeSeq::insert couldn't find edge");
    InsertAt(i, v);
}

void OEdgeSeq::subtract(const OEdge& x) { subtract(*x.edge); }

void OEdgeSeq::subtract(const Edge& e) {
    int i = Find(&e);
    if (i < 0) VESK_panic("OEdgeSeq::subtract couldn't find edge");
    RemoveAt(i);
}

void OEdgeSeq::replace(const Edge& old, const OEdge& x) {
    int i = Find(&old);
    if (i < 0) VESK_panic("OEdgeSeq::subtract couldn't find edge");
    data_[i] = x;
}

void OEdgeSeq::swap(const Edge& x, const Edge& y) {
    int i = Find(&x);
    int j = Find(&y);
    if (i < 0 || j < 0) VESK_panic("OEdgeSeq::Swap couldn't find edge");
    SwapAt(i, j);
}
