/*
 * Exercises edges on their own and together with the faces and meshes around them: refusal at
 * construction, containment, changing the ends, joining two faces, deletion, and finding or making
 * the same edge in other meshes. Much of it rests on ownership: a node goes with its last edge,
 * and an edge that still has a face is not deleted. Operations that change an edge's ends
 * therefore also decide which nodes survive, and the tests count nodes and edges to see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MeshTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

std::vector<Node*> Corners(const Face& f) {
    NodeSeq s;
    f.nodes(s);
    return std::vector<Node*>(s.begin(), s.end());
}

TEST(Edge, AnEdgeFromANodeToItselfIsRefusedAndChangesNothing) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 1, 2);
    // The capture has to be in place before the constructor runs, because the mesh and end
    // locations are printed ahead of the throw.
    out::Capture cap;
    try {
        new Edge(m, a, a);
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Creating Edge with same end");
    }
    EXPECT_EQ(cap.out, " mater Silicon\n hloc ( 1, 2, 0 ) tloc ( 1, 2, 0 )\n");
    EXPECT_EQ(m.Edges().count(), 0);
    EXPECT_EQ(a.edgeList().count(), 0);
    EXPECT_EQ(h.held(), 1);
}

TEST(Edge, OneDimensionalContainmentAndCircumTest) {
    EpsilonScope eps(1e-9);
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Edge& e = *new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 2, 0));
    EXPECT_DOUBLE_EQ(e.Contains(Location(1, 0, 0)), 0.0);
    // The answer is the distance outside the edge, not a flag: x = 4 lies 4 - 2 = 2 past the tail,
    // and a location inside gives 0.
    EXPECT_DOUBLE_EQ(e.Contains(Location(4, 0, 0)), 2.0);
    // The answers are 1 inside, 0 at an end and -1 outside. The point (1, 0.5) is within the
    // circle of radius 1 around the midpoint but still gets -1, since it is off the line.
    struct Case {
        double x, y;
        int answer;
    } cases[] = {{1, 0, 1}, {0.001, 0, 1}, {3, 0, -1}, {-1, 0, -1}, {0, 0, 0}, {2, 0, 0}, {1, 0.5, -1}};
    for (const Case& c : cases) EXPECT_EQ(e.InCircum(Location(c.x, c.y, 0)), c.answer) << c.x << "," << c.y;
}

TEST(Edge, GlueMakesTheEdgeSpanBoth) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    Edge* ab = new Edge(m, a, b);
    Edge* bc = new Edge(m, b, c);
    m.geomDirty = 0;
    ab->Glue(*bc);
    EXPECT_EQ(ab->head(), &a);
    EXPECT_EQ(ab->tail(), &c);
    EXPECT_FALSE(b.edgeList().Contains(ab));
    EXPECT_TRUE(c.edgeList().Contains(ab));
    EXPECT_EQ(c.edgeList()[c.edgeList().Find(ab)].dir, 0);
    EXPECT_EQ(m.geomDirty, 1);
    // Until here b was kept alive by bc. The node c stays because ab now ends there, leaving a and
    // c.
    m.EdgeDelete(*bc);  // b goes with its last edge
    EXPECT_EQ(m.Nodes().count(), 2);
}

TEST(Edge, ReplacingTheLastEdgeAtANodeDeletesTheNode) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    Edge* e = new Edge(m, a, b);
    // Once b has lost its only edge it is deleted, so the reference b must not be used after this
    // call.
    e->Replace(b, c);
    EXPECT_EQ(e->tail(), &c);
    EXPECT_EQ(m.Nodes().count(), 2);
    EXPECT_EQ(a.EdgeMatch(c), e);
}

TEST(Edge, JoinFacesAndConstructQuadOfTwoTriangles) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 0.5, 1);
    Node& d = NodeAt(m, 0.5, -1);
    new Tri(m, a, b, c);  // loop a -> b -> c
    new Tri(m, b, a, d);  // loop b -> a -> d
    Edge* ab = a.EdgeMatch(b);
    ASSERT_EQ(ab->head(), &a);
    NodeSeq quad;
    ab->ConstructQuad(quad);
    // The ends of the shared edge alternate with the two opposite corners, which makes the
    // sequence a proper loop around the quadrilateral.
    EXPECT_EQ(std::vector<Node*>(quad.begin(), quad.end()), (std::vector<Node*>{&b, &c, &a, &d}));
    Face* joined = ab->JoinFaces();
    // The loop c, a, d, b: its corners start with the loop's second node.
    EXPECT_EQ(Corners(*joined), (std::vector<Node*>{&a, &d, &b, &c}));
    EXPECT_DOUBLE_EQ(joined->Size(), 1.0);
    // Joining adds a face and leaves both triangles in the mesh; its size 1.0 is their two areas
    // of 0.5.
    EXPECT_EQ(m.Faces().count(), 3);
}

TEST(Edge, DeletingAnEdgeWithAFaceDoesNothing) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0), NodeAt(m, 0, 1));
    Edge* e = m.Edges()[0];
    m.EdgeDelete(*e);
    EXPECT_EQ(m.Edges().count(), 3);
}

TEST(Edge, CoincidentEdgesOfOtherMeshes) {
    Layers2D s;
    Edge* alone = NodeAt(*s.silicon, 3, 0).EdgeMatch(NodeAt(*s.silicon, 3, 1));
    ElementSeq match;
    alone->ElementMatch(match);
    ASSERT_EQ(match.count(), 1);
    EXPECT_EQ(match[0], alone);

    s.host.MakeInterfaces();
    Edge* shared = NodeAt(*s.silicon, 1, 0).EdgeMatch(NodeAt(*s.silicon, 1, 1));
    Edge* onOxide = NodeAt(*s.oxide, 1, 0).EdgeMatch(NodeAt(*s.oxide, 1, 1));
    shared->ElementMatch(match);
    // One edge each from silicon, oxide and the interface. The sequence still held an entry from
    // the first call, so a count of 3 and not 4 shows that it is emptied first.
    EXPECT_EQ(match.count(), 3);
    EdgeSeq effect;
    shared->EffectEdges(effect);
    ASSERT_EQ(effect.count(), 3);
    EXPECT_EQ(effect[0], shared);
    EXPECT_TRUE(effect.Contains(onOxide));
    int interface = 0;
    for (Edge* e : effect) interface += e->mesh()->kind() == Mesh::kInterface;
    EXPECT_EQ(interface, 1);
}

TEST(Edge, CopyIntoAnotherMeshFindsOrMakesItsNodes) {
    TestHost h(1);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Edge* e = new Edge(a, NodeAt(a, 0, 0), NodeAt(a, 1, 0));
    // Made beforehand so that the copy has a head node to find; the tail has none in b and must be
    // created on the shared point.
    Node& there = NodeAt(b, 0, 0);
    Edge* copy = static_cast<Edge*>(e->CopyInto(b));
    EXPECT_EQ(copy->head(), &there);
    EXPECT_EQ(copy->tail()->point(), e->tail()->point());
    Edge* moved = static_cast<Edge*>(copy->Transfer(a));
    EXPECT_EQ(b.Edges().count(), 0);
    EXPECT_EQ(moved->head(), e->head());
}

}  // namespace
