/*
 * Keeps elements waiting for work in a ring that runs from head_ up to, but not including, tail_.
 * The kQueued mark follows membership: Put sets it, removal clears it, and Add uses it to turn
 * duplicates away. Removal from the middle leaves a null hole, and SkipNulls moves the head past
 * holes, so a queue that is not empty has a live element in front.
 */
#include "mesh/ElementQueue.h"

#include <algorithm>
#include <string>

#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "shell/Output.h"
#include "shell/Shell.h"

ElementQueue::ElementQueue(int size) : size_(std::max(size, 1)) {
    data_ = new Element*[size_]();
}

// A queue left by an exception (a breakdown in the middle of an assembly)
// lets go of its elements, or they would stay marked as queued.
ElementQueue::~ElementQueue() {
    Clear();
    delete[] data_;
}

// One slot stays free, since a full ring would otherwise look empty. With size_ 4, head_ 0 and
// tail_ 3, the ring first grows to 104.
void ElementQueue::Put(Element& e) {
    e.SetMark(Element::kQueued);
    // Growing by a fixed step would make queueing a whole mesh quadratic.
    if ((tail_ + 1) % size_ == head_) SetSize(size_ + std::max(100, size_));
    data_[tail_] = &e;
    tail_ = (tail_ + 1) % size_;
}

void ElementQueue::Add(Element& e) {
    if (e.HasMark(Element::kQueued)) return;
    Put(e);
}

// No duplicate test is made, so e must not be queued yet.
void ElementQueue::Build(Element& e) { Put(e); }

void ElementQueue::SkipNulls() {
    while (head_ != tail_ && data_[head_] == nullptr) head_ = (head_ + 1) % size_;
}

void ElementQueue::Delete() {
    if (Empty()) return;
    if (data_[head_] != nullptr) data_[head_]->ClearMark(Element::kQueued);
    head_ = (head_ + 1) % size_;
    SkipNulls();
}

void ElementQueue::Delete(Element& e) {
    if (!e.HasMark(Element::kQueued)) return;
    e.ClearMark(Element::kQueued);
    if (Empty()) return;
    for (int i = head_; i != tail_; i = (i + 1) % size_) {
        if (data_[i] == &e) {
            data_[i] = nullptr;
            break;
        }
    }
    SkipNulls();
}

void ElementQueue::SetSize(int n) {
    if (n < size_) return;
    Element** d = new Element*[n]();
    int k = 0;
    // Unrolls the ring, holes included: with size_ 4, head_ 2 and tail_ 1, slots 2, 3, 0 become 0,
    // 1, 2.
    for (int i = head_; i != tail_; i = (i + 1) % size_) d[k++] = data_[i];
    delete[] data_;
    data_ = d;
    head_ = 0;
    tail_ = k;
    size_ = n;
}

void ElementQueue::Clear() {
    while (!Empty()) Delete();
}

void ElementQueue::Verify() const {
    if (Empty()) return;
    int dim = data_[head_]->mesh()->dim();
    for (int i = (head_ + 1) % size_; i != tail_; i = (i + 1) % size_) {
        Element* e = data_[i];
        if (e == nullptr) continue;
        if (e->mesh() == nullptr) {
            out::Write("Index number " + std::to_string(i) + "\n");
            VESK_panic("Queue::Verify dead element in queue");
        }
        if (e->mesh()->dim() != dim) VESK_panic("Should only have one type of dimension");
    }
}
