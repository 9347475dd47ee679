#include <gtest/gtest.h>

#include <vector>

#include "mesh/NodeFreeStore.h"

namespace {

TEST(NodeFreeStore, BlocksOf24AreHandedOutFromTheirEnd) {
    NodeFreeStore pool(16);
    char* first = static_cast<char*>(pool.getNode());
    EXPECT_EQ(pool.blockCount(), 1);
    // The block's 24th node first, then the 23rd down to the 1st.
    char* block = first - 23 * 16;
    for (int i = 22; i >= 0; --i) EXPECT_EQ(pool.getNode(), block + i * 16);
    EXPECT_EQ(pool.blockCount(), 1);
    pool.getNode();
    EXPECT_EQ(pool.blockCount(), 2);
}

TEST(NodeFreeStore, ReuseIsLastInFirstOut) {
    NodeFreeStore pool(16);
    void* a = pool.getNode();
    void* b = pool.getNode();
    pool.freeNode(a);
    pool.freeNode(b);
    EXPECT_EQ(pool.getNode(), b);
    EXPECT_EQ(pool.getNode(), a);
}

// The free stack grows with the blocks, to room for every node of every
// block: giving nodes back never allocates (freeing a structure after
// memory ran out must not fail).
TEST(NodeFreeStore, TheFreeStackHasRoomForEveryNodeAndKeepsEveryEntry) {
    NodeFreeStore pool(8);
    std::vector<void*> taken;
    for (int i = 0; i < 2048; ++i) taken.push_back(pool.getNode());
    EXPECT_EQ(pool.blockCount(), 86);
    EXPECT_EQ(pool.freeCapacity(), 4096);
    EXPECT_EQ(pool.freeCount(), 86 * 24 - 2048);
    for (void* p : taken) pool.freeNode(p);
    EXPECT_EQ(pool.freeCapacity(), 4096);
    EXPECT_EQ(pool.freeCount(), 86 * 24);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) EXPECT_EQ(pool.getNode(), *it);
}

TEST(NodeFreeStore, LargePoolsGrowInProportion) {
    NodeFreeStore pool(8);
    std::vector<void*> taken;
    for (int i = 0; i < 24 * 100; ++i) taken.push_back(pool.getNode());
    EXPECT_EQ(pool.blockCount(), 100);
    for (void* p : taken) pool.freeNode(p);
    // 2048, then doubling: never a quadratic number of copies.
    EXPECT_EQ(pool.freeCapacity(), 4096);
    for (int i = 0; i < 20000; ++i) pool.freeNode(taken[0]);
    EXPECT_EQ(pool.freeCapacity(), 32768);
}

}  // namespace
