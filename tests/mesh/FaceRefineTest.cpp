/*
 * Tests how Reduce cuts triangles, quadrilaterals and five-node faces whose sides carry middle
 * nodes. The usual path is to build one face, split chosen loop edges without a queue, call Reduce
 * with a queue, and then empty that queue to compare the children, in the order made, with lists
 * of expected corners. Where a pattern first needs another side split, the face itself stays and
 * is queued again. Counts of split edges and sums of cell and border size check that the children
 * fill the old face.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "RefineTestSupport.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;
using namespace refinetest;

using Points = std::vector<Location>;

// The corners of a cell as a text independent of their order.
std::string Corners(const Points& p) {
    // The points (2,0) and (0,0) give "0,0;2,0;" in either order. The sort is by text, not by
    // number, which is enough because both sides of a comparison pass through here. z is left out.
    std::vector<std::string> s;
    for (const Location& c : p) {
        std::ostringstream os;
        os << c.x << "," << c.y;
        s.push_back(os.str());
    }
    std::sort(s.begin(), s.end());
    std::string out;
    for (const std::string& x : s) out += x + ";";
    return out;
}

// Goes through the same text form as the expected points, so a cell made by Reduce can be compared
// without knowing at which corner its loop starts or which way it runs.
std::string Corners(const Element& e) {
    NodeSeq n;
    e.nodes(n);
    Points p;
    for (Node* x : n) p.push_back(*x->point());
    return Corners(p);
}

// Takes everything from the queue: the children in the order made.
std::vector<std::string> Taken(ElementQueue& q) {
    // The head has to be read before Delete takes it off the queue. The queue is empty afterwards,
    // so a second call would return nothing.
    std::vector<std::string> out;
    while (!q.Empty()) {
        out.push_back(Corners(*q.Head()));
        q.Delete();
    }
    return out;
}

std::vector<std::string> Expected(const std::vector<Points>& cells) {
    std::vector<std::string> out;
    for (const Points& c : cells) out.push_back(Corners(c));
    return out;
}

// Splits the listed loop edges of f at their midpoints (no queue).
void SplitLoopEdges(Face& f, std::initializer_list<int> which) {
    // The edges are picked out before the first split, so the indices refer to the loop as it
    // stood on entry. Index i is the side from corner i to corner i + 1.
    std::vector<Edge*> edges;
    for (int i : which) edges.push_back(f.LoopData()[i].edge);
    for (Edge* e : edges) e->Split(e->position(), nullptr);
}

Location L(double x, double y) { return Location(x, y, 0); }

// The member order matters: the tolerance is set before the host is built and outlives it, and
// mesh_ refers to a mesh of host_, so host_ has to be initialised first.
class FaceRefine : public ::testing::Test {
protected:
    FaceRefine() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) {}
    Node& N(double x, double y) { return NodeAt(mesh_, x, y); }
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
};

TEST_F(FaceRefine, TrianglePatterns) {
    // With sides 0 and 1 split, the quadrilateral left beside the corner triangle is cut along
    // M0-C2 or M1-C0. For (0,0), (4,0), (1,3) the middles are (2,0) and (2.5,1.5): M1-C0 is about
    // 2.92 long and M0-C2 about 3.16, so M1-C0 is taken. For (0,0), (2,0), (2,2) both are the root
    // of 5, and M0-C2 wins the tie.
    struct Case {
        Points corners;
        std::initializer_list<int> split;
        std::vector<Points> children;
    } cases[] = {
        // One split edge: over its middle and the opposite corner.
        {{L(0, 0), L(4, 0), L(1, 3)}, {1}, {{L(2.5, 1.5), L(0, 0), L(1, 3)}, {L(2.5, 1.5), L(0, 0), L(4, 0)}}},
        // Two, equal diagonals: from the first split edge's middle.
        {{L(0, 0), L(2, 0), L(2, 2)},
         {0, 1},
         {{L(2, 0), L(1, 0), L(2, 1)}, {L(1, 0), L(2, 1), L(2, 2)}, {L(1, 0), L(0, 0), L(2, 2)}}},
        // Two, the shorter diagonal M1-C0.
        {{L(0, 0), L(4, 0), L(1, 3)},
         {0, 1},
         {{L(4, 0), L(2, 0), L(2.5, 1.5)}, {L(2, 0), L(2.5, 1.5), L(0, 0)}, {L(2.5, 1.5), L(0, 0), L(1, 3)}}},
        // Three: the middle triangle first.
        {{L(0, 0), L(4, 0), L(1, 3)},
         {0, 1, 2},
         {{L(2, 0), L(2.5, 1.5), L(0.5, 1.5)},
          {L(0, 0), L(2, 0), L(0.5, 1.5)},
          {L(4, 0), L(2.5, 1.5), L(2, 0)},
          {L(1, 3), L(0.5, 1.5), L(2.5, 1.5)}}},
    };
    for (const Case& c : cases) {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        const Points& p = c.corners;
        Tri* t = new Tri(m, NodeAt(m, p[0].x, p[0].y), NodeAt(m, p[1].x, p[1].y), NodeAt(m, p[2].x, p[2].y));
        // Measured before Reduce, since the triangle is replaced by its children there.
        double area = t->Size();
        SplitLoopEdges(*t, c.split);
        ElementQueue q(10);
        t->Reduce(q);
        EXPECT_EQ(SplitEdges(m), 0);
        EXPECT_NEAR(CellMeasure(m), area, 1e-12);
        // The order of the children is part of the check; the order of corners within a child is
        // not.
        EXPECT_EQ(Taken(q), Expected(c.children));
    }
}

TEST_F(FaceRefine, FaceWithoutSplitEdgeStaysAndQueuesNothing) {
    new Quad(mesh_, N(0, 0), N(4, 0), N(4, 3), N(0, 3));
    new Tri(mesh_, N(0, 0), N(4, 0), N(2, -2));
    ElementQueue q(10);
    for (Face* f : mesh_.Faces()) f->Reduce(q);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(mesh_.Faces().count(), 2);
}

// Two adjacent split sides split the side opposite the longer one (the
// one opposite Ek on a tie); the quadrilateral stays, queued again.
TEST_F(FaceRefine, QuadrilateralWithAdjacentSplitsSplitsTheOppositeSide) {
    // Side 0 is the bottom, 1 the right, 2 the top and 3 the left. In the 4 by 3 case with sides 0
    // and 1 split, the bottom is the longer one, so the top gets its middle at (2,3). In the 2 by
    // 2 case the sides tie and the top is split again, now at (1,2).
    struct Case {
        double w, h;
        std::initializer_list<int> split;
        Location made;
    } cases[] = {
        {4, 3, {0, 1}, L(2, 3)},
        {4, 3, {1, 2}, L(2, 0)},
        {2, 2, {0, 1}, L(1, 2)},
    };
    for (const Case& c : cases) {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        Quad* f = new Quad(m, NodeAt(m, 0, 0), NodeAt(m, c.w, 0), NodeAt(m, c.w, c.h), NodeAt(m, 0, c.h));
        SplitLoopEdges(*f, c.split);
        ElementQueue q(10);
        f->Reduce(q);
        EXPECT_EQ(m.Faces().count(), 1);
        EXPECT_TRUE(f->HasMark(Element::kQueued));
        // The two sides split by the test and the one added by Reduce; the face is not cut yet.
        EXPECT_EQ(SplitEdges(m), 3);
        ASSERT_NE(PointOf(host, c.made.x, c.made.y).NodeofRegion(m), nullptr) << c.made.x << " " << c.made.y;
        q.Clear();
    }
}

// A single split side turns the face into a five-node one with the middle as an extra corner. Two
// opposite ones cut it in half. Three or four need a new node at the centre (2,1.5); with three,
// the child on the unsplit side has five nodes, because the centre lies on its straight upper
// side.
TEST_F(FaceRefine, QuadrilateralPatterns) {
    struct Case {
        std::initializer_list<int> split;
        std::vector<Points> children;
    } cases[] = {
        {{1}, {{L(0, 0), L(4, 0), L(4, 1.5), L(4, 3), L(0, 3)}}},
        {{0, 2}, {{L(0, 0), L(2, 0), L(2, 3), L(0, 3)}, {L(2, 0), L(4, 0), L(4, 3), L(2, 3)}}},
        {{1, 2, 3},
         {{L(0, 0), L(4, 0), L(4, 1.5), L(2, 1.5), L(0, 1.5)},
          {L(4, 1.5), L(4, 3), L(2, 3), L(2, 1.5)},
          {L(2, 3), L(0, 3), L(0, 1.5), L(2, 1.5)}}},
        {{0, 1, 2, 3},
         {{L(0, 1.5), L(0, 0), L(2, 0), L(2, 1.5)},
          {L(2, 0), L(4, 0), L(4, 1.5), L(2, 1.5)},
          {L(4, 1.5), L(4, 3), L(2, 3), L(2, 1.5)},
          {L(2, 3), L(0, 3), L(0, 1.5), L(2, 1.5)}}},
    };
    for (const Case& c : cases) {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        Quad* f = new Quad(m, NodeAt(m, 0, 0), NodeAt(m, 4, 0), NodeAt(m, 4, 3), NodeAt(m, 0, 3));
        SplitLoopEdges(*f, c.split);
        ElementQueue q(10);
        f->Reduce(q);
        EXPECT_EQ(SplitEdges(m), 0);
        EXPECT_NEAR(CellMeasure(m), 12.0, 1e-12);
        EXPECT_EQ(Taken(q), Expected(c.children));
    }
}

// At a junction of more than two meshes at both ends of the split side,
// the opposite side is split first.
TEST_F(FaceRefine, QuadrilateralAtAJunctionSplitsItsOppositeSide) {
    for (bool bothEnds : {true, false}) {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        Mesh& b = host.Bulk("Oxide");
        Mesh& g = host.Gas("Gas");
        Quad* f = new Quad(m, NodeAt(m, 0, 0), NodeAt(m, 4, 0), NodeAt(m, 4, 3), NodeAt(m, 0, 3));
        // Bare nodes are enough to make a junction: with them the point (0,0) carries nodes of
        // three meshes, though the other two have no faces.
        NodeAt(b, 0, 0);
        NodeAt(g, 0, 0);
        if (bothEnds) {
            NodeAt(b, 4, 0);
            NodeAt(g, 4, 0);
        }
        SplitLoopEdges(*f, {0});
        ElementQueue q(10);
        f->Reduce(q);
        if (bothEnds) {
            EXPECT_EQ(m.Faces().count(), 1);
            EXPECT_TRUE(f->LoopData()[2].edge->isEdge3());
            q.Clear();
        } else {
            // With a junction at one end only, the ordinary single-split pattern applies and the
            // face becomes a five-node one.
            EXPECT_EQ(Taken(q), Expected({{L(2, 0), L(4, 0), L(4, 3), L(0, 3), L(0, 0)}}));
        }
    }
}

// The node (2,0) lies on the straight bottom, so side 0 is just its left half and the side
// opposite is number 3, the top. The first Reduce only splits the top at (2,3). The second cuts
// from (2,0) to (2,3), and the left child keeps (1,0) as its own extra node.
TEST_F(FaceRefine, FiveNodeFaceSplitsItsOppositeSideFirst) {
    Pent* f = new Pent(mesh_, N(0, 0), N(2, 0), N(4, 0), N(4, 3), N(0, 3));
    SplitLoopEdges(*f, {0});
    ElementQueue q(10);
    f->Reduce(q);
    ASSERT_EQ(mesh_.Faces().count(), 1);
    EXPECT_TRUE(f->LoopData()[3].edge->isEdge3());
    EXPECT_TRUE(f->HasMark(Element::kQueued));
    // The first call left the face itself in the queue. Without this it would show up among the
    // children of the second call.
    q.Clear();
    f->Reduce(q);
    EXPECT_EQ(Taken(q), Expected({{L(2, 0), L(4, 0), L(4, 3), L(2, 3)}, {L(0, 0), L(1, 0), L(2, 0), L(2, 3), L(0, 3)}}));
    EXPECT_EQ(SplitEdges(mesh_), 0);
    EXPECT_NEAR(CellMeasure(mesh_), 12.0, 1e-12);
}

// The cut from (2,0) to the top's middle (2,3) is halved at (2,1.5), where the four children meet.
// The two lower ones keep a node on their bottom side and so have five nodes.
TEST_F(FaceRefine, FiveNodeFaceWithEverySideSplit) {
    Pent* f = new Pent(mesh_, N(0, 0), N(2, 0), N(4, 0), N(4, 3), N(0, 3));
    SplitLoopEdges(*f, {0, 1, 2, 3, 4});
    ElementQueue q(10);
    f->Reduce(q);
    EXPECT_EQ(Taken(q), Expected({{L(0, 0), L(1, 0), L(2, 0), L(2, 1.5), L(0, 1.5)},
                                  {L(2, 0), L(3, 0), L(4, 0), L(4, 1.5), L(2, 1.5)},
                                  {L(0, 1.5), L(2, 1.5), L(2, 3), L(0, 3)},
                                  {L(2, 1.5), L(4, 1.5), L(4, 3), L(2, 3)}}));
    EXPECT_NEAR(CellMeasure(mesh_), 12.0, 1e-12);
}

// Every pattern of split edges of a five-node face ends in faces without
// split edges that fill it.
TEST_F(FaceRefine, EveryFiveNodePatternIsFilled) {
    // Bit i of the mask splits side i, so 5 stands for sides 0 and 2. Mask 0 is left out because
    // there would be nothing to reduce.
    for (int mask = 1; mask < 32; ++mask) {
        TestHost host(2);
        Mesh& m = host.Bulk("Silicon");
        Pent* f = new Pent(m, NodeAt(m, 0, 0), NodeAt(m, 2, 0), NodeAt(m, 4, 0), NodeAt(m, 5, 3), NodeAt(m, -1, 3));
        double area = f->Size();
        std::vector<Edge*> edges;
        for (int i = 0; i < 5; ++i)
            if (mask & (1 << i)) edges.push_back(f->LoopData()[i].edge);
        for (Edge* e : edges) e->Split(e->position(), nullptr);
        ElementQueue q(10);
        // One Reduce may do no more than split a further side and queue the face again, so the
        // queue is worked through before the result is checked.
        QueueAll(m, q);
        Drain(q);
        EXPECT_EQ(SplitEdges(m), 0) << mask;
        EXPECT_NEAR(CellMeasure(m), area, 1e-12) << mask;
        // The outline is a trapezium with a base of 4, a top of 6 and two slanted sides of length
        // root 10. A gap between children would add border length even if the areas still summed
        // up.
        EXPECT_NEAR(BoundaryMeasure(m), 4.0 + 6.0 + 2 * std::sqrt(10.0), 1e-12) << mask;
    }
}

// A child the constructors refuse (here a middle node off its side, put
// there directly) undoes the children made before it: the face stays.
TEST_F(FaceRefine, RefusedChildLeavesTheFaceAsItWas) {
    // The true middle of side 0 is (2,0); the node put there is half a unit above it.
    Quad* f = new Quad(mesh_, N(0, 0), N(4, 0), N(4, 3), N(0, 3));
    Edge* e = f->LoopData()[0].edge;
    Node& off = N(2, 0.5);
    e->Split(off);
    // Counted after the split, so the node placed by hand is included and a difference can only
    // come from Reduce.
    int nodes = mesh_.Nodes().count();
    int edges = mesh_.Edges().count();
    ElementQueue q(10);
    EXPECT_THROW(f->Reduce(q), TervanError);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(mesh_.Faces().count(), 1);
    EXPECT_EQ(mesh_.Nodes().count(), nodes);
    EXPECT_EQ(mesh_.Edges().count(), edges);
    // Only the work of Reduce is undone: the split made before it is still there.
    EXPECT_EQ(f->LoopData()[0].edge->Middle(), &off);
}

}  // namespace
