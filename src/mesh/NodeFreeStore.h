// The pool that nodes are allocated from: blocks of 24 nodes obtained from
// the system and never returned while the pool lives, with freed nodes
// reused last in, first out. The free stack grows by 2048 slots and the
// block table by 24 entries, or by their size once they are larger.
#ifndef TERVAN_MESH_NODEFREESTORE_H
#define TERVAN_MESH_NODEFREESTORE_H

#include <cstddef>

class NodeFreeStore {
public:
    static constexpr int kBlockNodes = 24;

    // `nodeSize` is the storage one node needs.
    explicit NodeFreeStore(std::size_t nodeSize);
    // Releases every block.
    ~NodeFreeStore();
    NodeFreeStore(const NodeFreeStore&) = delete;
    NodeFreeStore& operator=(const NodeFreeStore&) = delete;

    // Storage for one node: the node freed last, else a new block's last.
    void* getNode();
    // Gives the storage back.
    void freeNode(void* n);

    // Grows the block table by max(24, its capacity) entries.
    void ResizeTable();
    // Grows the free stack by max(2048, its capacity) slots.
    void ResizeObjects();
    // Forgets the tables (not the blocks) and zeroes the counts.
    void clear();

    int freeCount() const { return freeCount_; }
    int freeCapacity() const { return freeCapacity_; }
    int blockCount() const { return blockCount_; }

private:
    std::size_t nodeSize_;
    void** free_ = nullptr;
    int freeCapacity_ = 0;
    int freeCount_ = 0;
    char** blocks_ = nullptr;
    int tableCapacity_ = 0;
    int blockCount_ = 0;
};

#endif
