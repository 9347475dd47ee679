#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/Brick.h"
#include "mesh/GeomLayout.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

class Box : public ::testing::Test {
protected:
    Box() : eps_(1e-9), host_(3), mesh_(host_.Bulk("Silicon")) {}

    // The nodes of the box [ox, ox + a] x [0, b] x [0, c]: first the face
    // z = 0 in cyclic order, then the corners above them.
    std::array<Node*, 8> Cyclic(Mesh& m, double ox, double a, double b, double c) {
        const double xy[4][2] = {{0, 0}, {a, 0}, {a, b}, {0, b}};
        std::array<Node*, 8> n;
        for (int k = 0; k < 8; ++k) n[k] = &NodeAt(m, ox + xy[k % 4][0], xy[k % 4][1], k < 4 ? 0 : c);
        return n;
    }
    Brick* Make(Mesh& m, const std::array<Node*, 8>& n) { return new Brick(m, n.data()); }

    // Every face holds four of the brick's corners as the face table says.
    void ExpectFacesOfTheCell(const Brick& b) {
        std::set<Face*> distinct;
        for (int i = 0; i < 6; ++i) {
            Face* f = b.FaceAt(i);
            distinct.insert(f);
            EXPECT_TRUE(f->IsQuad());
            EXPECT_TRUE(f->volumeList().Contains(const_cast<Brick*>(&b)));
            for (int c : kBrickFace[i]) EXPECT_TRUE(f->Contains(*b.NodeAt(c))) << "face " << i << " corner " << c;
        }
        EXPECT_EQ(distinct.size(), 6u);
        OEdgeSeq edges;
        b.edges(edges);
        EXPECT_EQ(edges.count(), 12);
    }

    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
};

TEST_F(Box, CornersAreStoredInTheLayout) {
    // Given in the layout: kept.
    std::array<Node*, 8> layout;
    for (int k = 0; k < 8; ++k)
        layout[k] = &NodeAt(mesh_, (1 + kBrickCorner[k][0]) / 2.0, (1 + kBrickCorner[k][1]) / 2.0,
                            (1 + kBrickCorner[k][2]) / 2.0);
    Brick* a = Make(mesh_, layout);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a->NodeAt(k), layout[k]);
    ExpectFacesOfTheCell(*a);

    // Given cyclically around one face with the far face above: found by
    // the search as G0, G3, G1, G2, G5, G6, G4, G7.
    Mesh& other = host_.Bulk("Oxide");
    std::array<Node*, 8> g = Cyclic(other, 0, 1, 1, 1);
    Brick* b = Make(other, g);
    const int expected[8] = {0, 3, 1, 2, 5, 6, 4, 7};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(b->NodeAt(k), g[expected[k]]) << k;
    ExpectFacesOfTheCell(*b);
    EXPECT_TRUE(a->Match(*b));
}

TEST_F(Box, SizePositionAndContainment) {
    Brick* b = Make(mesh_, Cyclic(mesh_, 0, 2, 3, 5));
    EXPECT_NEAR(b->Size(), 30.0, 1e-12);
    Location c = b->position();
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.y, 1.5);
    EXPECT_DOUBLE_EQ(c.z, 2.5);
    EXPECT_NEAR(b->Contains(c), 0.0, 1e-12);
    EXPECT_NEAR(b->Contains(Location(2, 3, 5)), 0.0, 1e-9);
    // One reference unit beyond the face x = 2 (r or s or t = 2).
    EXPECT_NEAR(b->Contains(Location(3, 1.5, 2.5)), 1.0 / 3, 1e-9);
    EXPECT_EQ(b->NodeLen(), 8);
    EXPECT_EQ(mesh_.Faces().count(), 6);
    EXPECT_EQ(mesh_.Edges().count(), 12);
}

TEST_F(Box, NeighboursShareTheirQuadUntilBothAreGone) {
    Brick* a = Make(mesh_, Cyclic(mesh_, 0, 1, 1, 1));
    Brick* b = Make(mesh_, Cyclic(mesh_, 1, 1, 1, 1));
    EXPECT_EQ(mesh_.Faces().count(), 11);
    Face* shared = FindQuad(NodeAt(mesh_, 1, 0, 0), NodeAt(mesh_, 1, 1, 0), NodeAt(mesh_, 1, 1, 1),
                            NodeAt(mesh_, 1, 0, 1));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->VolLength(), 2);
    EXPECT_TRUE(a->Contains(*shared));
    EXPECT_TRUE(b->Contains(*shared));
    mesh_.VolumeDelete(*a);
    EXPECT_EQ(mesh_.Faces().count(), 6);
    EXPECT_EQ(shared->VolLength(), 1);
    mesh_.VolumeDelete(*b);
    EXPECT_EQ(mesh_.Faces().count(), 0);
    EXPECT_EQ(mesh_.Nodes().count(), 0);
    EXPECT_EQ(host_.held(), 0);
}

TEST_F(Box, BadCellsAreRefusedBeforeAnyChange) {
    struct Case {
        const char* what;
        std::array<Location, 8> p;
        const char* message;
    };
    // Twisted: the unit cube with the nodes across from G0 and G1
    // exchanged, so that the sides G0-G4 and G1-G5 cross and no ordering
    // has a positive Jacobian everywhere. Flat face: the face r = -1
    // squeezed onto a line, which the Gauss points do not see.
    const std::array<Location, 8> twisted = {
        Location(0, 0, 0), Location(1, 0, 0), Location(1, 1, 0), Location(0, 1, 0),
        Location(1, 0, 1), Location(0, 0, 1), Location(1, 1, 1), Location(0, 1, 1)};
    std::array<Location, 8> flat;
    for (int k = 0; k < 8; ++k) {
        double r = kBrickCorner[k][0], s = kBrickCorner[k][1], t = kBrickCorner[k][2];
        double v = 0.5 + 0.3 * s + 0.1 * t;
        flat[k] = r < 0 ? Location(0, v, v) : Location(1, (1 + s) / 2, (1 + t) / 2);
    }
    ASSERT_EQ(TestOrder(flat.data()), 8);
    const Case cases[] = {
        {"twisted", twisted, "Brick::Brick no ordering successful"},
        {"flat face", flat, "creating zero area face"},
    };
    for (const Case& c : cases) {
        Mesh& m = host_.Bulk(c.what);
        std::array<Node*, 8> n;
        for (int k = 0; k < 8; ++k) n[k] = &NodeAt(m, c.p[k].x, c.p[k].y, c.p[k].z);
        try {
            Make(m, n);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(m.Edges().count(), 0) << c.what;
        EXPECT_EQ(m.Faces().count(), 0) << c.what;
        EXPECT_EQ(m.Volumes().count(), 0) << c.what;
    }
}

TEST_F(Box, ReplaceNodeRebuildsTheFacesThroughTheCorner) {
    Brick* b = Make(mesh_, Cyclic(mesh_, 0, 1, 1, 1));
    Node* old = &NodeAt(mesh_, 1, 1, 1);
    double before = 0.0;
    for (int q = 0; q < 8; ++q) before += b->GeomData()->Weight(q);
    Node& n = NodeAt(mesh_, 2, 2, 2);
    b->ReplaceNode(*old, n);
    EXPECT_TRUE(b->Contains(n));
    EXPECT_EQ(mesh_.Volumes().count(), 1);
    EXPECT_EQ(mesh_.Faces().count(), 6);
    EXPECT_EQ(mesh_.Edges().count(), 12);
    EXPECT_EQ(mesh_.Nodes().count(), 8);  // the old corner went with its edges
    ExpectFacesOfTheCell(*b);
    double vol = 0.0;
    for (int q = 0; q < 8; ++q) vol += b->GeomData()->Weight(q);
    EXPECT_NEAR(before, 1.0, 1e-12);
    // The map is x = xi + xi1 xi2 xi3 (1, 1, 1) on the unit cube, with
    // det J = 1 + xi2 xi3 + xi1 xi3 + xi1 xi2: volume 1 + 3/4. (Size() sums
    // five tetrahedra, which do not follow the curved faces.)
    EXPECT_NEAR(vol, 1.75, 1e-12);
}

TEST_F(Box, TransferKeepsTheOrderAndTheValues) {
    Brick* b = Make(mesh_, Cyclic(mesh_, 0, 1, 2, 3));
    std::array<const Coordinate*, 8> points;
    for (int k = 0; k < 8; ++k) points[k] = b->NodeAt(k)->point();
    Mesh& other = host_.Bulk("Oxide");
    NodeAt(other, 0, 0, 0);
    int copies = host_.copies();
    Element* moved = b->Transfer(other);
    ASSERT_TRUE(static_cast<Volume*>(moved)->IsBrick());
    Brick* nb = static_cast<Brick*>(moved);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(nb->NodeAt(k)->point(), points[k]);
    EXPECT_EQ(host_.copies() - copies, 9);  // eight nodes and the brick
    EXPECT_EQ(mesh_.Volumes().count(), 0);
    EXPECT_EQ(mesh_.Nodes().count(), 0);
    EXPECT_EQ(other.Nodes().count(), 8);
}

}  // namespace
