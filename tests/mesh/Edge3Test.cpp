/*
 * Splits edges at a given location or where a field crosses a level, and checks the mesh before
 * and after the neighbouring cells are refined. Split puts a split edge with a middle node in the
 * place of the old edge and, when given a queue, marks and queues the elements that need refining.
 * Draining the queue then replaces split edges by plain halves and cuts the faces beside them. A
 * pointer to the old edge is stale after a successful split, so the tests look the split edge up
 * again by its end nodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "RefineTestSupport.h"
#include "mesh/Brick.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;
using namespace refinetest;

// NodeAt makes a node where the mesh has none, so the coordinates must be those of existing
// corners; otherwise the lookup itself would change the mesh it is meant to inspect.
Edge* EdgeAt(Mesh& m, double x0, double y0, double x1, double y1) {
    return NodeAt(m, x0, y0).EdgeMatch(NodeAt(m, x1, y1));
}

class SplitSquare : public ::testing::Test {
protected:
    SplitSquare() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) { Rect(mesh_, 0, 2, 1, 0, 2, 1); }
    // Members are constructed in this order and destroyed in reverse: the epsilon comes before the
    // host and outlives it, and mesh_ refers into host_, so it has to follow it.
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
};

TEST_F(SplitSquare, InteriorEdgeBecomesSplitEdgeOfBothFaces) {
    Node& a = NodeAt(mesh_, 0, 0);
    Node& c = NodeAt(mesh_, 2, 2);
    a.SetLevel(2);
    c.SetLevel(1);
    int edges = mesh_.Edges().count();
    ElementQueue q(10);
    Node* n = EdgeAt(mesh_, 0, 0, 2, 2)->Split(Location(1, 1, 0), &q);

    Edge* s = a.EdgeMatch(c);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->isEdge3());
    EXPECT_EQ(s->Middle(), n);
    EXPECT_EQ(s->faceList().count(), 2);
    for (Face* f : s->faceList()) {
        EXPECT_TRUE(f->Contains(*s));
        EXPECT_TRUE(f->HasMark(Element::kQueued));
    }
    EXPECT_EQ(mesh_.Edges().count(), edges);  // the old edge is gone
    // The middle node is not an end of the split edge. It is counted through midCount, and its
    // edge list stays empty until the refinement creates real edges that end there.
    EXPECT_EQ(n->midCount(), 1);
    EXPECT_EQ(n->edgeList().count(), 0);
    EXPECT_EQ(n->level(), 3);
    NodeSeq three;
    s->nodes(three);
    ASSERT_EQ(three.count(), 3);
    EXPECT_EQ(three[1], n);
    EXPECT_EQ(s->NodeLen(), 3);

    Drain(q);
    EXPECT_EQ(SplitEdges(mesh_), 0);
    // Each of the two triangles on the diagonal is cut in two, which gives 4 faces. The middle
    // node then has 4 edges: the two halves of the diagonal and one to each opposite corner.
    EXPECT_EQ(mesh_.Faces().count(), 4);
    EXPECT_EQ(n->edgeList().count(), 4);
    EXPECT_NEAR(CellMeasure(mesh_), 4.0, 1e-12);
}

// The middle node takes the split edge's boundary mark; the shell face is
// not queued.
TEST_F(SplitSquare, MiddleNodeTakesTheBoundaryMark) {
    mesh_.BuildBoundary();
    struct Case {
        double x0, y0, x1, y1;
        bool boundary;
    } cases[] = {{0, 0, 2, 0, true}, {0, 0, 2, 2, false}};
    // Each case drains its own queue, so the second starts from a mesh without split edges.
    // Cutting the triangle at the bottom edge leaves the diagonal whole for it.
    for (const Case& c : cases) {
        ElementQueue q(10);
        Edge* e = EdgeAt(mesh_, c.x0, c.y0, c.x1, c.y1);
        Node* n = e->Split(e->position(), &q);
        EXPECT_EQ(n->HasMark(Element::kOnBoundary), c.boundary);
        for (Element* shell : mesh_.Shell()) EXPECT_FALSE(shell->HasMark(Element::kQueued));
        Drain(q);
    }
    mesh_.RemoveBoundary();
    EXPECT_EQ(SplitEdges(mesh_), 0);
}

TEST(EdgeSplit, InterfaceEdgeIsSplitInEveryMeshOnOnePoint) {
    EpsilonScope eps(1e-9);
    Layers2D s;
    s.host.MakeInterfaces();
    InterfaceMesh* im = FindInterface(s.host, "Oxide_Silicon");
    ASSERT_NE(im, nullptr);
    int points = s.host.coordinates().Length();
    // Without a queue nothing is refined afterwards, so the split edges stay in place in all three
    // meshes for the checks below.
    Node* n = EdgeAt(*s.oxide, 1, 0, 1, 1)->Split(Location(1, 0.5, 0), nullptr);
    EXPECT_EQ(s.host.coordinates().Length(), points + 1);
    EXPECT_EQ(n->mesh(), s.oxide);
    Coordinate& c = *n->point();
    // The cast is needed because the elements of a braced list must all have one type for the loop
    // to deduce it.
    for (Mesh* m : {s.oxide, s.silicon, static_cast<Mesh*>(im)}) {
        Node* mid = c.NodeofRegion(*m);
        ASSERT_NE(mid, nullptr) << m->region()->pdbName();
        Edge* e = NodeAt(*m, 1, 0).EdgeMatch(NodeAt(*m, 1, 1));
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isEdge3());
        EXPECT_EQ(e->Middle(), mid);
    }
    EXPECT_EQ(c.nodes().count(), 3);
}

// A refused split changes nothing.
TEST_F(SplitSquare, RefusedSplitsChangeNothing) {
    Edge* diagonal = EdgeAt(mesh_, 0, 0, 2, 2);
    Edge* bottom = EdgeAt(mesh_, 0, 0, 2, 0);
    bottom->Split(bottom->position(), nullptr);
    // The first split replaced the object behind bottom, so the split edge has to be fetched again
    // by its ends.
    Edge* split = EdgeAt(mesh_, 0, 0, 2, 0);
    // For the diagonal, (1, 1.1) lies off the line, (0, 0) is an end and (3, 3) is on the line but
    // past the end. The point (0.5, 0) does lie inside its edge, so there the refusal comes from
    // the edge being split already.
    struct Case {
        Edge* edge;
        Location p;
        const char* message;
    } cases[] = {
        {diagonal, Location(1, 1.1, 0), "split point is not inside the edge"},
        {diagonal, Location(0, 0, 0), "split point is not inside the edge"},
        {diagonal, Location(3, 3, 0), "split point is not inside the edge"},
        {split, Location(0.5, 0, 0), "Edge3::Split - can't split an already split edge"},
    };
    for (const Case& c : cases) {
        int points = host_.coordinates().Length();
        int edges = mesh_.Edges().count();
        try {
            c.edge->Split(c.p, nullptr);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(host_.coordinates().Length(), points);
        EXPECT_EQ(mesh_.Edges().count(), edges);
    }
}

TEST(EdgeSplit, CellsThatCannotBeRefinedAreRefusedFirst) {
    EpsilonScope eps(1e-9);
    {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        NodeSeq loop;
        for (auto p : {Location(0, 0, 0), Location(2, 0, 0), Location(3, 1, 0), Location(1, 2, 0), Location(-1, 1, 0)})
            loop.append(&NodeAt(m, p.x, p.y));
        new GenFace(m, loop);
        Edge* e = EdgeAt(m, 0, 0, 2, 0);
        EXPECT_THROW(e->Split(e->position(), nullptr), TervanError);
        EXPECT_FALSE(EdgeAt(m, 0, 0, 2, 0)->isEdge3());
        // Exactly the five corners remain, so the refusal came before a middle point could be left
        // behind.
        EXPECT_EQ(host.coordinates().Length(), 5);
    }
    {
        TestHost host(3);
        Mesh& m = host.Bulk("Silicon");
        Node* n[8];
        // The bits of k are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so k = 5 is
        // the corner (1, 0, 1).
        for (int k = 0; k < 8; ++k) n[k] = &NodeAt(m, k & 1, (k >> 1) & 1, (k >> 2) & 1);
        // The constructor wants each face cyclically, while the bit order zigzags. Taking 0, 1, 3,
        // 2 walks (0, 0), (1, 0), (1, 1), (0, 1), and the top follows the same way.
        new Brick(m, *n[0], *n[1], *n[3], *n[2], *n[4], *n[5], *n[7], *n[6]);
        Edge* e = n[0]->EdgeMatch(*n[1]);
        ASSERT_NE(e, nullptr);
        try {
            e->Split(e->position(), nullptr);
            FAIL() << "no error";
        } catch (const TervanError& err) {
            EXPECT_STREQ(err.what(), "cannot refine a volume that is not a tetrahedron");
        }
        EXPECT_FALSE(n[0]->EdgeMatch(*n[1])->isEdge3());
    }
}

// In a one-dimensional mesh the queue gets the split edge, never the edge
// that the split deletes; its Reduce leaves the two halves.
TEST(EdgeSplit, OneDimensionalSplitQueuesTheSplitEdge) {
    EpsilonScope eps(1e-9);
    TestHost host(1);
    Mesh& m = host.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    new Edge(m, a, b);
    new Edge(m, b, NodeAt(m, 3, 0));
    ElementQueue q(4);
    Node* mid = a.EdgeMatch(b)->Split(Location(0.25, 0, 0), &q);
    Edge* s = a.EdgeMatch(b);
    ASSERT_TRUE(s->isEdge3());
    EXPECT_TRUE(s->HasMark(Element::kQueued));
    Drain(q);
    // Two halves of lengths 0.25 and 0.75 plus the untouched edge of length 2, which also gives
    // the total of 3 below. The split edge s is no longer in the mesh.
    EXPECT_EQ(m.Edges().count(), 3);
    EXPECT_EQ(SplitEdges(m), 0);
    ASSERT_EQ(mid->edgeList().count(), 2);
    Edge* first = mid->edgeList()[0].edge;
    Edge* second = mid->edgeList()[1].edge;
    EXPECT_EQ(first->head(), &b);  // tail to middle, then head to middle
    EXPECT_EQ(second->head(), &a);
    EXPECT_EQ(first->tail(), mid);
    EXPECT_NEAR(CellMeasure(m), 3.0, 1e-15);
}

TEST(EdgeSplit, SplitEdgeMovesIntoAnotherLineMesh) {
    EpsilonScope eps(1e-9);
    TestHost host(1);
    Mesh& from = host.Bulk("Silicon");
    Mesh& to = host.Bulk("Oxide");
    new Edge(from, NodeAt(from, 0, 0), NodeAt(from, 2, 0));
    from.Edges()[0]->Split(Location(1, 0, 0), nullptr);
    // After the split, entry 0 is the split edge. Its middle node has to be carried over too, as a
    // node of the target mesh on the same point.
    Element* moved = from.Edges()[0]->Transfer(to);
    EXPECT_EQ(from.Edges().count(), 0);
    ASSERT_TRUE(static_cast<Edge*>(moved)->isEdge3());
    EXPECT_EQ(static_cast<Edge*>(moved)->Middle(), host.Point(1, 0).NodeofRegion(to));
}

TEST(EdgeSplit, MiddleNodeJoinsTheContactOfBothEnds) {
    EpsilonScope eps(1e-9);
    // Only the addresses matter: the checks compare contact pointers and do not read through them.
    int dummy[2];
    ContactBound& contact = *reinterpret_cast<ContactBound*>(&dummy[0]);
    ContactBound& other = *reinterpret_cast<ContactBound*>(&dummy[1]);
    std::vector<Node*> joined;
    // The hook is static and captures locals by reference, so it must be cleared before this test
    // returns. It only records the node; the contact found on the middle node afterwards is not
    // set here.
    Node::joinContact = [&](ContactBound& c, Node& n) {
        EXPECT_EQ(&c, &contact);
        joined.push_back(&n);
    };
    TestHost host(1);
    Mesh& m = host.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    new Edge(m, a, b);
    new Edge(m, b, c);
    a.SetAsContact(contact);
    b.SetAsContact(contact);
    c.SetAsContact(other);
    Node* both = a.EdgeMatch(b)->Split(Location(0.5, 0, 0), nullptr);
    // The ends b and c belong to different contacts, so the middle node gets none and the hook is
    // not called for it.
    Node* one = b.EdgeMatch(c)->Split(Location(1.5, 0, 0), nullptr);
    Node::joinContact = nullptr;
    EXPECT_EQ(joined, std::vector<Node*>{both});
    EXPECT_EQ(both->contact(), &contact);
    EXPECT_EQ(one->contact(), nullptr);
}

// Reading a node without a value throws from at() instead of quietly yielding zero, while SetValue
// adds the entry for a new node.
class MapScalar : public NodeScalar {
public:
    double Value(const Node& n) const override { return values.at(&n); }
    void SetValue(Node& n, double v) override { values[&n] = v; }
    std::map<const Node*, double> values;
};

TEST(EdgeSplit, LevelCutMovesANearEndOrSplits) {
    EpsilonScope eps(1e-9);
    // In the last row the field crosses zero at 10 * (1 - 0.02 / 1.02), about 9.804. That is some
    // 2 % of the length from the tail, so the tail moves there and no point is added, yet the
    // result is still 1.
    struct Case {
        double head, tail;  // field values
        int result;
        bool newPoint;
        double movedX;  // where the moved end lands (NaN: none)
    } cases[] = {
        {1.0, 3.0, 0, false, NAN},    // no sign change
        {-1.0, 1.0, 1, true, NAN},    // crossing in the middle
        {-1.0, 0.02, 1, false, 10.0 * (1.0 - 0.02 / 1.02)},  // within 5 % of the tail
    };
    for (const Case& c : cases) {
        TestHost host(1);
        Mesh& m = host.Bulk("Silicon");
        Node& h = NodeAt(m, 0, 0);
        Node& t = NodeAt(m, 10, 0);
        Edge* e = new Edge(m, h, t);
        MapScalar f;
        f.values[&h] = c.head;
        f.values[&t] = c.tail;
        EXPECT_EQ(e->Split(f, 0.0), c.result);
        EXPECT_EQ(host.coordinates().Length(), c.newPoint ? 3 : 2);
        if (c.newPoint) {
            EXPECT_NEAR(host.coordinates()[2]->x(), 5.0, 1e-12);
        }
        // NaN compares unequal even to itself, so the marker for no move has to be tested with
        // isnan.
        if (!std::isnan(c.movedX)) {
            EXPECT_NEAR(t.point()->x(), c.movedX, 1e-12);
            EXPECT_EQ(f.values[&t], 0.0);
        }
    }
}

}  // namespace
