#include "mesh/EntityPool.h"

#include <algorithm>
#include <new>

#include "shell/Sanitizer.h"

#ifdef TERVAN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t kClasses = EntityPool::kMaxSize / EntityPool::kGrain + 1;

// One pool per size class, made on first use in static storage and never
// destroyed; the table is reachable from static data for the leak checker.
EntityPool* pools[kClasses];

std::size_t ClassOf(std::size_t size) { return (std::max<std::size_t>(size, 1) + EntityPool::kGrain - 1) / EntityPool::kGrain; }

}  // namespace

#ifdef TERVAN_ADDRESS_SANITIZER
const bool EntityPool::kPoisoned = true;
void EntityPool::Poison(void* p, std::size_t size) { ASAN_POISON_MEMORY_REGION(p, size); }
void EntityPool::Unpoison(void* p, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(p, size); }
#else
const bool EntityPool::kPoisoned = false;
void EntityPool::Poison(void*, std::size_t) {}
void EntityPool::Unpoison(void*, std::size_t) {}
#endif

EntityPool& EntityPool::ForSize(std::size_t size) {
    std::size_t c = ClassOf(size);
    if (pools[c] == nullptr) pools[c] = new EntityPool(c * kGrain);
    return *pools[c];
}

void* EntityPool::Allocate(std::size_t size) {
    if (size > kMaxSize) return ::operator new(size);
    return ForSize(size).Get();
}

void EntityPool::Release(void* p, std::size_t size) {
    if (p == nullptr) return;
    if (size > kMaxSize) {
        ::operator delete(p);
        return;
    }
    ForSize(size).Put(p);
}

void EntityPool::Trim() {
    if (kPoisoned) return;
    for (EntityPool* p : pools)
        if (p != nullptr) p->TrimBlocks();
}

void EntityPool::TrimBlocks() {
    if (kPoisoned || blocks_.empty()) return;
    // The blocks by address, each with its count of handed-out slots and
    // of reusable ones; the newest block counts only the part handed out.
    const std::size_t n = blocks_.size();
    std::vector<std::size_t> order(n);
    std::vector<std::size_t> carved(n), reusable(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
        char* b = static_cast<char*>(blocks_[i].first);
        // The newest block is the last; without an unused tail, none is
        // partly handed out.
        const bool newest = next_ != nullptr && i + 1 == n;
        carved[i] = (newest ? static_cast<std::size_t>(next_ - b) : blocks_[i].second) / slotSize_;
    }
    auto start = [&](std::size_t i) { return static_cast<char*>(blocks_[i].first); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
    auto blockOf = [&](void* p) {
        char* c = static_cast<char*>(p);
        auto it = std::upper_bound(order.begin(), order.end(), c,
                                   [&](char* x, std::size_t i) { return x < start(i); });
        return *(it - 1);
    };
    for (void* p = free_; p != nullptr; p = *static_cast<void**>(p)) ++reusable[blockOf(p)];
    std::vector<bool> empty(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        empty[i] = reusable[i] == carved[i];
        any = any || empty[i];
    }
    if (!any) return;
    // The free list without the slots of the blocks that go, in order.
    void** link = &free_;
    for (void* p = free_; p != nullptr; p = *static_cast<void**>(p)) {
        if (empty[blockOf(p)]) continue;
        *link = p;
        link = static_cast<void**>(p);
    }
    *link = nullptr;
    std::vector<std::pair<void*, std::size_t>> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!empty[i]) {
            kept.push_back(blocks_[i]);
            continue;
        }
        char* b = start(i);
        if (next_ != nullptr && i + 1 == n) next_ = end_ = nullptr;
        blockBytes_ -= blocks_[i].second;
        ::operator delete(b);
    }
    blocks_.swap(kept);
}

std::size_t EntityPool::TotalBlockBytes() {
    std::size_t sum = 0;
    for (EntityPool* p : pools)
        if (p != nullptr) sum += p->blockBytes();
    return sum;
}

std::size_t EntityPool::TotalIdleBytes() {
    std::size_t sum = 0;
    for (EntityPool* p : pools)
        if (p != nullptr) sum += p->blockBytes() - static_cast<std::size_t>(p->live()) * p->slotSize();
    return sum;
}

long EntityPool::TotalLive() {
    long sum = 0;
    for (EntityPool* p : pools)
        if (p != nullptr) sum += p->live();
    return sum;
}

EntityPool::EntityPool(std::size_t slotSize)
    : slotSize_((std::max(slotSize, sizeof(void*)) + kGrain - 1) / kGrain * kGrain) {}

EntityPool::~EntityPool() { ReleaseBlocks(); }

void* EntityPool::Get() {
    void* p = nullptr;
    if (free_ != nullptr) {
        p = free_;
        Unpoison(p, slotSize_);
        free_ = *static_cast<void**>(p);
    } else {
        if (next_ == end_) NewBlock();
        p = next_;
        next_ += slotSize_;
        Unpoison(p, slotSize_);
    }
    ++live_;
    return p;
}

void EntityPool::Put(void* p) {
    if (--live_ == 0) {
        // The last object is gone: the blocks go back to the system, free
        // slots and quarantine with them.
        ReleaseBlocks();
        return;
    }
    if (kPoisoned && !quarantine_.empty()) {
        // The slot waits in the ring; the one it displaces, freed
        // kQuarantine frees ago, becomes reusable.
        Poison(p, slotSize_);
        std::swap(p, quarantine_[quarantineHead_]);
        quarantineHead_ = (quarantineHead_ + 1) % kQuarantine;
        if (p == nullptr) return;
        Unpoison(p, slotSize_);
    }
    *static_cast<void**>(p) = free_;
    free_ = p;
    Poison(p, slotSize_);
}

void EntityPool::NewBlock() {
    // The tables grow before the block is taken, so that a failure leaves
    // the pool as it was; freeing never allocates.
    blocks_.reserve(blocks_.size() + 1);
    if (kPoisoned && quarantine_.empty()) quarantine_.assign(kQuarantine, nullptr);
    std::size_t bytes = std::max(nextBlockBytes_, slotSize_);
    char* block = static_cast<char*>(::operator new(bytes));
    blocks_.push_back({block, bytes});
    blockBytes_ += bytes;
    nextBlockBytes_ = std::min(2 * nextBlockBytes_, kLastBlockBytes);
    next_ = block;
    end_ = block + bytes / slotSize_ * slotSize_;
    Poison(block, bytes);
}

void EntityPool::ReleaseBlocks() {
    for (const auto& [block, bytes] : blocks_) {
        Unpoison(block, bytes);
        ::operator delete(block);
    }
    blocks_.clear();
    blockBytes_ = 0;
    nextBlockBytes_ = kFirstBlockBytes;
    free_ = nullptr;
    next_ = end_ = nullptr;
    std::fill(quarantine_.begin(), quarantine_.end(), nullptr);
    quarantineHead_ = 0;
    live_ = 0;
}
