/*
 * Checks how a mesh node relates to its surroundings: nodes of other meshes at the same point, the
 * edges and faces that use it, and the counts its host keeps. Each test sets up its own TestHost,
 * whose argument is the dimension, and places nodes by position before connecting them. The
 * expectations compare pointers and counts, so the order of creation and deletion within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

TEST(Node, ANodeOnASharedPointMatchesEveryNodeThere) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Mesh& c = h.Bulk("Poly");
    Node& na = NodeAt(a, 0, 0);
    Node& nb = NodeAt(b, 0, 0);
    Node& nc = NodeAt(c, 0, 0);
    EXPECT_EQ(na.point(), nc.point());
    std::vector<Element*> seen;
    ElementIter it = nc.Matches();
    while (++it) seen.push_back(it.current());
    // The order is that of creation, and nc itself is in the list although it was the one asked.
    EXPECT_EQ(seen, (std::vector<Element*>{&na, &nb, &nc}));
    EXPECT_TRUE(na.Contains(na));
    // nb has the same position as na, so Contains must go by the node and not by its point.
    EXPECT_FALSE(na.Contains(nb));
}

TEST(Node, EdgeMatchFindsTheEdgeInEitherDirection) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    Edge* e = new Edge(m, a, b);
    EXPECT_EQ(a.EdgeMatch(b), e);
    EXPECT_EQ(b.EdgeMatch(a), e);
    EXPECT_EQ(a.EdgeMatch(a), nullptr);
    EXPECT_EQ(a.EdgeMatch(c), nullptr);
}

TEST(Node, DestroyedNodeLeavesNullEndsAndGivesBackItsSlot) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Edge* e = new Edge(m, a, b);
    EXPECT_EQ(h.held(), 3);
    m.NodeDelete(a);
    EXPECT_EQ(e->head(), nullptr);
    EXPECT_EQ(e->tail(), &b);
    // The edge takes its other end along when it goes (a 1D mesh).
    m.EdgeDelete(*e);
    EXPECT_EQ(m.Nodes().count(), 0);
    EXPECT_EQ(h.coordinates().Length(), 0);
    EXPECT_EQ(h.held(), 0);
}

TEST(Node, SkeletonOfAOneDimensionalRegion) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    new Edge(m, a, b);
    new Edge(m, b, c);
    // a ends one edge, while b joins two and so lies inside the chain.
    EXPECT_TRUE(a.isOnSkeletal());
    EXPECT_FALSE(b.isOnSkeletal());
    Node& mid = NodeAt(m, 5, 0);
    mid.SetMidCount(1);
    EXPECT_TRUE(mid.isOnSkeletal());
    EXPECT_TRUE(mid.isOnSkeletalLiberal());
}

TEST(Node, CopyIntoReusesTheNodeAlreadyThere) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Node& na = NodeAt(a, 0, 0);
    Node& nb = NodeAt(b, 0, 0);
    int copies = h.copies();
    EXPECT_EQ(na.CopyInto(b), &nb);
    EXPECT_EQ(b.Nodes().count(), 1);
    // The copy counter rises even though no node is made, since nb already stands at that point.
    EXPECT_EQ(h.copies(), copies + 1);
    Mesh& c = h.Bulk("Poly");
    Element* made = na.CopyInto(c);
    EXPECT_EQ(made->mesh(), &c);
    EXPECT_EQ(static_cast<Node*>(made)->point(), na.point());
}

TEST(Node, FacesAroundANodeAreListedOnceAndLeaveNoMark) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Rect(m, 0, 2, 2, 0, 2, 2);
    Node& centre = NodeAt(m, 1, 1);
    FaceSeq faces;
    centre.faces(faces);
    EXPECT_EQ(faces.count(), 6);
    for (Face* f : faces) {
        EXPECT_TRUE(f->Contains(centre));
        EXPECT_FALSE(f->HasMark(Element::kCollected));
    }
    // The count of 6 alone would not notice one face listed twice and another left out.
    for (int i = 0; i < faces.count(); ++i)
        for (int j = i + 1; j < faces.count(); ++j) EXPECT_NE(faces[i], faces[j]);
    ElementSeq around;
    centre.elements(around);
    EXPECT_EQ(around.count(), 6);
    // The call also replaces the six entries already in the sequence.
    centre.elements(5, around);
    EXPECT_EQ(around.count(), 0);
}

TEST(Node, PointContainmentIsTheDistance) {
    TestHost h(1);
    Mesh& points = *new InterfaceMesh(h, h.Region("Oxide_Silicon"), nullptr, nullptr);
    EXPECT_EQ(points.dim(), 0);
    Node& n = NodeAt(points, 1, 0);
    // From (1, 0) to (4, 4) is 3 across and 4 up, hence 5.
    EXPECT_DOUBLE_EQ(n.Contains(Location(4, 4, 0)), 5.0);
}

}  // namespace
