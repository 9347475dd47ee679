// A circular work queue of elements in which each element is held at most
// once: the element carries the kQueued mark while it is queued. Refinement,
// the repair pass, boundary marking and the assembly batches work through
// it. An element must not be destroyed while queued.
#ifndef TERVAN_MESH_ELEMENTQUEUE_H
#define TERVAN_MESH_ELEMENTQUEUE_H

class Element;

class ElementQueue {
public:
    // A buffer of `size` slots (it holds at most size - 1 elements).
    explicit ElementQueue(int size);
    // The marks of elements still queued are not cleared.
    ~ElementQueue();
    ElementQueue(const ElementQueue&) = delete;
    ElementQueue& operator=(const ElementQueue&) = delete;

    bool Empty() const { return head_ == tail_; }
    // The element to take next; the queue must not be empty.
    Element* Head() const { return data_[head_]; }
    int size() const { return size_; }

    // Queues e unless it is queued already. A full queue grows by
    // max(100, size) slots.
    void Add(Element& e);
    // Queues e without looking at its mark.
    void Build(Element& e);
    // Takes the head element (clearing its mark) and moves past the slots
    // that Delete(e) emptied. The queue must not be empty.
    void Delete();
    // Takes e out of the queue (its slot becomes null); nothing when e is
    // not queued.
    void Delete(Element& e);
    // Grows the buffer to n slots (nothing when n < size); the queue then
    // starts at slot 0.
    void SetSize(int n);
    void SetMaxSize(int n) { SetSize(n); }
    void resize() { SetSize(size_ + 100); }
    // Takes every element; none keeps its mark.
    void Clear();
    // Checks that every queued element has a mesh and that all have the
    // same mesh dimension (a programming error otherwise).
    void Verify() const;

private:
    void SkipNulls();
    void Put(Element& e);

    int head_ = 0;
    int tail_ = 0;
    Element** data_ = nullptr;
    int size_ = 0;
};

#endif
