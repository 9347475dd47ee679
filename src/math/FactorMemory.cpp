/*
 * Supplies the allocation functions SuiteSparse calls and lets one large block circulate between
 * factorisations. Free parks a block in the thread's current scope, Malloc hands it out again, and
 * Realloc leaves such a block at its size when asked to shrink it. Without a scope on the calling
 * thread, all three pass straight to the C library.
 */
#include "math/FactorMemory.h"

#include <SuiteSparse_config.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>

namespace {

thread_local long reusedBlocks = 0;

}  // namespace

FactorMemory*& FactorMemory::Current() {
    thread_local FactorMemory* current = nullptr;
    return current;
}

void FactorMemory::Install() {
    SuiteSparse_config.malloc_func = Malloc;
    SuiteSparse_config.realloc_func = Realloc;
    SuiteSparse_config.free_func = Free;
}

FactorMemory::FactorMemory() {
    if (Current() == nullptr) {
        Current() = this;
        outermost_ = true;
    }
}

FactorMemory::~FactorMemory() {
    if (!outermost_) return;
    std::free(kept_);
    Current() = nullptr;
}

long FactorMemory::ReusedBlocks() { return reusedBlocks; }

bool FactorMemory::TakeHandedOut(void* p) {
    auto it = std::find(handedOut_.begin(), handedOut_.end(), p);
    if (it == handedOut_.end()) return false;
    handedOut_.erase(it);
    return true;
}

void* FactorMemory::Malloc(size_t n) {
    FactorMemory* s = Current();
    if (s == nullptr || n < kLarge || s->kept_ == nullptr) return std::malloc(n);
    const size_t have = malloc_usable_size(s->kept_);
    // A block far larger than the request stays for a larger one.
    if (have / 4 > n) return std::malloc(n);
    void* p = s->kept_;
    if (have < n) {
        // Grown in place or remapped: the pages it had stay mapped.
        p = std::realloc(s->kept_, n);
        // A failed realloc leaves the old block intact, and kept_ still points to it, so the scope
        // goes on owning it.
        if (p == nullptr) return nullptr;
    }
    s->kept_ = nullptr;
    s->handedOut_.push_back(p);
    ++reusedBlocks;
    return p;
}

void* FactorMemory::Realloc(void* p, size_t n) {
    FactorMemory* s = Current();
    if (s == nullptr || p == nullptr || !s->TakeHandedOut(p)) return std::realloc(p, n);
    if (n <= malloc_usable_size(p)) {
        s->handedOut_.push_back(p);
        return p;
    }
    void* q = std::realloc(p, n);
    // On failure the library still holds p, so p stays on the list.
    s->handedOut_.push_back(q != nullptr ? q : p);
    return q;
}

void FactorMemory::Free(void* p) {
    FactorMemory* s = Current();
    if (s == nullptr || p == nullptr) {
        std::free(p);
        return;
    }
    // Taken off the list first: the C library may give the same address to an unrelated block
    // later, which Realloc would then refuse to shrink.
    s->TakeHandedOut(p);
    const size_t size = malloc_usable_size(p);
    if (size < kLarge) {
        std::free(p);
        return;
    }
    // One block is kept, the largest: the next factorisation's large
    // request is the size of the last one's.
    if (s->kept_ != nullptr && malloc_usable_size(s->kept_) >= size) {
        std::free(p);
        return;
    }
    std::free(s->kept_);
    s->kept_ = p;
}
