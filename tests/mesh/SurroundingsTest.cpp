/*
 * Checks what a node's Surround builds from the cells around it, and how nodes, edges and meshes
 * answer questions about the regions next to them. Each test makes a small mesh in a TestHost,
 * acts on it, then compares element counts and identities. NodeAt hands back the node already at a
 * position, so cells built from equal coordinates share corners. The EpsilonScope is declared
 * ahead of the host and therefore outlives it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "MeshTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

// Six triangles around an interior node: the surroundings are one polygon
// on the six outer nodes; the first triangle is gone, the others stay.
TEST(Surround, FanOfTrianglesBecomesOnePolygon) {
    EpsilonScope eps(1e-9);
    TestHost host(2);
    Mesh& m = host.Bulk("Silicon");
    Node& c = NodeAt(m, 0, 0);
    Node* ring[6];
    for (int k = 0; k < 6; ++k) ring[k] = &NodeAt(m, std::cos(k * M_PI / 3), std::sin(k * M_PI / 3));
    // The modulo closes the fan: for k = 5 the triangle runs from ring[5] back to ring[0].
    for (int k = 0; k < 6; ++k) new Tri(m, c, *ring[k], *ring[(k + 1) % 6]);
    FaceSeq before;
    c.faces(before);
    Face* first = before[0];
    out::Capture cap;
    Element* e = c.Surround();
    EXPECT_EQ(cap.out, "Removing node at ( 0, 0, 0 )\n");
    ASSERT_NE(e, nullptr);
    Face& f = static_cast<Face&>(*e);
    EXPECT_EQ(f.LoopCount(), 6);
    EXPECT_FALSE(f.Contains(c));
    for (Node* r : ring) EXPECT_TRUE(f.Contains(*r));
    // A regular hexagon with side 1 is six triangles of area sqrt(3)/4, about 2.598 together.
    EXPECT_NEAR(f.Size(), 1.5 * std::sqrt(3.0), 1e-12);
    EXPECT_FALSE(m.Faces().Contains(first));
    // Six triangles less the first, plus the new polygon, is six again; the polygon overlaps the
    // five that stay.
    EXPECT_EQ(m.Faces().count(), 6);
}

// Two triangles meeting only at the node have no single outer loop.
TEST(Surround, CellsTouchingOnlyAtTheNodeAreRefusedBeforeAnyChange) {
    EpsilonScope eps(1e-9);
    out::Capture quiet;
    TestHost host(2);
    Mesh& m = host.Bulk("Silicon");
    Node& c = NodeAt(m, 0, 0);
    new Tri(m, c, NodeAt(m, 1, 0), NodeAt(m, 1, 1));
    new Tri(m, c, NodeAt(m, -1, 0), NodeAt(m, -1, -1));
    EXPECT_THROW(c.Surround(), TervanError);
    EXPECT_EQ(m.Faces().count(), 2);
    // The triangles share no edge, so 2 * 3 edges exist and must survive the refusal.
    EXPECT_EQ(m.Edges().count(), 6);
}

TEST(Surround, ChainAndPolyhedron) {
    EpsilonScope eps(1e-9);
    out::Capture quiet;
    {
        TestHost host(1);
        Mesh& m = host.Bulk("Silicon");
        Node& a = NodeAt(m, 0, 0);
        Node& n = NodeAt(m, 1, 0);
        Node& b = NodeAt(m, 2, 0);
        new Edge(m, a, n);
        new Edge(m, n, b);
        // The cell type follows the mesh dimension, so in one dimension the result can be cast to
        // Edge.
        Edge* e = static_cast<Edge*>(n.Surround());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->head(), &a);
        EXPECT_EQ(e->tail(), &b);
        Node& d = NodeAt(m, 5, 0);
        Node& t = NodeAt(m, 6, 0);
        new Edge(m, d, t);
        // Node t ends its chain and has one neighbour, so the result still reaches t itself
        // instead of bridging over it.
        Edge* end = static_cast<Edge*>(t.Surround());
        EXPECT_EQ(end->head(), &d);  // the far end first
        EXPECT_EQ(end->tail(), &t);
    }
    {
        // Eight tetrahedra around the centre of an octahedron.
        TestHost host(3);
        Mesh& m = host.Bulk("Silicon");
        Node& c = NodeAt(m, 0, 0, 0);
        // One tetrahedron per octant: the signs pick one node on each axis, so the eight cells
        // share six outer nodes.
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
                for (int sz : {-1, 1}) new Tet(m, c, NodeAt(m, sx, 0, 0), NodeAt(m, 0, sy, 0), NodeAt(m, 0, 0, sz));
        // Counted beforehand because the original tetrahedra stay and the new polyhedron comes on
        // top, unlike the fan, where one triangle goes.
        int volumes = m.Volumes().count();
        Element* e = c.Surround();
        ASSERT_NE(e, nullptr);
        Volume& v = static_cast<Volume&>(*e);
        EXPECT_EQ(v.FaceCount(), 8);
        // Each face of the polyhedron is the side of one tetrahedron opposite the centre.
        for (int i = 0; i < v.FaceCount(); ++i) EXPECT_FALSE(v.FaceData()[i]->Contains(c));
        EXPECT_EQ(m.Volumes().count(), volumes + 1);
    }
    {
        TestHost host(1);
        Mesh& m = host.Bulk("Silicon");
        // With dimension 0 there is no cell to build: the answer is null, yet the message is still
        // printed.
        m.SetDim(0);
        out::Capture cap;
        EXPECT_EQ(NodeAt(m, 0, 0).Surround(), nullptr);
        EXPECT_EQ(cap.out, "Removing node at ( 0, 0, 0 )\n");
    }
}

TEST(GrowthBorder, OnlyWhereGrowingAndConsumedMeshesMeet) {
    EpsilonScope eps(1e-9);
    Layers2D s;
    s.oxide->growthRole = 0;
    s.silicon->growthRole = 1;
    EXPECT_EQ(NodeAt(*s.oxide, 1, 1).GrowthBorder(), 1);
    EXPECT_EQ(NodeAt(*s.oxide, 0, 1).GrowthBorder(), 0);  // oxide and gas
    EXPECT_EQ(NodeAt(*s.silicon, 2, 1).GrowthBorder(), 0);
    // This edge runs along the contact of oxide and silicon, so it counts as border like its end
    // node (1, 1).
    Edge* e = NodeAt(*s.oxide, 1, 0).EdgeMatch(NodeAt(*s.oxide, 1, 1));
    EXPECT_EQ(e->GrowthBorder(), 1);
}

TEST(MeshAttached, HeldByTheBottomOrAnotherBulkRegion) {
    EpsilonScope eps(1e-9);
    Layers2D s;
    s.host.MakeInterfaces();
    EXPECT_EQ(FindInterface(s.host, "Oxide_Silicon")->MeshAttached(), 1);
    EXPECT_EQ(s.oxide->MeshAttached(), 1);
    EXPECT_EQ(s.silicon->MeshAttached(), 1);

    TestHost host(2);
    Mesh& gas = host.Gas("Gas");
    Mesh& island = host.Bulk("Oxide");
    Rect(gas, -1, 0, 1, 0, 2, 2);
    // The island spans x from 0 to 1 and touches only the gas at x = 0, which does not hold it.
    Rect(island, 0, 1, 1, 0, 2, 2);
    EXPECT_EQ(island.MeshAttached(), 0);
    island.atBottom = 1;
    EXPECT_EQ(island.MeshAttached(), 1);
}

TEST(Shadowed, NodeAndUnhiddenEdge) {
    EpsilonScope eps(1e-9);
    TestHost host(2);
    Mesh& m = host.Bulk("Silicon");
    Mesh& other = host.Bulk("Oxide");
    Rect(m, 0, 2, 1, 0, 2, 1);
    m.BuildBoundary();
    LocationSeq out;
    NodeAt(m, 2, 2).Shadowed(m, out);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0].x, 2);
    // The mesh asked about has no elements here; the location left in out by the call before must
    // be cleared, not kept.
    NodeAt(m, 2, 2).Shadowed(other, out);
    EXPECT_EQ(out.count(), 0);
    Edge* left = NodeAt(m, 0, 0).EdgeMatch(NodeAt(m, 0, 2));
    left->Shadowed(m, out);
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0].y, 0);
    EXPECT_EQ(out[1].y, 2);
}

}  // namespace
