#include "mesh/NodeFreeStore.h"

#include <algorithm>
#include <new>

#include "mesh/EntityPool.h"

NodeFreeStore::NodeFreeStore(std::size_t nodeSize) : nodeSize_(nodeSize) {}

NodeFreeStore::~NodeFreeStore() {
    for (int i = 0; i < blockCount_; ++i) {
        EntityPool::Unpoison(blocks_[i], kBlockNodes * nodeSize_);
        ::operator delete(blocks_[i]);
    }
    delete[] blocks_;
    delete[] free_;
}

// Free nodes are poisoned for the address sanitizer (EntityPool.h), so that
// a use of a deleted node is reported.
void* NodeFreeStore::getNode() {
    if (freeCount_ != 0) {
        void* n = free_[--freeCount_];
        EntityPool::Unpoison(n, nodeSize_);
        return n;
    }
    // Every table grows before the block is taken, and the free stack
    // always has room for every node of every block: giving a node back
    // never allocates, so freeing a structure cannot fail when memory has
    // run out.
    if (blockCount_ == tableCapacity_) ResizeTable();
    while (freeCapacity_ < (blockCount_ + 1) * kBlockNodes) ResizeObjects();
    char* block = static_cast<char*>(::operator new(kBlockNodes * nodeSize_));
    blocks_[blockCount_++] = block;
    for (int i = 0; i < kBlockNodes; ++i) free_[freeCount_++] = block + static_cast<std::size_t>(i) * nodeSize_;
    EntityPool::Poison(block, (kBlockNodes - 1) * nodeSize_);
    return free_[--freeCount_];
}

void NodeFreeStore::freeNode(void* n) {
    if (freeCount_ == freeCapacity_) ResizeObjects();
    free_[freeCount_++] = n;
    EntityPool::Poison(n, nodeSize_);
}

// Both tables grow by their fixed step while small and in proportion to
// their size above it: a fixed step would make freeing a large mesh's nodes
// (or allocating them) quadratic in the node count.
void NodeFreeStore::ResizeTable() {
    int size = tableCapacity_ + std::max(kBlockNodes, tableCapacity_);
    char** t = new char*[size];
    for (int i = 0; i < blockCount_; ++i) t[i] = blocks_[i];
    delete[] blocks_;
    blocks_ = t;
    tableCapacity_ = size;
}

void NodeFreeStore::ResizeObjects() {
    int size = freeCapacity_ + std::max(2048, freeCapacity_);
    void** f = new void*[size];
    for (int i = 0; i < freeCount_; ++i) f[i] = free_[i];
    delete[] free_;
    free_ = f;
    freeCapacity_ = size;
}

void NodeFreeStore::clear() {
    delete[] blocks_;
    delete[] free_;
    blocks_ = nullptr;
    free_ = nullptr;
    freeCapacity_ = freeCount_ = tableCapacity_ = blockCount_ = 0;
}
