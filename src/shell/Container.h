// The container family: growable pointer arrays (Bag), clearable sequences
// (Seq), owning lists (List) and cursors (Iter, IterSeq) for every element
// type of the system.
//
// One generic definition serves all element types; each type chooses its
// shape and search through ContainerTraits:
//  - indexed shape: the element keeps its own slot in the List that owns it
//    (members ListIndex()/SetListIndex(int)); removal from the List leaves a
//    hole that compact() closes while renumbering;
//  - plain shape: the List searches, deletes and closes the gap at once.
//  - search: identity only, or identity and then the element type's
//    operator== (valueSearch); types with a name() report a missing element
//    through PrintError.
//
// Per-type names (NodeBag, MeshSeq, UserParamList, ...) are aliases declared
// next to each element type, e.g.
//     TERVAN_CONTAINERS(Mesh)  // MeshBag, MeshSeq, MeshList, MeshIter, MeshIterSeq
#ifndef TERVAN_SHELL_CONTAINER_H
#define TERVAN_SHELL_CONTAINER_H

#include <cassert>
#include <string>
#include <type_traits>

void PrintError(const std::string& message);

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

// Growable array of pointers in insertion order; never deletes its elements.
template <class T>
class Bag {
public:
    using Traits = ContainerTraits<T>;

    explicit Bag(int n = 0) { Allocate(n); }
    Bag(const Bag& o) { CopyFrom(o); }
    ~Bag() { delete[] slots_; }

    Bag& operator=(const Bag& o) {
        if (this == &o) return *this;
        while (capacity_ < o.count_) resize();
        count_ = o.count_;
        for (int i = 0; i < count_; ++i) slots_[i] = o.slots_[i];
        return *this;
    }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    T* operator[](int i) const { assert(i >= 0 && i < count_); return slots_[i]; }
    T** data() const { return slots_; }
    T** begin() const { return slots_; }
    T** end() const { return slots_ + count_; }

    // Grows the storage: 2 slots when there is none, else doubles it.
    void resize() {
        if (capacity_ == 0) {
            delete[] slots_;
            slots_ = new T*[2];
            capacity_ = 2;
            count_ = 0;
            return;
        }
        T** n = new T*[2 * static_cast<long>(capacity_)];
        for (int i = 0; i < count_; ++i) n[i] = slots_[i];
        delete[] slots_;
        slots_ = n;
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
        for (int i = count_; i > 0; --i) slots_[i] = slots_[i - 1];
        slots_[0] = x;
        ++count_;
        return *this;
    }

    // Adds x behind the element `after`.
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

    // Adds x in front of the element `before`.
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

    // Removes the slot at the cursor's position; the cursor does not move.
    Bag& subtract(const Iter<T>& it) {
        RemoveAt(it.Position());
        return *this;
    }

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

    Bag& swap(const Iter<T>& a, const Iter<T>& b) {
        SwapSlots(a.Position(), b.Position());
        return *this;
    }

    Bag& swap(int i, int j) {
        SwapSlots(i, j);
        return *this;
    }

    // Reverses the order of the elements; the capacity stays.
    void Reverse() {
        if (capacity_ == 0) return;
        T** n = new T*[capacity_];
        for (int i = 0; i < count_; ++i) n[i] = slots_[count_ - 1 - i];
        delete[] slots_;
        slots_ = n;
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
    void Allocate(int n) {
        slots_ = n > 0 ? new T*[n] : nullptr;
        capacity_ = n > 0 ? n : 0;
        count_ = 0;
    }

    void CopyFrom(const Bag& o) {
        slots_ = new T*[o.capacity_ > 0 ? o.capacity_ : 0];
        capacity_ = o.capacity_;
        count_ = o.count_;
        for (int i = 0; i < count_; ++i) slots_[i] = o.slots_[i];
    }

    void InsertAt(int i, T* x) {
        for (int k = count_; k > i; --k) slots_[k] = slots_[k - 1];
        slots_[i] = x;
        ++count_;
    }

    void RemoveAt(int i) {
        assert(i >= 0 && i < count_);
        for (int k = i; k < count_ - 1; ++k) slots_[k] = slots_[k + 1];
        --count_;
    }

    void SwapSlots(int i, int j) {
        T* t = slots_[i];
        slots_[i] = slots_[j];
        slots_[j] = t;
    }

    static void Report(const char* head, const char* tail) {
        if (const char* n = Traits::name()) PrintError(std::string(head) + n + tail);
    }

    T** slots_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};

// A Bag that can be emptied while keeping its storage.
template <class T>
class Seq : public Bag<T> {
public:
    explicit Seq(int n = 0) : Bag<T>(n) {}
    Seq(const Bag<T>& o) : Bag<T>(o) {}
    Seq(const Seq& o) : Bag<T>(o) {}
    Seq& operator=(const Bag<T>& o) { Bag<T>::operator=(o); return *this; }
    Seq& operator=(const Seq& o) { Bag<T>::operator=(o); return *this; }

    void clear() { this->count_ = 0; }
};

// A Bag that owns its elements: removing, clearing or destroying deletes them.
template <class T>
class List : public Bag<T> {
    using Base = Bag<T>;
    using Traits = ContainerTraits<T>;

public:
    explicit List(int n = 0) : Base(n) {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { DeleteAll(); }

    void deleteme() { DeleteAll(); }
    void clear() { DeleteAll(); }

    // Squeezes out the holes left by subtract (indexed shape).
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

    // Number of elements (after compacting).
    int Length() {
        compact();
        return this->count_;
    }

    bool HasHoles() const { return holes_; }

    List& append(T* x) {
        if constexpr (Traits::indexed) {
            compact();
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

    List& append(T* x, T* after) {
        if constexpr (Traits::indexed) {
            compact();
            if (this->count_ == this->capacity_) this->resize();
            PlaceAt(after->ListIndex() + 1, x);
        } else {
            Base::append(x, after);
        }
        return *this;
    }

    List& insert(T* x, T* before) {
        if constexpr (Traits::indexed) {
            compact();
            if (this->count_ == this->capacity_) this->resize();
            PlaceAt(before->ListIndex(), x);
        } else {
            Base::insert(x, before);
        }
        return *this;
    }

    // Removes and deletes x. Indexed shape: leaves a hole, constant time.
    List& subtract(T* x) {
        if constexpr (Traits::indexed) {
            ClearSlot(x->ListIndex());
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

    List& subtract(const Iter<T>& it) {
        if constexpr (Traits::indexed) {
            if (it.current() != nullptr) ClearSlot(it.current()->ListIndex());
        } else {
            RemoveAndDelete(it.Position());
        }
        return *this;
    }

    List& swap(T* x, T* y) {
        if constexpr (Traits::indexed) {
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

    List& swap(const Iter<T>& a, const Iter<T>& b) {
        if constexpr (Traits::indexed) {
            return swap(a.current(), b.current());
        } else {
            Base::swap(a, b);
            return *this;
        }
    }

private:
    void PlaceAt(int i, T* x) {
        for (int k = this->count_; k > i; --k) {
            this->slots_[k] = this->slots_[k - 1];
            this->slots_[k]->SetListIndex(k);
        }
        this->slots_[i] = x;
        x->SetListIndex(i);
        ++this->count_;
    }

    void ClearSlot(int i) {
        assert(i >= 0 && i < this->count_);
        T* e = this->slots_[i];
        this->slots_[i] = nullptr;
        holes_ = true;
        delete e;
    }

    void RemoveAndDelete(int i) {
        T* e = this->slots_[i];
        this->RemoveAt(i);
        this->slots_[this->count_] = nullptr;
        delete e;
    }

    // Deletes every element; an element's destructor may itself change the
    // list, so the count and the array are read again after each deletion.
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
// advance (operator++) answers whether there is a current element.
//
// Indexed shape: shares the live container (it follows appends and
// reallocation) unless it owns a private copy. Plain shape: keeps the slot
// array and count of the moment it was made.
template <class T>
class Iter {
    using Traits = ContainerTraits<T>;

public:
    Iter() = default;
    Iter(const Bag<T>& b) { Attach(const_cast<Bag<T>*>(&b)); }

    // Views a cursor of a derived element type (a NodeIter as an
    // ElementIter). The derived type must have T as its primary base.
    template <class U, class = std::enable_if_t<std::is_base_of<T, U>::value && !std::is_same<T, U>::value>>
    Iter(const Iter<U>& o) {
        static_assert(ContainerTraits<U>::indexed == Traits::indexed, "shapes differ");
        CopyState(reinterpret_cast<const Iter<T>&>(o));
    }

    Iter(const Iter& o) { CopyState(o); }
    Iter& operator=(const Iter& o) {
        if (this != &o) {
            Release();
            CopyState(o);
        }
        return *this;
    }
    virtual ~Iter() { Release(); }

    // Advances; 1 when there is a current element, 0 at the end.
    int operator++() {
        if constexpr (Traits::indexed) {
            if (bag_ == nullptr) return 0;
            if (pos_ >= bag_->count()) return 0;
            ++pos_;
            if (pos_ == bag_->count()) return 0;
            cur_ = bag_->data()[pos_];
            return 1;
        } else {
            if (pos_ >= count_) return 0;
            ++pos_;
            return pos_ < count_ ? 1 : 0;
        }
    }
    int operator++(int) { return operator++(); }

    T* current() const {
        if constexpr (Traits::indexed) return cur_;
        else return (pos_ >= 0 && pos_ < count_) ? slots_[pos_] : nullptr;
    }
    T* operator->() const { return current(); }
    T& operator*() const { return *current(); }
    T* operator()() const { return current(); }

    int Position() const { return pos_; }
    bool Owns() const { return owns_; }

protected:
    void Attach(Bag<T>* b) {
        if constexpr (Traits::indexed) {
            bag_ = b;
        } else {
            slots_ = b->data();
            count_ = b->count();
        }
    }

    // Takes a private copy of the container the cursor traverses.
    void Snapshot(const Iter& src) {
        if constexpr (Traits::indexed) {
            bag_ = src.bag_ ? new Bag<T>(*src.bag_) : new Bag<T>(0);
        } else {
            count_ = src.count_;
            slots_ = count_ > 0 ? new T*[count_] : nullptr;
            for (int i = 0; i < count_; ++i) slots_[i] = src.slots_[i];
        }
        owns_ = true;
    }

    void CopyState(const Iter& o) {
        if (o.owns_) {
            Snapshot(o);
        } else {
            bag_ = o.bag_;
            slots_ = o.slots_;
            count_ = o.count_;
            owns_ = false;
        }
        pos_ = o.pos_;
        if constexpr (Traits::indexed)
            cur_ = (bag_ != nullptr && pos_ >= 0 && pos_ < bag_->count()) ? bag_->data()[pos_] : nullptr;
    }

    void Release() {
        if (!owns_) return;
        if constexpr (Traits::indexed) delete bag_;
        else delete[] slots_;
        bag_ = nullptr;
        slots_ = nullptr;
        owns_ = false;
    }

    Bag<T>* bag_ = nullptr;   // indexed shape
    T* cur_ = nullptr;        // indexed shape
    T** slots_ = nullptr;     // plain shape
    int count_ = 0;           // plain shape
    int pos_ = -1;
    bool owns_ = false;
};

// Cursor over a private snapshot of a container; safe while the container
// changes.
template <class T>
class IterSeq : public Iter<T> {
    using Base = Iter<T>;

public:
    IterSeq() = default;
    IterSeq(const Bag<T>& b) {
        Base tmp(b);
        this->Snapshot(tmp);
    }
    // Copies the cursor's container; keeps its position.
    IterSeq(const Base& o) {
        this->Snapshot(o);
        this->pos_ = o.Position();
        if constexpr (ContainerTraits<T>::indexed)
            this->cur_ = (this->pos_ >= 0 && this->pos_ < this->bag_->count()) ? this->bag_->data()[this->pos_] : nullptr;
    }
    IterSeq(const IterSeq& o) : IterSeq(static_cast<const Base&>(o)) {}

    // Takes a fresh snapshot and starts again before the first element.
    IterSeq& operator=(const Base& o) {
        if (this == &o) return *this;
        Base src(o);
        this->Release();
        this->Snapshot(src);
        this->pos_ = -1;
        this->cur_ = nullptr;
        return *this;
    }
    IterSeq& operator=(const IterSeq& o) { return operator=(static_cast<const Base&>(o)); }
};

#define TERVAN_CONTAINERS(T)          \
    using T##Bag = Bag<T>;            \
    using T##Seq = Seq<T>;            \
    using T##List = List<T>;          \
    using T##Iter = Iter<T>;          \
    using T##IterSeq = IterSeq<T>

#endif
