#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/EntityPool.h"
#include "shell/Sanitizer.h"

namespace {

using namespace meshtest;

TEST(EntityPool, SlotsComeFromDoublingBlocksAndGoBackWithTheLastObject) {
    EntityPool pool(40);
    std::vector<void*> taken;
    // 4 KiB holds 102 slots of 40 bytes, 8 KiB 204 more.
    for (int i = 0; i < 102; ++i) taken.push_back(pool.Get());
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.blockBytes(), 4096u);
    for (int i = 0; i < 205; ++i) taken.push_back(pool.Get());
    EXPECT_EQ(pool.blockCount(), 3);
    EXPECT_EQ(pool.blockBytes(), 4096u + 8192u + 16384u);
    // Distinct, aligned, not overlapping.
    std::set<char*> seen;
    for (void* p : taken) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % EntityPool::kGrain, 0u);
        seen.insert(static_cast<char*>(p));
    }
    ASSERT_EQ(seen.size(), taken.size());
    for (auto it = seen.begin(); std::next(it) != seen.end(); ++it) EXPECT_GE(*std::next(it) - *it, 40);
    EXPECT_EQ(pool.live(), 307);
    for (std::size_t i = 0; i + 1 < taken.size(); ++i) pool.Put(taken[i]);
    EXPECT_EQ(pool.blockCount(), 3);
    pool.Put(taken.back());
    EXPECT_EQ(pool.live(), 0);
    EXPECT_EQ(pool.blockCount(), 0);
    EXPECT_EQ(pool.blockBytes(), 0u);
    // A fresh start after the release.
    void* again = pool.Get();
    EXPECT_EQ(pool.blockBytes(), 4096u);
    pool.Put(again);
}

TEST(EntityPool, TrimGivesBackTheBlocksWithNoObjectAndKeepsTheRest) {
    if (EntityPool::kPoisoned) GTEST_SKIP() << "the quarantine holds freed slots back";
    EntityPool pool(40);
    std::vector<void*> taken;
    // Blocks of 102, 204 and 409 slots; the newest partly handed out.
    for (int i = 0; i < 102 + 204 + 10; ++i) taken.push_back(pool.Get());
    ASSERT_EQ(pool.blockCount(), 3);
    // One object stays in the first block, one in the newest; the second
    // block empties, and so do the others' remaining slots.
    void* first = taken[5];
    void* newest = taken[102 + 204 + 3];
    *static_cast<int*>(first) = 11;
    *static_cast<int*>(newest) = 22;
    for (void* p : taken)
        if (p != first && p != newest) pool.Put(p);
    pool.TrimBlocks();
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.blockBytes(), 4096u + 16384u);
    EXPECT_EQ(*static_cast<int*>(first), 11);
    EXPECT_EQ(*static_cast<int*>(newest), 22);
    // The free slots left all lie in the kept blocks, the last freed first.
    auto inKept = [&](void* p) {
        char* c = static_cast<char*>(p);
        char* a = static_cast<char*>(taken[0]);
        char* b = static_cast<char*>(taken[102 + 204]);
        return (c >= a && c < a + 4096) || (c >= b && c < b + 16384);
    };
    EXPECT_EQ(pool.Get(), taken[102 + 204 + 9]);
    std::vector<void*> again;
    for (int i = 0; i < 101 + 8 + 399; ++i) {
        again.push_back(pool.Get());
        EXPECT_TRUE(inKept(again.back()));
    }
    EXPECT_EQ(pool.blockCount(), 2);
    // Then the first object gone: its block goes too once trimmed.
    for (void* p : again) pool.Put(p);
    pool.Put(taken[102 + 204 + 9]);
    pool.Put(first);
    pool.TrimBlocks();
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(*static_cast<int*>(newest), 22);
    pool.Put(newest);
    EXPECT_EQ(pool.blockCount(), 0);
}

TEST(EntityPool, FreedSlotsAreReusedLastInFirstOut) {
    EntityPool pool(24);
    void* keep = pool.Get();
    void* a = pool.Get();
    void* b = pool.Get();
    pool.Put(a);
    pool.Put(b);
    if (EntityPool::kPoisoned) {
        // Held back from reuse: the next slots are new ones.
        void* c = pool.Get();
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        pool.Put(c);
    } else {
        EXPECT_EQ(pool.Get(), b);
        EXPECT_EQ(pool.Get(), a);
        pool.Put(a);
        pool.Put(b);
    }
    pool.Put(keep);
    EXPECT_EQ(pool.blockCount(), 0);
}

// Sizes share pools by their 8-byte class; large objects bypass them.
TEST(EntityPool, SizesMapToTheirClassAndLargeOnesToTheHeap) {
    EXPECT_EQ(&EntityPool::ForSize(17), &EntityPool::ForSize(24));
    EXPECT_NE(&EntityPool::ForSize(24), &EntityPool::ForSize(25));
    EXPECT_EQ(EntityPool::ForSize(1).slotSize(), 8u);
    long live = EntityPool::TotalLive();
    void* big = EntityPool::Allocate(EntityPool::kMaxSize + 1);
    EXPECT_EQ(EntityPool::TotalLive(), live);
    EntityPool::Release(big, EntityPool::kMaxSize + 1);
    void* small = EntityPool::Allocate(100);
    EXPECT_EQ(EntityPool::TotalLive(), live + 1);
    EntityPool::Release(small, 100);
    EXPECT_EQ(EntityPool::TotalLive(), live);
}

// Every edge, face, volume, point and adjacency list of a structure comes
// from the pools and goes back to them when the structure is deleted.
TEST(EntityPool, AStructureGivesBackEverySlotItTook) {
    long live = EntityPool::TotalLive();
    {
        TestHost h(3);
        Mesh& m = h.Bulk("Silicon");
        for (int i = 0; i < 3; ++i) TetBox(m, Location(i, 0, 0), Location(1, 1, 1));
        // 6 tets per box; per box 2 x 2 x 2 points on a shared grid.
        EXPECT_EQ(m.Volumes().count(), 18);
        EXPECT_EQ(h.coordinates().count(), 16);
        EXPECT_GT(EntityPool::TotalLive(), live + 18 + 16 + m.Faces().count() + m.Edges().count());
    }
    EXPECT_EQ(EntityPool::TotalLive(), live);
}

// The adjacency lists grow by half their size and keep their entries in
// order through growth and removal.
TEST(EntityPool, AdjacencyListsGrowByHalfAndKeepTheirOrder) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& hub = NodeAt(m, 0, 0);
    std::vector<Edge*> made;
    // The first edge is held in the node itself.
    const int capacities[] = {1, 6, 6, 6, 6, 6, 10, 10, 10, 10, 15, 15, 15, 15, 15, 22};
    for (int i = 0; i < 16; ++i) {
        made.push_back(new Edge(m, hub, NodeAt(m, 1 + i, 1)));
        EXPECT_EQ(hub.EdgeListCapacity(), capacities[i]) << i;
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(hub.edgeList()[i].edge, made[i]);
    m.EdgeDelete(*made[3]);
    ASSERT_EQ(hub.edgeList().count(), 15);
    EXPECT_EQ(hub.edgeList()[3].edge, made[4]);
    EXPECT_FALSE(hub.edgeList().Contains(made[3]));
    EXPECT_EQ(hub.edgeList()[14].edge, made[15]);
    EXPECT_EQ(hub.edgeList()[0].dir, 1);
    // The direction follows the edge: the hub is the tail of an edge
    // made the other way.
    Edge* back = new Edge(m, NodeAt(m, 40, 1), hub);
    EXPECT_EQ(hub.edgeList()[hub.edgeList().Find(back)].dir, 0);
    EXPECT_EQ(hub.EdgeMatch(NodeAt(m, 40, 1)), back);
}

#ifdef TERVAN_ADDRESS_SANITIZER
// A deleted entity's slot is poisoned: reading it is reported, whichever
// kind it was, instead of reading whatever is made there next.
TEST(EntityPoolDeathTest, AUseOfADeletedEntityIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* report = "use-after-poison|heap-use-after-free";
    auto edge = [] {
        TestHost h(2);
        Mesh& m = h.Bulk("Silicon");
        Node& keep = NodeAt(m, 5, 5);
        new Edge(m, keep, NodeAt(m, 6, 5));
        Edge* e = new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0));
        m.EdgeDelete(*e);
        volatile Node* head = e->head();
        (void)head;
    };
    EXPECT_DEATH(edge(), report);
    auto tri = [] {
        TestHost h(2);
        Mesh& m = h.Bulk("Silicon");
        Rect(m, 0, 2, 2, 0, 1, 1);
        Face* f = m.Faces()[0];
        m.FaceDelete(*f);
        volatile int k = f->LoopCount();
        (void)k;
    };
    EXPECT_DEATH(tri(), report);
    auto tet = [] {
        TestHost h(3);
        Mesh& m = h.Bulk("Silicon");
        Cube(m, 0);
        Volume* v = m.Volumes()[0];
        m.VolumeDelete(*v);
        volatile int k = v->FaceCount();
        (void)k;
    };
    EXPECT_DEATH(tet(), report);
    auto node = [] {
        TestHost h(2);
        Mesh& m = h.Bulk("Silicon");
        NodeAt(m, 5, 5);
        Node* n = &NodeAt(m, 0, 0);
        m.NodeDelete(*n);
        volatile int k = n->nodalIndex();
        (void)k;
    };
    EXPECT_DEATH(node(), report);
    auto point = [] {
        TestHost h(2);
        h.Point(5, 5);
        Coordinate* c = &h.Point(0, 0);
        h.CoordDelete(*c);
        volatile double x = c->x();
        (void)x;
    };
    EXPECT_DEATH(point(), report);
}
#endif

}  // namespace
