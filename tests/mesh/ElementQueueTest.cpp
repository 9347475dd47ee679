/*
 * Checks the queue that hands out mesh elements in the order they were added, using nodes as the
 * elements. The queued mark on each element ties the tests together: Add relies on it to skip
 * duplicates, taking or clearing removes it, and destroying an element that still has it ends the
 * program.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "mesh/ElementQueue.h"

namespace {

using namespace meshtest;

class ElementQueueTest : public ::testing::Test {
protected:
    ElementQueueTest() : host_(1), mesh_(host_.Bulk("Silicon")) {
        for (int i = 0; i < 6; ++i) nodes_.push_back(&NodeAt(mesh_, i, 0));
    }
    // Runs before host_ is destroyed, while the nodes still exist; a node left marked by a failed
    // test would otherwise end the whole run.
    ~ElementQueueTest() override {
        for (Node* n : nodes_) n->ClearMark(Element::kQueued);
    }

    // Takes every element in queue order.
    static std::vector<Element*> Drain(ElementQueue& q) {
        std::vector<Element*> out;
        while (!q.Empty()) {
            out.push_back(q.Head());
            q.Delete();
        }
        return out;
    }

    TestHost host_;
    Mesh& mesh_;
    std::vector<Node*> nodes_;
};

TEST_F(ElementQueueTest, AFullQueueGrowsAndKeepsItsOrder) {
    ElementQueue q(4);
    for (int i = 0; i < 3; ++i) q.Add(*nodes_[i]);
    EXPECT_EQ(q.size(), 4);
    q.Add(*nodes_[3]);
    // The fourth element does not fit into a size of 4, so the queue grows by 100 before it is
    // full.
    EXPECT_EQ(q.size(), 104);
    EXPECT_EQ(Drain(q), (std::vector<Element*>{nodes_[0], nodes_[1], nodes_[2], nodes_[3]}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(nodes_[i]->HasMark(Element::kQueued));
}

TEST_F(ElementQueueTest, GrowthIsProportionalForLargeQueues) {
    ElementQueue q(1000);
    std::vector<Node*> many;
    for (int i = 0; i < 1000; ++i) many.push_back(&NodeAt(mesh_, 10 + i, 0));
    for (Node* n : many) q.Add(*n);
    EXPECT_EQ(q.size(), 2000);
    // These nodes are not in nodes_, so the fixture's destructor would not unmark them.
    q.Clear();
}

TEST_F(ElementQueueTest, AddSkipsAQueuedElementButBuildDoesNot) {
    ElementQueue q(10);
    q.Add(*nodes_[0]);
    q.Add(*nodes_[0]);
    q.Add(*nodes_[1]);
    EXPECT_EQ(Drain(q), (std::vector<Element*>{nodes_[0], nodes_[1]}));
    q.Build(*nodes_[2]);
    q.Build(*nodes_[2]);
    EXPECT_EQ(Drain(q).size(), 2u);
}

TEST_F(ElementQueueTest, DeletingAnElementLeavesAHoleThatTakingPassesOver) {
    ElementQueue q(10);
    for (int i = 0; i < 4; ++i) q.Add(*nodes_[i]);
    q.Delete(*nodes_[1]);   // middle: a null slot
    q.Delete(*nodes_[0]);   // head: moves on past the hole
    EXPECT_FALSE(nodes_[1]->HasMark(Element::kQueued));
    EXPECT_EQ(q.Head(), nodes_[2]);
    q.Delete(*nodes_[5]);   // not queued: nothing
    EXPECT_EQ(Drain(q), (std::vector<Element*>{nodes_[2], nodes_[3]}));
}

TEST_F(ElementQueueTest, ClearUnmarksAndSetSizeNeverShrinks) {
    ElementQueue q(10);
    for (int i = 0; i < 5; ++i) q.Add(*nodes_[i]);
    q.Delete();
    q.SetSize(5);
    EXPECT_EQ(q.size(), 10);
    q.SetSize(20);
    EXPECT_EQ(q.size(), 20);
    // The first element was taken before the resize, so the new storage must carry over the
    // remaining four from the advanced head.
    EXPECT_EQ(q.Head(), nodes_[1]);
    q.Clear();
    EXPECT_TRUE(q.Empty());
    for (Node* n : nodes_) EXPECT_FALSE(n->HasMark(Element::kQueued));
}

TEST(ElementQueueDeathTest, DestroyingAQueuedElementStopsTheRun) {
    // The statement runs in a child process, so the exit does not stop the other tests.
    EXPECT_EXIT(
        {
            TestHost h(1);
            Mesh& m = h.Bulk("Silicon");
            Node& n = NodeAt(m, 0, 0);
            ElementQueue q(4);
            q.Add(n);
            m.NodeDelete(n);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
