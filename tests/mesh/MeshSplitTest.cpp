#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MeshTestSupport.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

double Area(Mesh& m) {
    double a = 0.0;
    for (Face* f : m.Faces()) a += f->Size();
    return a;
}

// Three silicon strips on the bottom (x = 1) under a gas layer, with gas
// between them: one silicon mesh of three pieces.
struct Strips {
    Strips() : host(2) {
        gas = &host.Gas("Gas");
        silicon = &host.Bulk("Silicon");
        Rect(*gas, -1, 0, 1, 0, 5, 5);
        for (double y : {0.0, 2.0, 4.0}) Rect(*silicon, 0, 1, 1, y, y + 1, 1);
        for (double y : {1.0, 3.0}) Rect(*gas, 0, 1, 1, y, y + 1, 1);
    }
    EpsilonScope eps{1e-9};
    TestHost host;
    Mesh* gas;
    Mesh* silicon;
};

TEST(MeshSplit, PiecesComeOffOneAtATime) {
    Strips s;
    Mesh* second = s.silicon->Split();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s.silicon->Faces().count(), 2);
    EXPECT_EQ(second->Faces().count(), 4);
    EXPECT_EQ(second->region(), s.silicon->region());
    EXPECT_EQ(second->kind(), Mesh::kBulk);
    EXPECT_EQ(second->atBottom, 1);
    EXPECT_NE(second->Boundary(), nullptr);
    EXPECT_EQ(s.silicon->Boundary(), nullptr);
    Mesh* third = second->Split();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->Faces().count(), 2);
    EXPECT_EQ(third->Faces().count(), 2);
    // Whole meshes and meshes without cells give nothing.
    EXPECT_EQ(third->Split(), nullptr);
    Mesh& empty = s.host.Bulk("Oxide");
    EXPECT_EQ(empty.Split(), nullptr);
    EXPECT_EQ(s.host.bulkMeshes().count(), 4);
    // Values follow: every piece took slots of its own.
    EXPECT_EQ(s.host.held(), [&] {
        int n = 0;
        for (Mesh* m : s.host.meshes()) n += m->Nodes().count() + m->Edges().count() + m->Faces().count() +
                                             m->Shell().count();
        return n;
    }());
}

// SplitOff moves the pieces it is given, whichever they are (the middle
// strip here, not the first cell's), and both meshes keep a shell: the
// first one's cells and area are what is left, the region is the same.
TEST(MeshSplit, SplitOffMovesTheGivenPiece) {
    Strips s;
    std::vector<Element*> middle;
    for (Face* f : s.silicon->Faces()) {
        NodeSeq nodes;
        f->nodes(nodes);
        bool in = true;
        for (Node* n : nodes) in = in && n->position().y >= 2.0 - 1e-12 && n->position().y <= 3.0 + 1e-12;
        if (in) middle.push_back(f);
    }
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(s.silicon->SplitOff({}), nullptr);
    Mesh* piece = s.silicon->SplitOff(middle);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->region(), s.silicon->region());
    EXPECT_EQ(piece->Faces().count(), 2);
    EXPECT_EQ(s.silicon->Faces().count(), 4);
    EXPECT_NEAR(Area(*piece), 1.0, 1e-12);
    EXPECT_NEAR(Area(*s.silicon), 2.0, 1e-12);
    EXPECT_EQ(piece->atBottom, 1);
    EXPECT_NE(piece->Boundary(), nullptr);
    EXPECT_NE(s.silicon->Boundary(), nullptr);
    for (Node* n : piece->Nodes()) EXPECT_TRUE(n->position().y >= 2.0 - 1e-12 && n->position().y <= 3.0 + 1e-12);
    for (Node* n : s.silicon->Nodes()) EXPECT_FALSE(n->position().y > 1.5 && n->position().y < 3.5);
}

// A piece that neither reaches the bottom nor shares a side with another
// bulk mesh goes to the gas mesh; without a gas mesh it stays, with a
// printed line.
TEST(MeshSplit, DetachedPieceGoesToTheGas) {
    for (bool withGas : {true, false}) {
        SCOPED_TRACE(withGas);
        EpsilonScope eps(1e-9);
        TestHost h(2);
        Mesh* gas = withGas ? &h.Gas("Gas") : nullptr;
        Mesh& si = h.Bulk("Silicon");
        Rect(si, 1, 2, 1, 0, 2, 2);  // the seed, on the bottom
        Rect(si, 0, 1, 1, 2, 3, 1);  // meets the seed at (1, 2) only
        if (gas != nullptr) Rect(*gas, -1, 1, 2, 0, 2, 2);
        out::Capture cap;
        Mesh* piece = si.Split();
        if (withGas) {
            EXPECT_EQ(piece, nullptr);
            EXPECT_EQ(h.bulkMeshes().count(), 1);
            EXPECT_NEAR(Area(*gas), 5.0, 1e-12);
            EXPECT_EQ(cap.out, "");
        } else {
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(piece->atBottom, 0);
            EXPECT_EQ(h.bulkMeshes().count(), 2);
            EXPECT_EQ(cap.out,
                      "A detached piece of Silicon stays a region of its own: the structure has no gas region to "
                      "take it\n");
        }
        EXPECT_NEAR(Area(si), 2.0, 1e-12);
    }
}

// After the bulk pieces come apart, the interface mesh on them splits too:
// each piece of it finds its own two sides again; gluing puts them back.
TEST(MeshSplit, InterfacePiecesFindTheirSides) {
    Strips s;
    s.host.MakeInterfaces();
    InterfaceMesh* im = FindInterface(s.host, "Gas_Silicon");
    ASSERT_NE(im, nullptr);
    int edges = im->Edges().count();
    Mesh* b = s.silicon->Split();
    Mesh* c = b->Split();
    ASSERT_TRUE(b && c);
    Mesh* i2 = im->Split();
    ASSERT_NE(i2, nullptr);
    Mesh* i3 = i2->Split();
    ASSERT_NE(i3, nullptr);
    EXPECT_EQ(i3->Split(), nullptr);
    std::vector<Mesh*> sides;
    int total = 0;
    for (Mesh* m : {static_cast<Mesh*>(im), i2, i3}) {
        InterfaceMesh& i = static_cast<InterfaceMesh&>(*m);
        EXPECT_EQ(i.region()->pdbName(), "Gas_Silicon");
        EXPECT_EQ(i.side1(), s.gas);
        ASSERT_NE(i.side2(), nullptr);
        sides.push_back(i.side2());
        // Every edge of the piece lies on its silicon side.
        for (Edge* e : i.Edges()) EXPECT_NE(e->ElementofRegion(*i.side2()), nullptr);
        total += i.Edges().count();
    }
    EXPECT_EQ(total, edges);
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(std::unique(sides.begin(), sides.end()), sides.end());
    InterfaceMesh::InterfaceGlue(*im, static_cast<InterfaceMesh&>(*i2));
    EXPECT_EQ(s.host.interfaceMeshes().count(), 2);
    EXPECT_EQ(im->Edges().count() + i3->Edges().count(), edges);
}

}  // namespace
