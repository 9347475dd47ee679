// The element geometry as the entities hold it: which class each element
// gets, that it follows the element when nodes move, and that the node
// order of the entities is the one the geometry computes with.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/Brick.h"
#include "mesh/GeomEdge.h"
#include "mesh/GeomQuad.h"
#include "mesh/GeomTri.h"
#include "mesh/GeomVolume.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

const double kPi = 3.14159265358979323846;

// The brick of mesh m on the box [x0, x0 + 1] x [0, 1] x [0, 1], given
// cyclically around its bottom face.
Brick* UnitBrick(Mesh& m, double x0) {
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Node* n[8];
    for (int k = 0; k < 8; ++k) n[k] = &NodeAt(m, x0 + xy[k % 4][0], xy[k % 4][1], k < 4 ? 0 : 1);
    return new Brick(m, n);
}

template <class T>
bool Is(const Element& e) {
    const GeomInfoData* g = e.GeomData();
    return g != nullptr && typeid(*g) == typeid(T);
}

Element* First(ElementList& list) { return list.count() > 0 ? list[0] : nullptr; }

TEST(Element, GeomDataClassFollowsShapeMeshKindAndDimension) {
    EpsilonScope eps(1e-9);
    {
        TestHost h(1);
        Mesh& m = h.Bulk("Silicon");
        Edge* e = new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0));
        EXPECT_TRUE(Is<GeomInfoEdge>(*e));
        EXPECT_TRUE(Is<GeomInfoNodeRef>(*e->head()));
    }
    {
        Layers2D s;
        s.host.MakeInterfaces();
        InterfaceMesh* im = FindInterface(s.host, "Oxide_Silicon");
        ASSERT_NE(im, nullptr);
        EXPECT_TRUE(Is<GeomInfoEdgeInt>(*im->Edges()[0]));
        EXPECT_TRUE(Is<GeomInfoNodeInt>(*im->Nodes()[0]));
        EXPECT_EQ(im->Nodes()[0]->GeomData()->NumNodes(), 3);
        EXPECT_TRUE(Is<GeomInfoEdgeBound>(*s.oxide->Edges()[0]));
        EXPECT_TRUE(Is<GeomInfoTri>(*s.oxide->Faces()[0]));
        EXPECT_EQ(s.oxide->Shell()[0]->GeomData(), nullptr);  // the boundary polygon

        Mesh& q = s.host.Bulk("Nitride");
        Quad* quad = new Quad(q, NodeAt(q, 5, 0), NodeAt(q, 6, 0), NodeAt(q, 6, 1), NodeAt(q, 5, 1));
        EXPECT_TRUE(Is<GeomInfoQuad>(*quad));
        Pent* pent = new Pent(q, NodeAt(q, 7, 0), NodeAt(q, 8, 0), NodeAt(q, 9, 0), NodeAt(q, 9, 1), NodeAt(q, 7, 1));
        EXPECT_EQ(pent->GeomData(), nullptr);
    }
    {
        TestHost h(3);
        Mesh& a = h.Bulk("Oxide");
        Mesh& b = h.Bulk("Silicon");
        Mesh& c = h.Bulk("Nitride");
        Mesh& d = h.Bulk("Poly");
        Brick* brick = UnitBrick(a, 0);
        UnitBrick(b, 1);
        Cube(c, 5);
        Cube(d, 6);
        h.MakeInterfaces();
        EXPECT_TRUE(Is<GeomInfoBrick>(*brick));
        EXPECT_TRUE(Is<GeomInfoQuadBound>(*brick->FaceAt(0)));
        EXPECT_TRUE(Is<GeomInfoTet>(*c.Volumes()[0]));
        EXPECT_TRUE(Is<GeomInfoTriBound>(*c.Faces()[0]));
        EXPECT_EQ(First(a.Shell())->GeomData(), nullptr);  // the boundary polyhedron
        InterfaceMesh* quads = FindInterface(h, "Oxide_Silicon");
        InterfaceMesh* tris = FindInterface(h, "Nitride_Poly");
        ASSERT_NE(quads, nullptr);
        ASSERT_NE(tris, nullptr);
        ASSERT_EQ(quads->Faces().count(), 1);
        EXPECT_TRUE(Is<GeomInfoQuadInt>(*quads->Faces()[0]));
        EXPECT_EQ(quads->Faces()[0]->GeomData()->NumNodes(), 12);
        EXPECT_TRUE(Is<GeomInfoTriInt>(*tris->Faces()[0]));
    }
}

class MovingTriangle : public ::testing::Test {
protected:
    MovingTriangle() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) {
        tri_ = new Tri(mesh_, NodeAt(mesh_, 0, 0), NodeAt(mesh_, 1, 0), NodeAt(mesh_, 0, 1));
        top_ = NodeAt(mesh_, 0, 1).point();
    }
    // The field 10 y + 5 at the corners, in the triangle's node order.
    std::vector<double> Values() const {
        NodeSeq order;
        tri_->nodes(order);
        std::vector<double> v;
        for (Node* n : order) v.push_back(10 * n->point()->y() + 5);
        return v;
    }
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    Tri* tri_;
    Coordinate* top_;
};

TEST_F(MovingTriangle, GeometryIsBuiltOnceAndAgainAfterANodeMoves) {
    const GeomInfoData* g = tri_->GeomData();
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->Weight(0), 0.5);
    EXPECT_EQ(tri_->GeomData(), g);
    top_->set(*top_);  // not a move
    EXPECT_EQ(tri_->GeomData(), g);

    top_->set(Location(0, 3, 0));
    EXPECT_DOUBLE_EQ(tri_->GeomData()->Weight(0), 1.5);
    // The field 10 y + 5 follows the moved corner.
    EXPECT_NEAR(tri_->Interpolate(Location(0, 3, 0), Values()), 35.0, 1e-12);

    // A move that skips the Delaunay notice still reaches the geometry.
    mesh_.geomDirty = 0;
    top_->setnodirty(Location(0, 2, 0));
    EXPECT_EQ(mesh_.geomDirty, 0);
    EXPECT_DOUBLE_EQ(tri_->GeomData()->Weight(0), 1.0);
    Location grad = tri_->Gradient(Location(0.1, 0.1, 0), Values());
    EXPECT_NEAR((grad - Location(0, 10, 0)).Length(), 0.0, 1e-12);
}

TEST_F(MovingTriangle, AFlattenedElementIsRefusedAndRecovers) {
    tri_->GeomData();
    top_->set(Location(2, 0, 0));
    EXPECT_THROW(tri_->GeomData(), TervanError);
    EXPECT_THROW(tri_->GeomData(), TervanError);  // nothing half-built was kept
    top_->set(Location(0, 1, 0));
    ASSERT_NE(tri_->GeomData(), nullptr);
    EXPECT_DOUBLE_EQ(tri_->GeomData()->Weight(0), 0.5);
}

TEST_F(MovingTriangle, ReplacingACornerRebuildsTheGeometry) {
    tri_->GeomData();
    Node& far = NodeAt(mesh_, 0, 4);
    tri_->Replace(NodeAt(mesh_, 0, 1), far);
    EXPECT_DOUBLE_EQ(tri_->GeomData()->Weight(0), 2.0);
}

// Planar meshes of a cylindrical structure integrate over the body of
// revolution (radius y); volumes do not.
class CylindricalHost : public TestHost {
public:
    CylindricalHost() : TestHost(2) {}
    int cylindrical() const override { return 1; }
};

TEST(Element, CylindricalStructuresScaleThePlanarWeights) {
    EpsilonScope eps(1e-9);
    CylindricalHost h;
    Mesh& m = h.Bulk("Silicon");
    Tri* t = new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0), NodeAt(m, 0, 1));
    EXPECT_NEAR(t->GeomData()->Weight(0), 0.5 * 2 * kPi / 3, 1e-14);
    Quad* q = new Quad(m, NodeAt(m, 2, 1), NodeAt(m, 4, 1), NodeAt(m, 4, 3), NodeAt(m, 2, 3));
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += q->GeomData()->Weight(i);
    EXPECT_NEAR(sum, 4 * 2 * kPi * 2, 1e-12);  // area 4 at mean radius 2
}

// For every cell kind built through its entity (corners given in an order
// the constructor has to change): the weights add up to the cell's measure
// and a linear field is interpolated and differentiated exactly at an
// inner point, with values given in the entity's node order.
TEST(Element, EntityNodeOrderIsTheGeometryOrder) {
    EpsilonScope eps(1e-9);
    // An orientation-preserving affine map, so that the cells keep their
    // shapes and the field stays linear.
    auto map = [](double x, double y, double z) {
        return Location(1.0 + 2.0 * x + 0.3 * y + 0.1 * z, -0.5 + 0.2 * x + 1.5 * y - 0.2 * z,
                        0.4 + 0.1 * x + 0.3 * y + 1.2 * z);
    };
    auto field = [](const Location& p) { return 3.0 - 2.0 * p.x + 0.5 * p.y + 1.5 * p.z; };
    const Location grad3(-2.0, 0.5, 1.5);

    struct Cell {
        std::string name;
        int dim;
        std::vector<std::array<double, 3>> corners;  // reference corners, as given
        double measure;                               // on the reference
    };
    const std::vector<Cell> cells = {
        {"clockwise triangle", 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 0.5},
        {"clockwise quadrilateral", 2, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 1.0},
        {"tetrahedron", 3, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, 1.0 / 6},
        {"brick", 3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 1.0},
    };
    for (const Cell& c : cells) {
        TestHost h(c.dim);
        Mesh& m = h.Bulk("Silicon");
        std::vector<Node*> n;
        double jac;
        for (const auto& r : c.corners) {
            Location p = c.dim == 2 ? map(r[0], r[1], 0) : map(r[0], r[1], r[2]);
            if (c.dim == 2) p.z = 0;
            n.push_back(&NodeAt(m, p.x, p.y, p.z));
        }
        Element* e;
        if (c.dim == 2) {
            jac = 2.0 * 1.5 - 0.3 * 0.2;
            e = n.size() == 3 ? static_cast<Element*>(new Tri(m, *n[0], *n[1], *n[2]))
                              : new Quad(m, *n[0], *n[1], *n[2], *n[3]);
        } else {
            Location c0 = map(1, 0, 0) - map(0, 0, 0), c1 = map(0, 1, 0) - map(0, 0, 0), c2 = map(0, 0, 1) - map(0, 0, 0);
            jac = c0.Dot(c1.Cross(c2));
            e = n.size() == 4 ? static_cast<Element*>(new Tet(m, *n[0], *n[1], *n[2], *n[3])) : new Brick(m, n.data());
        }
        const GeomInfoData* g = e->GeomData();
        ASSERT_NE(g, nullptr) << c.name;
        double sum = 0;
        for (int q = 0; q < g->NumQuadPoints(); ++q) {
            EXPECT_GT(g->Weight(q), 0.0) << c.name;
            sum += g->Weight(q);
        }
        EXPECT_NEAR(sum, c.measure * jac, 1e-12) << c.name;
        EXPECT_NEAR(e->Size(), c.measure * jac, 1e-12) << c.name;

        NodeSeq order;
        e->nodes(order);
        std::vector<double> v;
        for (Node* x : order) v.push_back(field(*x->point()));
        Location inner = e->position() * 0.7 + *order[0]->point() * 0.3;
        EXPECT_NEAR(e->Interpolate(inner, v), field(inner), 1e-12) << c.name;
        Location grad = e->Gradient(inner, v);
        Location want = c.dim == 2 ? Location(grad3.x, grad3.y, 0) : grad3;
        EXPECT_NEAR((grad - want).Length(), 0.0, 1e-11) << c.name;
    }
}

}  // namespace
