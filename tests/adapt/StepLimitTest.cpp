#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../mesh/MeshTestSupport.h"
#include "adapt/StepLimit.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "shell/Output.h"

namespace {

using meshtest::NodeAt;
using meshtest::Rect;

const double kInf = std::numeric_limits<double>::infinity();

// A structure with a node vector field "Motion" set by a function of the
// node's point.
class Limits : public ::testing::Test {
protected:
    Limits() : f_("limits") {}

    void Field() { v_ = new LocationData(f_, Element::kNode, "Motion"); }
    template <class F>
    void Set(F motion) {
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) (*v_)[*n] = motion(*n->point());
    }

    out::Capture quiet_;
    FieldServer f_;
    LocationData* v_ = nullptr;
};

TEST_F(Limits, CellsCollapseAtFivePercent) {
    // Each cell squeezed along x at a rate that brings it to zero at t = 1:
    // 5 % of its size at 0.95, whatever its shape.
    f_.SetDimension(2);
    Mesh& tri = f_.MakeBulk(*MakeMaterial("Silicon"));
    Rect(tri, 0, 1, 2, 0, 1, 2);
    Mesh& quad = f_.MakeBulk(*MakeMaterial("Oxide"));
    new Quad(quad, NodeAt(quad, 0, 5), NodeAt(quad, 1, 5), NodeAt(quad, 1, 6), NodeAt(quad, 0, 6));
    Mesh& pent = f_.MakeBulk(*MakeMaterial("Nitride"));
    new Pent(pent, NodeAt(pent, 0, 10), NodeAt(pent, 0.5, 10), NodeAt(pent, 1, 10), NodeAt(pent, 1, 11),
             NodeAt(pent, 0, 11));
    Field();
    Set([](const Location& p) { return Location(-p.x, 0, 0); });
    for (Mesh* m : {&tri, &quad, &pent}) EXPECT_NEAR(MeshDistance(*m, *v_), 0.95, 1e-12);
    Set([](const Location&) { return Location(3, -2, 0); });
    for (Mesh* m : {&tri, &quad, &pent}) EXPECT_EQ(MeshDistance(*m, *v_), kInf);
    // An interface-like mesh of a lower dimension.
    f_.MakeInterfaces();
    for (Mesh* m : f_.interfaceMeshes()) EXPECT_EQ(MeshDistance(*m, *v_), 1e37);
}

TEST_F(Limits, BricksAndTetrahedra) {
    f_.SetDimension(3);
    Mesh& b = f_.MakeBulk(*MakeMaterial("Silicon"));
    Node* n[8];
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int k = 0; k < 8; ++k) n[k] = &NodeAt(b, c[k][0], c[k][1], c[k][2]);
    new Brick(b, n);
    Mesh& t = f_.MakeBulk(*MakeMaterial("Oxide"));
    meshtest::Cube(t, 5);
    Field();
    for (int axis = 0; axis < 3; ++axis) {
        Set([axis](const Location& p) {
            Location v;
            if (axis == 0) v.x = -(p.x >= 5 ? p.x - 5 : p.x);
            if (axis == 1) v.y = -p.y;
            if (axis == 2) v.z = -p.z;
            return v;
        });
        EXPECT_NEAR(MeshDistance(b, *v_), 0.95, 1e-12) << axis;
        EXPECT_NEAR(MeshDistance(t, *v_), 0.95, 1e-12) << axis;
    }
}

// The gas top: its nodes off the surface get the fastest upward motion,
// or none; the bulk decides without a gas mesh.
TEST_F(Limits, GasTopAndStructureLimit) {
    f_.SetDimension(2);
    Mesh& gas = f_.MakeGas(*MakeMaterial("Gas"));
    EXPECT_EQ(GasTop(gas), kInf);
    Mesh& si = f_.MakeBulk(*MakeMaterial("Silicon"));
    Rect(gas, -1, 0, 1, 0, 2, 2);
    Rect(si, 0, 2, 2, 0, 2, 2);
    f_.MakeInterfaces();
    Field();
    EXPECT_EQ(GasTop(gas), -1.0);
    // The surface moves up at 0.5, a top node down at 1.
    Set([](const Location& p) { return Location(p.x == 0 ? -0.5 : (p.x == -1 && p.y == 2 ? 1.0 : 0.0), 0.25, 0); });
    double limit = StructureDistance(f_, *v_);
    for (Node* nd : gas.Nodes()) {
        const Location& p = *nd->point();
        if (p.x == -1) {
            EXPECT_EQ((*v_)[*nd].x, -0.5) << p;
        }
        EXPECT_EQ((*v_)[*nd].y, 0.25);
    }
    // With the top lifted as fast as the surface the gas keeps its size;
    // the silicon's top cells stretch.
    EXPECT_EQ(limit, kInf);
    // Nothing moves up: the top nodes are held.
    Set([](const Location& p) { return Location(p.x == -1 ? 1.0 : 0.0, 0, 0); });
    MoveTop(gas, *v_);
    for (Node* nd : gas.Nodes()) {
        if (nd->point()->x() == -1) {
            EXPECT_EQ((*v_)[*nd].x, 0.0);
        }
    }
    // Without a gas mesh the bulk decides.
    f_.MeshDelete(gas);
    Set([](const Location& p) { return Location(-p.x, 0, 0); });
    EXPECT_NEAR(StructureDistance(f_, *v_), 0.95, 1e-12);
}

}  // namespace
