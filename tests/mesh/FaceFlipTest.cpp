#include <gtest/gtest.h>

#include <cmath>

#include "MeshTestSupport.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::NodeAt;
using meshtest::Rect;
using meshtest::TestHost;

TEST(EdgeFaceFlip, TwoTrianglesTakeTheOtherDiagonal) {
    EpsilonScope eps(1e-8);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 2, 0);
    Node& c = NodeAt(m, 2.2, 1);
    Node& d = NodeAt(m, 0.1, 1.3);
    new Tri(m, a, b, c);
    new Tri(m, a, c, d);
    int slots = h.held();
    a.EdgeMatch(c)->FaceFlip();
    EXPECT_EQ(a.EdgeMatch(c), nullptr);
    ASSERT_NE(b.EdgeMatch(d), nullptr);
    EXPECT_EQ(b.EdgeMatch(d)->faceList().count(), 2);
    EXPECT_EQ(m.Faces().count(), 2);
    EXPECT_EQ(m.Edges().count(), 5);
    EXPECT_EQ(m.Nodes().count(), 4);
    double area = 0.0;
    for (Face* f : m.Faces()) area += f->Size();
    EXPECT_NEAR(area, 0.5 * ((c.point()->x() - a.point()->x()) * (d.point()->y() - b.point()->y()) -
                             (c.point()->y() - a.point()->y()) * (d.point()->x() - b.point()->x())),
                1e-12);
    EXPECT_EQ(h.held(), slots);  // two faces and an edge out, the same in
    // A border edge (one face) is left alone.
    Edge* border = a.EdgeMatch(b);
    border->FaceFlip();
    EXPECT_EQ(a.EdgeMatch(b), border);
}

TEST(EdgeFaceFlip, QuadrilateralsAreRefused) {
    EpsilonScope eps(1e-8);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    new Quad(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0), NodeAt(m, 1, 1), NodeAt(m, 0, 1));
    new Tri(m, NodeAt(m, 1, 0), NodeAt(m, 2, 0), NodeAt(m, 1, 1));
    Edge* shared = NodeAt(m, 1, 0).EdgeMatch(NodeAt(m, 1, 1));
    EXPECT_THROW(shared->FaceFlip(), TervanError);
    EXPECT_EQ(m.Faces().count(), 2);
}

// Smoothing targets: the mean of the neighbours inside, of the border
// neighbours on a straight border, the node's own point at a corner and
// where more than three meshes meet.
TEST(NodeAverage, InsideBorderAndCorner) {
    EpsilonScope eps(1e-8);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Rect(m, 0, 2, 2, 0, 2, 2);
    NodeAt(m, 1, 1).point()->setnodirty({1.2, 0.9, 0});
    NodeAt(m, 1, 0).point()->setnodirty({0.7, 0, 0});
    m.BuildBoundary();
    Location inner = NodeAt(m, 1.2, 0.9).Average();
    // Neighbours of the centre: the 6 of the diagonal cut.
    Location sum = Location(0.7, 0, 0) + Location(2, 1, 0) + Location(1, 2, 0) + Location(0, 1, 0) +
                   Location(0, 0, 0) + Location(2, 2, 0);
    EXPECT_LT((inner - sum / 6).Length(), 1e-12);
    // On the straight border x in [0, 2], y = 0: the border neighbours.
    EXPECT_LT((NodeAt(m, 0.7, 0).Average() - Location(1, 0, 0)).Length(), 1e-12);
    EXPECT_EQ(NodeAt(m, 0, 0).Average() - Location(0, 0, 0), Location());
    // Four meshes on one point: it stays.
    TestHost h4(2);
    Mesh* q[4];
    for (int i = 0; i < 4; ++i) q[i] = &h4.Bulk("R" + std::to_string(i));
    Rect(*q[0], 0, 1, 1, 0, 1, 1);
    Rect(*q[1], 1, 2, 1, 0, 1, 1);
    Rect(*q[2], 0, 1, 1, 1, 2, 1);
    Rect(*q[3], 1, 2, 1, 1, 2, 1);
    for (Mesh* mm : q) mm->BuildBoundary();
    NodeAt(*q[0], 1, 1).point()->setnodirty({1.1, 1.05, 0});
    for (Mesh* mm : q) EXPECT_EQ(NodeAt(*mm, 1.1, 1.05).Average() - Location(1.1, 1.05, 0), Location());
}

}  // namespace
