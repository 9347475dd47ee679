#include <gtest/gtest.h>

#include "MeshTestSupport.h"

namespace {

using namespace meshtest;

TEST(Coordinate, SetSendsTheGeometryNoticeOnlyWhenThePointMoves) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Coordinate& c = h.Point(1.0, 2.0);
    new Node(m, c);
    m.geomDirty = 0;
    c.set(Location(1.0, 2.0, 0.0));
    EXPECT_EQ(m.geomDirty, 0);
    c.set(Location(1.0, 2.0, 1e-20));
    EXPECT_EQ(m.geomDirty, 1);
    m.geomDirty = 0;
    c.setnodirty(Location(5.0, 5.0, 5.0));
    EXPECT_EQ(m.geomDirty, 0);
    EXPECT_EQ(c.x(), 5.0);
}

TEST(Coordinate, EachMeshFindsItsOwnNodeOnAPoint) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Mesh& c = h.Bulk("Poly");
    Coordinate& p = h.Point(0.0, 0.0);
    Node* na = new Node(a, p);
    EXPECT_EQ(p.NodeofRegion(b), nullptr);
    Node* nb = new Node(b, p);
    EXPECT_EQ(p.NodeofRegion(a), na);
    EXPECT_EQ(p.NodeofRegion(b), nb);
    Node* nc = new Node(c, p);
    EXPECT_EQ(p.nodes().count(), 3);
    EXPECT_EQ(p.nodes()[2], nc);

    NodeIter ofOxide = p.NodeofMaterial(h.Region("Oxide"));
    ASSERT_TRUE(++ofOxide);
    EXPECT_EQ(ofOxide.current(), nb);
    EXPECT_FALSE(++ofOxide);
}

TEST(Coordinate, LastNodeTakesItsPointAlongButAddNodeLeavesTheOldPoint) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Mesh& o = h.Bulk("Oxide");
    Coordinate& p = h.Point(0.0, 0.0);
    Node* a = new Node(m, p);
    Node* b = new Node(o, p);
    EXPECT_EQ(h.coordinates().Length(), 1);
    m.NodeDelete(*a);
    EXPECT_EQ(h.coordinates().Length(), 1);
    o.NodeDelete(*b);
    EXPECT_EQ(h.coordinates().Length(), 0);

    Coordinate& q = h.Point(1.0, 0.0);
    Coordinate& r = h.Point(2.0, 0.0);
    Node* n = new Node(m, q);
    m.geomDirty = 0;
    r.AddNode(*n);
    EXPECT_EQ(n->point(), &r);
    EXPECT_EQ(q.nodes().count(), 0);
    EXPECT_EQ(m.geomDirty, 1);
    EXPECT_EQ(h.coordinates().Length(), 2);
}

}  // namespace
