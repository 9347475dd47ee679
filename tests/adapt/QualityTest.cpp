#include <gtest/gtest.h>

#include <cmath>

#include "../mesh/MeshTestSupport.h"
#include "adapt/Quality.h"
#include "mesh/Quad.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::NodeAt;
using meshtest::TestHost;

ElementQual Start() { return ElementQual{0, 0.0, 0.0, 1.0}; }

TEST(ElementQual, Triangles) {
    EpsilonScope eps(1e-8);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    const double s3 = std::sqrt(3.0);
    Tri* equilateral = new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 2, 0), NodeAt(m, 1, s3));
    Tri* right = new Tri(m, NodeAt(m, 10, 0), NodeAt(m, 11, 0), NodeAt(m, 10, 1));
    ElementQual q = Start();
    q.SetQual(*equilateral);
    EXPECT_NEAR(q.quality, 1.0, 1e-14);
    EXPECT_NEAR(q.minAngle, M_PI / 3, 1e-12);
    EXPECT_NEAR(q.maxAngle, M_PI / 3, 1e-12);
    EXPECT_EQ(q.obtuse, 0);
    q = Start();
    q.SetQual(*right);
    EXPECT_NEAR(q.quality, 0.8660, 5e-5);
    EXPECT_EQ(q.maxAngle, M_PI / 2);  // exactly: the test is strictly greater
    EXPECT_EQ(q.obtuse, 0);
    EXPECT_NEAR(q.minAngle, M_PI / 4, 1e-12);
    // Collinear corners: no triangle can be made of them, the measures
    // take them anyway.
    EXPECT_EQ(TriQual({0, 0, 0}, {1, 0, 0}, {3, 0, 0}), 0.0);
}

TEST(ElementQual, CollinearCornersAndOtherFaces) {
    EpsilonScope eps(1e-8);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Tri* t = new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 2, 0), NodeAt(m, 1, 1));
    // Flatten the triangle by moving its apex onto the base.
    for (int i = 0; i < 3; ++i) {
        Coordinate* c = t->Corner(i)->point();
        if (c->y() == 1.0) c->setnodirty({1, 0, 0});
    }
    ElementQual q = Start();
    q.SetQual(*t);
    EXPECT_EQ(q.quality, 0.0);
    EXPECT_NEAR(q.maxAngle, M_PI, 1e-12);
    EXPECT_NEAR(q.minAngle, 0.0, 1e-12);
    EXPECT_EQ(q.obtuse, 1);

    Quad* quad = new Quad(m, NodeAt(m, 5, 0), NodeAt(m, 6, 0), NodeAt(m, 6, 1), NodeAt(m, 5, 1));
    ElementQual kept{0, 0.25, 0.5, 0.75};
    kept.SetQual(*quad);
    EXPECT_EQ(kept.quality, 0.75);
    EXPECT_EQ(kept.minAngle, 0.25);
}

TEST(ElementQual, Tetrahedra) {
    EpsilonScope eps(1e-8);
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Tet* regular = new Tet(m, NodeAt(m, 1, 1, 1), NodeAt(m, 1, -1, -1), NodeAt(m, -1, 1, -1), NodeAt(m, -1, -1, 1));
    ElementQual q = Start();
    q.SetQual(*regular);
    EXPECT_NEAR(q.quality, 1.0, 1e-14);
    EXPECT_NEAR(q.minAngle, std::acos(1.0 / 3), 1e-7);
    EXPECT_NEAR(q.maxAngle, 1.2310, 5e-5);
    EXPECT_EQ(q.obtuse, 0);
    EXPECT_EQ(VolQual({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), 0.0);
    EXPECT_EQ(TetQual({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
              VolQual({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    // The corner of a cube: 3 r / R of that tetrahedron.
    double r = 1.0 / (3.0 + std::sqrt(3.0)), R = std::sqrt(3.0) / 2;
    EXPECT_NEAR(VolQual({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 3 * r / R, 1e-14);
}

TEST(ElementQual, EdgesOfALine) {
    EpsilonScope eps(1e-8);
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Edge* left = new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 2, 0));
    Edge* mid = new Edge(m, NodeAt(m, 2, 0), NodeAt(m, 3, 0));
    Edge* right = new Edge(m, NodeAt(m, 3, 0), NodeAt(m, 3.5, 0));
    ElementQual q = Start();
    q.SetQual(*mid);
    EXPECT_EQ(q.quality, 0.25);
    // The end edge sees itself and its one neighbour.
    q.SetQual(*right);
    EXPECT_EQ(q.quality, 0.5);
    // EdgeQual: the far end of the last edge has no other edge.
    EXPECT_EQ(EdgeQual(*right, {4, 0, 0}, right->head() == &NodeAt(m, 3.5, 0) ? 1 : 0), 1.0);
    // Moving the end at 2 to 1.5 against its neighbour of length 2 (0.5 / 2).
    Node& at2 = NodeAt(m, 2, 0);
    int end = mid->head() == &at2 ? 1 : 0;
    EXPECT_EQ(EdgeQual(*mid, {1.5, 0, 0}, end), 0.25);
    (void)left;
}

}  // namespace
