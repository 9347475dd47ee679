// The container family: growable pointer arrays (Bag), clearable sequences
// (Seq), owning lists (List) and cursors (Iter, IterSeq) for every element
// type of the system.
//
// One generic definition serves all element types; each type chooses its
// shape, search and messages through ContainerTraits:
//  - indexed shape: the element keeps its own slot in the List that owns it
//    (members int ListIndex() const and void SetListIndex(int)); removal
//    from the List deletes the element and leaves a hole (a null slot) that
//    compact() squeezes out while renumbering;
//  - plain shape: elements know nothing of the containers; the List
//    searches, deletes and closes the gap at once;
//  - search for an element named in a call: identity, then (valueSearch)
//    the element type's operator== called on the named object with the held
//    element as argument;
//  - messages: a type whose name() is not null reports an element that
//    neither pass finds through PrintError, under that name.
//
// Per-type names (NodeBag, MeshSeq, UserParamList, ...) are aliases declared
// next to each element type, after its traits:
//     template <> struct ContainerTraits<Mesh> { ... };
//     TERVAN_CONTAINERS(Mesh);  // MeshBag, MeshSeq, MeshList, MeshIter, MeshIterSeq
//
// None of the containers has virtual operations; a List deleted through a
// Bag pointer does not delete its elements. The containers and cursors are
// not thread-safe.
//
// Reads through operator[] are checked by assert only. The paths that move,
// exchange, remove or delete elements by position check their positions in
// every build (a comparison or two per call): a position out of range, or an
// indexed element that is not in the slot its list index names (an element
// of another list), would otherwise write outside the storage or delete the
// wrong element. Such a call is a fault of the calling code, never of input,
// and ends the process through VESK_panic.
#ifndef TERVAN_SHELL_CONTAINER_H
#define TERVAN_SHELL_CONTAINER_H

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>

void PrintError(const std::string& message);
[[noreturn]] void VESK_panic(const std::string& message);

// Default traits: plain shape, identity search, no messages. Specialise per
// element type where the shape, search or messages differ.
template <class T>
struct ContainerTraits {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = false;
    static const char* name() { return nullptr; }
};

template <class T> class Iter;
template <class T> class IterSeq;

// Hook for further sources a cursor over T can be made from, beyond the
// containers of T and the cursors of T and of types derived from T. A
// specialisation provides
//     static void Make(const S& source, Iter<T>& cursor);
// which sets up the freshly made cursor through its ShareBag (a live Bag of
// T or of a type derived from T) or Adopt (a private Bag<T> the cursor will
// own) members; Iter<T> then has a constructor from S.
template <class T, class S>
struct CursorSource {};

// Growable array of pointers in insertion order; never deletes its elements.
// Capacity: the first allocation has 2 slots, every later one doubles it.
template <class T>
class Bag {
public:
    using Traits = ContainerTraits<T>;

    // n > 0: n slots, empty; n <= 0: no storage.
    explicit Bag(int n = 0) {
        if (n > 0) {
            slots_ = new T*[n];
            capacity_ = n;
        }
    }
    // A copy with the source's capacity, count and pointers.
    Bag(const Bag& o) : slots_(new T*[o.capacity_]), capacity_(o.capacity_), count_(o.count_) {
        for (int i = 0; i < count_; ++i) slots_[i] = o.slots_[i];
    }
    ~Bag() { delete[] slots_; }

    // Grows (doubling) until the source's count fits, then copies the
    // pointers. Never shrinks.
    Bag& operator=(const Bag& o) {
        if (this == &o) return *this;
        while (capacity_ < o.count_) resize();
        count_ = o.count_;
        for (int i = 0; i < count_; ++i) slots_[i] = o.slots_[i];
        return *this;
    }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    T* operator[](int i) const {
        assert(i >= 0 && i < count_);
        return slots_[i];
    }
    T** data() const { return slots_; }
    T** begin() const { return slots_; }
    T** end() const { return slots_ + count_; }

    // Grows the storage: 2 slots (and count 0) when there is none, else
    // twice the capacity, keeping the elements.
    void resize() {
        if (capacity_ == 0) {
            delete[] slots_;
            slots_ = new T*[2];
            capacity_ = 2;
            count_ = 0;
            return;
        }
        T** grown = new T*[2 * static_cast<long>(capacity_)];
        for (int i = 0; i < count_; ++i) grown[i] = slots_[i];
        delete[] slots_;
        slots_ = grown;
        capacity_ *= 2;
    }

    // Frees the storage; the elements are untouched.
    void deleteme() {
        delete[] slots_;
        slots_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

    Bag& append(T* x) {
        if (count_ == capacity_) resize();
        slots_[count_++] = x;
        return *this;
    }

    Bag& insert(T* x) {
        if (count_ == capacity_) resize();
        InsertAt(0, x);
        return *this;
    }

    // Adds x behind the element `after` (searched). The growth comes before
    // the search, so a call that reports a missing `after` may still have
    // grown the storage.
    Bag& append(T* x, T* after) {
        if (count_ == capacity_) resize();
        int i = Find(after);
        if (i < 0) {
            Report("adding after an object that is not in ", " bag");
            return *this;
        }
        InsertAt(i + 1, x);
        return *this;
    }

    // Adds x in front of the element `before` (searched); growth as above.
    Bag& insert(T* x, T* before) {
        if (count_ == capacity_) resize();
        int i = Find(before);
        if (i < 0) {
            Report("adding before an object that is not in ", " bag");
            return *this;
        }
        InsertAt(i, x);
        return *this;
    }

    // Removes x (searched); the later elements move down.
    Bag& subtract(T* x) {
        int i = Find(x);
        if (i < 0) {
            Report("subtracting nonexistant object from ", " seq\n");
            return *this;
        }
        RemoveAt(i);
        return *this;
    }

    // Removes the slot at the cursor's position, without search; the cursor
    // does not move, so its next advance skips the element that moved in.
    Bag& subtract(const Iter<T>& it) {
        RemoveAt(it.Position());
        return *this;
    }

    // Exchanges the slots of x and y (both searched); if either is missing
    // it reports once and exchanges nothing.
    Bag& swap(T* x, T* y) {
        int i = Find(x);
        int j = Find(y);
        if (i < 0 || j < 0) {
            Report("Swapping a nonexistant object from ", "Bag\n");
            return *this;
        }
        SwapSlots(i, j);
        return *this;
    }

    // Exchanges the slots at the two cursors' positions, without search.
    Bag& swap(const Iter<T>& a, const Iter<T>& b) {
        SwapSlots(a.Position(), b.Position());
        return *this;
    }

    // Exchanges slots i and j; both must be below the count.
    Bag& swap(int i, int j) {
        SwapSlots(i, j);
        return *this;
    }

    // Reverses the order of the elements into a new array of the same
    // capacity.
    void Reverse() {
        if (capacity_ == 0) return;
        T** reversed = new T*[capacity_];
        for (int i = 0; i < count_; ++i) reversed[i] = slots_[count_ - 1 - i];
        delete[] slots_;
        slots_ = reversed;
    }

    // Slot of x: identity first, then the type's own equality; -1 if absent.
    int Find(const T* x) const {
        for (int i = 0; i < count_; ++i)
            if (slots_[i] == x) return i;
        if constexpr (Traits::valueSearch) {
            if (x != nullptr)
                for (int i = 0; i < count_; ++i)
                    if (slots_[i] != nullptr && *x == *slots_[i]) return i;
        }
        return -1;
    }

    bool Contains(const T* x) const { return Find(x) >= 0; }

protected:
    // Moves slots i.. up one and puts x into slot i; room must exist.
    void InsertAt(int i, T* x) {
        for (int k = count_; k > i; --k) slots_[k] = slots_[k - 1];
        slots_[i] = x;
        ++count_;
    }

    void RemoveAt(int i) {
        Require(i >= 0 && i < count_, "removing a slot outside the elements");
        for (int k = i; k < count_ - 1; ++k) slots_[k] = slots_[k + 1];
        --count_;
    }

    void SwapSlots(int i, int j) {
        Require(i >= 0 && i < count_ && j >= 0 && j < count_, "exchanging a slot outside the elements");
        T* t = slots_[i];
        slots_[i] = slots_[j];
        slots_[j] = t;
    }

    // The always-on check of a mutating path.
    static void Require(bool ok, const char* what) {
        if (!ok) VESK_panic(std::string("container fault: ") + what);
    }

    // Indexed shape: x sits in the slot its list index names.
    bool Holds(const T* x) const {
        if (x == nullptr) return false;
        int i = x->ListIndex();
        return i >= 0 && i < count_ && slots_[i] == x;
    }

    static void Report(const char* head, const char* tail) {
        if (const char* n = Traits::name()) PrintError(std::string(head) + n + tail);
    }

    T** slots_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};

// A Bag that can also be emptied while keeping its storage.
template <class T>
class Seq : public Bag<T> {
public:
    explicit Seq(int n = 0) : Bag<T>(n) {}
    Seq(const Bag<T>& o) : Bag<T>(o) {}
    Seq(const Seq& o) : Bag<T>(o) {}
    Seq& operator=(const Bag<T>& o) {
        Bag<T>::operator=(o);
        return *this;
    }
    Seq& operator=(const Seq& o) {
        Bag<T>::operator=(o);
        return *this;
    }

    // Count 0; the storage stays.
    void clear() { this->count_ = 0; }
};

// A Bag that owns its elements: removing an element, clearing the list or
// destroying it deletes the elements. Not copyable.
template <class T>
class List : public Bag<T> {
    using Base = Bag<T>;
    using Traits = ContainerTraits<T>;

public:
    explicit List(int n = 0) : Base(n) {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { DeleteAll(); }

    using Base::swap;

    // Delete every element and free the storage (the holes flag stays).
    void deleteme() { DeleteAll(); }
    void clear() { DeleteAll(); }

    // Indexed shape: squeezes out the holes left by subtract, keeping the
    // order, and renumbers the elements. Nothing to do for the plain shape.
    void compact() {
        if constexpr (Traits::indexed) {
            if (!holes_) return;
            holes_ = false;
            int k = 0;
            for (int i = 0; i < this->count_; ++i) {
                T* e = this->slots_[i];
                if (e == nullptr) continue;
                this->slots_[k] = e;
                e->SetListIndex(k);
                ++k;
            }
            this->count_ = k;
        }
    }

    // Number of elements (compacts first).
    int Length() {
        compact();
        return this->count_;
    }

    bool HasHoles() const { return holes_; }

    // Adds x at the end. The indexed shape leaves earlier holes in place
    // (x takes the slot behind them), so deleting and adding cells in turn
    // stays constant time; compact() or Length() closes the holes later.
    List& append(T* x) {
        if constexpr (Traits::indexed) {
            if (this->count_ == this->capacity_) this->resize();
            x->SetListIndex(this->count_);
            this->slots_[this->count_++] = x;
        } else {
            Base::append(x);
        }
        return *this;
    }

    List& insert(T* x) {
        if constexpr (Traits::indexed) {
            compact();
            if (this->count_ == this->capacity_) this->resize();
            PlaceAt(0, x);
        } else {
            Base::insert(x);
        }
        return *this;
    }

    // Indexed shape: `after` is found by its list index, not searched.
    List& append(T* x, T* after) {
        if constexpr (Traits::indexed) {
            compact();
            Base::Require(this->Holds(after), "adding after an element that is not in this list");
            if (this->count_ == this->capacity_) this->resize();
            PlaceAt(after->ListIndex() + 1, x);
        } else {
            Base::append(x, after);
        }
        return *this;
    }

    // Indexed shape: `before` is found by its list index, not searched.
    List& insert(T* x, T* before) {
        if constexpr (Traits::indexed) {
            compact();
            Base::Require(this->Holds(before), "adding before an element that is not in this list");
            if (this->count_ == this->capacity_) this->resize();
            PlaceAt(before->ListIndex(), x);
        } else {
            Base::insert(x, before);
        }
        return *this;
    }

    // Removes and deletes x. Indexed shape: the slot given by x's list index
    // becomes a hole, in constant time. Plain shape: x is searched and the
    // gap closed.
    List& subtract(T* x) {
        if constexpr (Traits::indexed) {
            ClearSlot(x);
        } else {
            int i = this->Find(x);
            if (i < 0) {
                Base::Report("subtracting nonexistant object from ", " list\n");
                return *this;
            }
            RemoveAndDelete(i);
        }
        return *this;
    }

    // Indexed shape: removes the cursor's current element (nothing on a
    // hole). Plain shape: removes the slot at the cursor's position.
    List& subtract(const Iter<T>& it) {
        if constexpr (Traits::indexed) {
            if (it.current() != nullptr) ClearSlot(it.current());
        } else {
            RemoveAndDelete(it.Position());
        }
        return *this;
    }

    // Indexed shape: x and y exchange slots and list indexes (no search).
    List& swap(T* x, T* y) {
        if constexpr (Traits::indexed) {
            Base::Require(this->Holds(x) && this->Holds(y), "exchanging an element that is not in this list");
            int i = x->ListIndex(), j = y->ListIndex();
            this->slots_[j] = x;
            this->slots_[i] = y;
            x->SetListIndex(j);
            y->SetListIndex(i);
        } else {
            Base::swap(x, y);
        }
        return *this;
    }

    // Indexed shape: swaps the cursors' current elements; plain shape: the
    // slots at their positions.
    List& swap(const Iter<T>& a, const Iter<T>& b) {
        if constexpr (Traits::indexed) {
            swap(a.current(), b.current());
        } else {
            Base::swap(a, b);
        }
        return *this;
    }

private:
    // Indexed shape: x into slot i, the elements from i on moving up one
    // with their list indexes; room must exist and there are no holes.
    void PlaceAt(int i, T* x) {
        Base::Require(i >= 0 && i <= this->count_ && this->count_ < this->capacity_ && !holes_,
                      "placing an element outside the room of the list");
        for (int k = this->count_; k > i; --k) {
            this->slots_[k] = this->slots_[k - 1];
            this->slots_[k]->SetListIndex(k);
        }
        this->slots_[i] = x;
        x->SetListIndex(i);
        ++this->count_;
    }

    // Indexed shape: x's slot becomes a hole and x is deleted. The slot is
    // emptied before the element is deleted, so a destructor that looks at
    // this list does not find the dying element; a destructor that removes
    // its own element again finds the hole and nothing happens.
    void ClearSlot(T* x) {
        int i = x->ListIndex();
        Base::Require(i >= 0 && i < this->count_ && (this->slots_[i] == x || this->slots_[i] == nullptr),
                      "removing an element that is not in this list");
        if (this->slots_[i] == nullptr) return;
        this->slots_[i] = nullptr;
        holes_ = true;
        delete x;
    }

    void RemoveAndDelete(int i) {
        Base::Require(i >= 0 && i < this->count_, "removing a slot outside the elements");
        T* e = this->slots_[i];
        this->RemoveAt(i);
        this->slots_[this->count_] = nullptr;
        delete e;
    }

    // Deletes every element. An element's destructor may change this list
    // (or clear it), so the count and the array are read again after each
    // deletion, and each slot is emptied before its element is deleted.
    void DeleteAll() {
        for (int i = 0; i < this->count_; ++i) {
            T* e = this->slots_[i];
            if (e == nullptr) continue;
            this->slots_[i] = nullptr;
            delete e;
        }
        delete[] this->slots_;
        this->slots_ = nullptr;
        this->capacity_ = 0;
        this->count_ = 0;
    }

    bool holes_ = false;
};

// Cursor over a Bag, Seq or List. It starts before the first element; each
// advance (operator++) answers 1 when there is a current element and 0 at
// the end; the cursor is not advanced again after it reported the end.
//
// Indexed shape: shares the live container (it sees elements appended
// during the traversal and follows reallocation) or, when it owns one,
// traverses a private copy; copying an owning cursor copies that copy.
// A cursor over T can share a Bag of a type derived from T (pointers are
// converted as they are read) and be made from a cursor of a derived type.
//
// Plain shape: keeps the slot array and count of the moment it was made;
// the container must not grow while it is in use.
template <class T>
class Iter {
    using Traits = ContainerTraits<T>;
    template <class> friend class Iter;
    template <class, class> friend struct CursorSource;

public:
    Iter() = default;
    // Shares the container (plain shape: its slot array and count).
    Iter(const Bag<T>& b) { ShareBag(b); }
    // Shares the source's container, or copies the copy it owns; takes its
    // position and the element there.
    Iter(const Iter& o) { CopyFrom(o); }
    // The same for a cursor over a type derived from T (indexed shape).
    template <class U, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<T, U>>,
                                                           std::is_base_of<T, U>>, int> = 0>
    Iter(const Iter<U>& o) {
        CopyFrom(o);
    }
    // Sources added through a CursorSource specialisation.
    template <class S, class = decltype(CursorSource<T, S>::Make(std::declval<const S&>(),
                                                                 std::declval<Iter&>()))>
    Iter(const S& source) {
        CursorSource<T, S>::Make(source, *this);
    }

    // Frees the copy this cursor owns, then takes over the source as the
    // copy constructor does.
    Iter& operator=(const Iter& o) {
        if (this != &o) {
            Release();
            CopyFrom(o);
        }
        return *this;
    }
    virtual ~Iter() { Release(); }

    // Advances; 1 when there is a current element, 0 at the end (and
    // always 0 for a cursor without container).
    int operator++() {
        if constexpr (Traits::indexed) {
            if (bag_ == nullptr) return 0;
            int n = Count();
            // A shared container may have shrunk under a cursor at its end.
            if (pos_ >= n) return 0;
            if (++pos_ == n) return 0;
            cur_ = Slot(pos_);
            return 1;
        } else {
            if (pos_ >= count_) return 0;
            return ++pos_ < count_ ? 1 : 0;
        }
    }
    int operator++(int) { return operator++(); }

    // The element at the position (null on a hole, before the first
    // advance, and for the plain shape at the end).
    T* current() const {
        if constexpr (Traits::indexed) return cur_;
        else return (pos_ >= 0 && pos_ < count_) ? slots_[pos_] : nullptr;
    }
    T* operator->() const { return current(); }
    T& operator*() const { return *current(); }
    T* operator()() const { return current(); }

    // Slot number: -1 before the first element, the count at the end.
    int Position() const { return pos_; }
    // True when the cursor traverses a private copy that it frees.
    bool Owns() const { return owns_; }

protected:
    // Sets up a fresh cursor to share a live Bag of T or of a type derived
    // from T (indexed shape); the plain shape takes the slot array and count.
    template <class U>
    void ShareBag(const Bag<U>& b) {
        if constexpr (Traits::indexed) {
            bag_ = &b;
            if constexpr (std::is_same_v<T, U>) {
                native_ = true;
            } else {
                static_assert(std::is_base_of_v<T, U>, "a cursor shares only containers of its type or a derived type");
                native_ = false;
                slotOf_ = &SlotOf<U>;
                countOf_ = &CountOf<U>;
            }
        } else {
            static_assert(std::is_same_v<T, U>, "plain-shape cursors traverse only containers of their own type");
            slots_ = b.data();
            count_ = b.count();
        }
    }

    // Sets up a fresh cursor (indexed shape) to own `copy` (made with new;
    // the cursor deletes it), at the given position.
    void Adopt(Bag<T>* copy, int position = -1) {
        static_assert(Traits::indexed, "only indexed-shape cursors adopt a container");
        bag_ = copy;
        native_ = true;
        owns_ = true;
        pos_ = position;
        cur_ = At(position);
    }

    // Sets up a fresh cursor to own a private copy of what `src` traverses,
    // at src's position (keepPosition) or before the first element.
    void SnapshotOf(const Iter& src, bool keepPosition) {
        int position = keepPosition ? src.pos_ : -1;
        if constexpr (Traits::indexed) {
            Adopt(src.template CopyTraversed<T>(), position);
        } else {
            count_ = src.count_;
            slots_ = new T*[count_ > 0 ? count_ : 0];
            for (int i = 0; i < count_; ++i) slots_[i] = src.slots_[i];
            owns_ = true;
            pos_ = position;
        }
    }

    void SwapState(Iter& o) {
        std::swap(bag_, o.bag_);
        std::swap(slotOf_, o.slotOf_);
        std::swap(countOf_, o.countOf_);
        std::swap(native_, o.native_);
        std::swap(cur_, o.cur_);
        std::swap(slots_, o.slots_);
        std::swap(count_, o.count_);
        std::swap(pos_, o.pos_);
        std::swap(owns_, o.owns_);
    }

private:
    template <class U>
    static T* SlotOf(const void* bag, int i) {
        return static_cast<const Bag<U>*>(bag)->data()[i];
    }
    template <class U>
    static int CountOf(const void* bag) {
        return static_cast<const Bag<U>*>(bag)->count();
    }

    // Indexed shape, with a container.
    int Count() const { return native_ ? static_cast<const Bag<T>*>(bag_)->count() : countOf_(bag_); }
    T* Slot(int i) const { return native_ ? static_cast<const Bag<T>*>(bag_)->data()[i] : slotOf_(bag_, i); }
    T* At(int p) const { return (bag_ != nullptr && p >= 0 && p < Count()) ? Slot(p) : nullptr; }

    // A new Bag<V> (V is T or a base of T) holding what this indexed-shape
    // cursor traverses; a copy of a Bag<T> keeps its capacity.
    template <class V>
    Bag<V>* CopyTraversed() const {
        if (bag_ == nullptr) return new Bag<V>(0);
        if constexpr (std::is_same_v<V, T>) {
            if (native_) return new Bag<T>(*static_cast<const Bag<T>*>(bag_));
        }
        int n = Count();
        Bag<V>* copy = new Bag<V>(native_ ? static_cast<const Bag<T>*>(bag_)->capacity() : n);
        for (int i = 0; i < n; ++i) copy->append(Slot(i));
        return copy;
    }

    // Fresh cursor takes over o (of T or a derived type) as a copy.
    template <class U>
    void CopyFrom(const Iter<U>& o) {
        if constexpr (Traits::indexed) {
            static_assert(ContainerTraits<U>::indexed, "cursor conversions join indexed shapes only");
            if (o.bag_ == nullptr) {
                // no container
            } else if (o.owns_) {
                Adopt(o.template CopyTraversed<T>());
            } else if (o.native_) {
                ShareBag(*static_cast<const Bag<U>*>(o.bag_));
            } else if constexpr (std::is_same_v<T, U>) {
                bag_ = o.bag_;
                native_ = false;
                slotOf_ = o.slotOf_;
                countOf_ = o.countOf_;
            } else {
                // A view of a container of a type derived from U, seen as T:
                // the element conversion cannot be chained, so take a copy.
                Adopt(o.template CopyTraversed<T>());
            }
            pos_ = o.pos_;
            cur_ = At(pos_);
        } else {
            static_assert(std::is_same_v<T, U>, "plain-shape cursors convert only to their own type");
            if (o.owns_) {
                SnapshotOf(o, true);
            } else {
                slots_ = o.slots_;
                count_ = o.count_;
                pos_ = o.pos_;
            }
        }
    }

    void Release() {
        if (owns_) {
            if constexpr (Traits::indexed) delete static_cast<const Bag<T>*>(bag_);
            else delete[] slots_;
        }
        bag_ = nullptr;
        slotOf_ = nullptr;
        countOf_ = nullptr;
        native_ = true;
        cur_ = nullptr;
        slots_ = nullptr;
        count_ = 0;
        pos_ = -1;
        owns_ = false;
    }

    // Indexed shape: the container traversed (a Bag<T> when native_, else a
    // Bag of a derived type read through slotOf_/countOf_) and the element
    // at the position.
    const void* bag_ = nullptr;
    T* (*slotOf_)(const void*, int) = nullptr;
    int (*countOf_)(const void*) = nullptr;
    bool native_ = true;
    T* cur_ = nullptr;
    // Plain shape: the slot array and count of the moment.
    T** slots_ = nullptr;
    int count_ = 0;

    int pos_ = -1;
    bool owns_ = false;

    friend class IterSeq<T>;
};

// Cursor over a private snapshot of a container, valid while the container
// itself changes. Elements deleted meanwhile stay in the snapshot as
// pointers: the traversal must not reach them.
template <class T>
class IterSeq : public Iter<T> {
    using Base = Iter<T>;

public:
    IterSeq() = default;
    // Snapshot of the container, before its first element.
    IterSeq(const Bag<T>& b) { this->SnapshotOf(Base(b), false); }
    // Snapshot of the cursor's container, at the cursor's position.
    IterSeq(const Base& o) { this->SnapshotOf(o, true); }
    IterSeq(const IterSeq& o) : IterSeq(static_cast<const Base&>(o)) {}

    // Frees the snapshot held, takes a new one of the source's container and
    // starts again before the first element.
    IterSeq& operator=(const Base& o) {
        Base fresh;
        fresh.SnapshotOf(o, false);
        this->SwapState(fresh);
        return *this;
    }
    IterSeq& operator=(const IterSeq& o) { return operator=(static_cast<const Base&>(o)); }
};

#define TERVAN_CONTAINERS(T)   \
    using T##Bag = Bag<T>;     \
    using T##Seq = Seq<T>;     \
    using T##List = List<T>;   \
    using T##Iter = Iter<T>;   \
    using T##IterSeq = IterSeq<T>

#endif
