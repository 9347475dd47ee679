/*
 * Checks how elements get, lose and reuse slots, the indices under which fields keep their values.
 * The fixture holds a one-dimensional server with a single silicon mesh, to which the tests add
 * nodes. They watch the slot numbers and free counts of the managers and read field values through
 * the nodes, since a value must stay with its element when arrays grow or slots are sorted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FieldsTestSupport.h"

namespace {

using namespace fieldstest;

class DataManagerTest : public SlotChecked {
protected:
    DataManagerTest() : f_("Slots") {
        Check(f_);
        f_.SetDimension(1);
        mesh_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
    }
    Node& NewNode(double x) { return *new Node(*mesh_, PointOf(f_, x, 0)); }

    FieldServer f_;
    Mesh* mesh_;
};

TEST_F(DataManagerTest, SlotsAreHandedOutFromTheTopOfTheFirstBlock) {
    EXPECT_EQ(NewNode(0).Slot(), 1023);
    EXPECT_EQ(NewNode(1).Slot(), 1022);
    Mesh& im = f_.MakeInterface(*MakeInterfaceMaterial(MakeMaterial("Silicon"), MakeMaterial("Oxide")));
    EXPECT_EQ(im.dim(), 0);
    Node* n = new Node(im, PointOf(f_, 0, 0));
    // The interface mesh has dimension 0, and its first node block has 256 slots instead of 1024;
    // the top one is again handed out first. Such a mesh gets no room for edges.
    EXPECT_EQ(n->Slot(), 255);
    EXPECT_EQ(f_.dataManager(Element::kNode).SpaceRequired(im), 256);
    EXPECT_EQ(f_.dataManager(Element::kEdge).SpaceRequired(im), 0);
}

TEST_F(DataManagerTest, AFreedSlotIsReusedWithItsValuesCleared) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    IntData* i = new IntData(f_, Element::kNode, "I");
    Node& a = NewNode(0);
    Node& b = NewNode(1);
    (*r)[a] = 2.5;
    (*i)[a] = 7;
    (*r)[b] = 1.0;
    // The slot is noted before the deletion, as a must not be used afterwards.
    int slot = a.Slot();
    mesh_->NodeDelete(a);
    Node& c = NewNode(2);
    EXPECT_EQ(c.Slot(), slot);
    // The new node sits in the old slot of a, where 2.5 and 7 were. Fields of both kinds must have
    // been cleared, and the neighbour b left alone.
    EXPECT_EQ((*r)[c], 0.0);
    EXPECT_EQ((*i)[c], 0);
    EXPECT_EQ((*r)[b], 1.0);
}

TEST_F(DataManagerTest, ReleasingTwiceOrWithoutASlotChangesNothing) {
    Node& a = NewNode(0);
    Node& b = NewNode(1);
    DataManager& nodes = f_.dataManager(Element::kNode);
    MeshDataManager* mm = nodes.ForMesh(mesh_->Index());
    int freeBefore = mm->FreeCount();
    int slot = a.Slot();
    // Destroy gives back the slot, not the node: a stays in the mesh and can be asked for its
    // slot, now -1.
    nodes.Destroy(a);
    EXPECT_EQ(a.Slot(), -1);
    EXPECT_EQ(mm->FreeCount(), freeBefore + 1);
    nodes.Destroy(a);  // slot -1: ignored
    EXPECT_EQ(mm->FreeCount(), freeBefore + 1);
    // A slot that another element holds is not released in its name.
    a.SetSlot(b.Slot());
    nodes.Destroy(a);
    // a merely claims the slot of b. The manager goes by its own record of owners, so b keeps the
    // slot and the free count does not move.
    EXPECT_EQ(mm->Owner(b.Slot()), &b);
    EXPECT_EQ(mm->FreeCount(), freeBefore + 1);
    // Put a back so that the invariant holds again.
    a.SetSlot(-1);
    nodes.Allocate(a);
    // The slot released first is handed out again, as nothing was allocated in between.
    EXPECT_EQ(a.Slot(), slot);
}

TEST_F(DataManagerTest, GrowingKeepsValuesAndGrowsByHalfAboveTheFirstBlock) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    LocationData* v = new LocationData(f_, Element::kNode, "V");
    std::vector<Node*> nodes;
    for (int k = 0; k < 1024; ++k) {
        nodes.push_back(&NewNode(k));
        (*r)[*nodes.back()] = k;
        (*v)[*nodes.back()] = Location(k, 1, 2);
    }
    EXPECT_EQ(f_.dataManager(Element::kNode).SpaceRequired(*mesh_), 1024);
    // The first 1024 nodes fill the block exactly, so this one forces growth to 1024 + 512 = 1536
    // slots, and it gets the top one, 1535.
    Node& extra = NewNode(5000);
    EXPECT_EQ(f_.dataManager(Element::kNode).SpaceRequired(*mesh_), 1536);
    EXPECT_EQ(extra.Slot(), 1535);
    EXPECT_EQ(r->MeshArray(Element::kNode, mesh_->Index())->size(), 1536);
    EXPECT_EQ(v->MeshArray(Element::kNode, mesh_->Index())->size(), 1536);
    for (int k = 0; k < 1024; ++k) {
        EXPECT_EQ((*r)[*nodes[static_cast<size_t>(k)]], k);
        EXPECT_EQ((*v)[*nodes[static_cast<size_t>(k)]].x, k);
    }
    EXPECT_EQ((*v)[extra].y, 0.0);
}

TEST_F(DataManagerTest, TheMeshTablesGrowBy32) {
    RealData* r = new RealData(f_, Element::kEdge, "OnEdges");
    EXPECT_EQ(r->MaxSize(), 32);
    // With the fixture's mesh this makes 33, one more than the 32 entries of the tables, so they
    // go to 64 for fields and managers alike.
    for (int k = 1; k < 33; ++k) f_.MakeBulk(*MakeMaterial("Silicon"));
    EXPECT_EQ(f_.meshCounter(), 33);
    EXPECT_EQ(r->MaxSize(), 64);
    EXPECT_EQ(f_.dataManager(Element::kVolume).TableLength(), 64);
    Mesh* last = f_.meshes()[32];
    EXPECT_NE(r->MeshArray(Element::kEdge, 32), nullptr);
    Edge* e = new Edge(*last, NodeAt(*last, 0, 0), NodeAt(*last, 1, 0));
    (*r)[*e] = 4.0;
    EXPECT_EQ((*r)[*e], 4.0);
}

TEST_F(DataManagerTest, SortPutsTheListOrderIntoTheSlots) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    std::vector<Node*> nodes;
    for (int k = 0; k < 6; ++k) {
        nodes.push_back(&NewNode(k));
        (*r)[*nodes.back()] = 10 + k;
    }
    mesh_->NodeDelete(*nodes[2]);
    // Keeps the test's own list in step with the mesh, whose remaining nodes carry 10, 11, 13, 14
    // and 15.
    nodes.erase(nodes.begin() + 2);
    f_.dataManager(Element::kNode).Sort();
    NodeList& list = mesh_->Nodes();
    for (int k = 0; k < list.count(); ++k) EXPECT_EQ(list[k]->Slot(), k);
    std::vector<double> values;
    // Read through the nodes, so a Sort that changed slots without moving the values along would
    // be noticed.
    for (Node* n : nodes) values.push_back((*r)[*n]);
    EXPECT_EQ(values, (std::vector<double>{10, 11, 13, 14, 15}));
    Node& again = NewNode(99);
    // After the sort the five nodes hold slots 0 to 4, so a new one has to come after them.
    EXPECT_GE(again.Slot(), 5);
}

TEST_F(DataManagerTest, ADeletedMeshLeavesNoManagerAndAStaleTree) {
    Mesh& other = f_.MakeBulk(*MakeMaterial("Oxide"));
    new Edge(other, NodeAt(other, 0, 0), NodeAt(other, 1, 0));
    // Taken while the mesh still exists; the lookups below need the index after the deletion.
    int index = other.Index();
    f_.GetOctTree();
    EXPECT_EQ(f_.treeStale(), 0);
    f_.MeshDelete(other);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f_.dataManager(k).ForMesh(index), nullptr);
    EXPECT_EQ(f_.treeStale(), 1);
    f_.dataManager(Element::kNode).Sort();  // touches no deleted mesh
}

}  // namespace
