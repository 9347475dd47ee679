// Boundary normals of nodes, edges and faces: between two meshes, at the
// gas surface, into a mesh, and the largest angle at a boundary node.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "MeshTestSupport.h"
#include "mesh/Brick.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

const double kPi = 3.14159265358979323846;
// Component of a unit vector along a diagonal: the length of (kRoot, -kRoot, 0) is sqrt(0.5 + 0.5)
// = 1.
const double kRoot = std::sqrt(0.5);

// Measuring the length of the difference checks all components and the sign together: a unit
// normal pointing the wrong way is off by 2.
void ExpectNear(const Location& got, const Location& want, const std::string& what) {
    EXPECT_NEAR((got - want).Length(), 0.0, 1e-12) << what << ": got " << got << ", want " << want;
}

// Turns the outcome of a call into text, so that a call which fails to throw shows up as a plain
// mismatch with the expected message. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TervanError& e) {
        return e.what();
    }
    return "no error";
}

// The mesh chooses whose edge is returned, since gas and silicon each hold their own edge at the
// same place on the interface.
Edge& EdgeAt(Mesh& m, double x0, double y0, double x1, double y1) {
    Edge* e = NodeAt(m, x0, y0).EdgeMatch(NodeAt(m, x1, y1));
    EXPECT_NE(e, nullptr);
    return *e;
}

// A silicon square [0, 1] x [0, 1] in 2 x 2 cells with the gas in an L
// around its corner (0, 1): over x in [-1, 0] (y in [0, 2]) and over y in
// [1, 2] (x in [0, 1]). The top is x = 0.
class Corner2D : public ::testing::Test {
protected:
    Corner2D() : eps_(1e-9), host_(2) {
        gas_ = &host_.Gas("Gas");
        silicon_ = &host_.Bulk("Silicon");
        // The counts give steps of 0.5 along both interfaces, (2 - 0) / 4 here, matching the
        // silicon's. Without coinciding nodes an interface edge would have no copy in the other
        // mesh to take a normal towards.
        Rect(*gas_, -1, 0, 1, 0, 2, 4);
        Rect(*gas_, 0, 1, 2, 1, 2, 1);
        Rect(*silicon_, 0, 1, 2, 0, 1, 2);
    }
    // Members are built in this order and destroyed in reverse, so the tolerance is in force
    // before any mesh exists and until host_ is gone.
    EpsilonScope eps_;
    TestHost host_;
    Mesh* gas_;
    Mesh* silicon_;
};

TEST_F(Corner2D, EdgeAndNodeNormalsPointOutOfTheFirstMesh) {
    ExpectNear(EdgeAt(*silicon_, 0, 0, 0, 0.5).Normal(*silicon_, *gas_), Location(-1, 0, 0), "top edge");
    ExpectNear(EdgeAt(*silicon_, 0, 1, 0.5, 1).Normal(*silicon_, *gas_), Location(0, 1, 0), "side edge");
    // Asked of the gas copy, pointing out of the silicon all the same.
    ExpectNear(EdgeAt(*gas_, 0, 0.5, 0, 1).Normal(*silicon_, *gas_), Location(-1, 0, 0), "gas copy");
    ExpectNear(EdgeAt(*gas_, 0, 0.5, 0, 1).Normal(*gas_, *silicon_), Location(1, 0, 0), "out of the gas");
    ExpectNear(NodeAt(*silicon_, 0, 0.5).Normal(*silicon_, *gas_), Location(-1, 0, 0), "top node");
    // The mean of (-1, 0, 0) and (0, 1, 0) is not scaled back to unit length, unlike the corner's
    // SurfaceNormal in the next test.
    ExpectNear(NodeAt(*silicon_, 0, 1).Normal(*silicon_, *gas_), Location(-0.5, 0.5, 0), "corner node (mean)");
}

TEST_F(Corner2D, SurfaceNormalPointsFromTheGasIntoTheSolid) {
    ExpectNear(NodeAt(*silicon_, 0, 0.5).SurfaceNormal(), Location(1, 0, 0), "top node");
    // The two inward normals (1, 0, 0) and (0, -1, 0) add up to (1, -1, 0), which is then scaled
    // to length 1.
    ExpectNear(NodeAt(*silicon_, 0, 1).SurfaceNormal(), Location(kRoot, -kRoot, 0), "convex corner");
    ExpectNear(EdgeAt(*silicon_, 0, 1, 0.5, 1).SurfaceNormal(), Location(0, -1, 0), "side edge");
    // On a reflecting right side the y component goes.
    host_.reflect().Set(ReflectRight, 1.0, true);
    // The expected length is 1 and not kRoot, so the scaling has to come after the y component is
    // dropped.
    ExpectNear(NodeAt(*silicon_, 0, 1).SurfaceNormal(), Location(1, 0, 0), "reflecting corner");
}

TEST_F(Corner2D, InteriorNormalAndSurfaceAngle) {
    // The boundary is built once, before the queries that walk it. The reflecting side set further
    // down takes effect without building it again.
    silicon_->BuildBoundary();
    Node& corner = NodeAt(*silicon_, 0, 1);
    ExpectNear(corner.InteriorNormal(0), Location(kRoot, -kRoot, 0), "corner");
    ExpectNear(NodeAt(*silicon_, 1, 0.5).InteriorNormal(0), Location(-1, 0, 0), "bottom");
    // The angle is the one between the normals of the boundary edges meeting here: (-1, 0, 0) and
    // (0, 1, 0) are a right angle apart, while the two edges at the straight top node agree and
    // give 0.
    EXPECT_NEAR(corner.SurfaceAngleMax(), kPi / 2, 1e-12);
    EXPECT_NEAR(NodeAt(*silicon_, 0, 0.5).SurfaceAngleMax(), 0.0, 1e-12);
    EXPECT_EQ(NodeAt(*silicon_, 0.5, 0.5).SurfaceAngleMax(), 0.0);  // inside: no boundary edges
    host_.reflect().Set(ReflectRight, 1.0, true);
    // The argument decides whether reflecting sides count: 1 drops the y component, 0 ignores the
    // setting although it is still on.
    ExpectNear(corner.InteriorNormal(1), Location(1, 0, 0), "masked");
    ExpectNear(corner.InteriorNormal(0), Location(kRoot, -kRoot, 0), "unmasked");
}

TEST_F(Corner2D, MisplacedQuestionsAreErrors) {
    Mesh& oxide = host_.Bulk("Oxide");
    // The oxide touches the silicon only at x = 1, so the silicon's top edge at x = 0 has no copy
    // in it.
    Rect(oxide, 1, 2, 1, 0, 1, 1);
    struct Case {
        const char* what;
        // The question is stored and not asked here, because it has to throw inside ErrorOf.
        std::function<void()> ask;
        const char* message;
    };
    const Case cases[] = {
        {"edge without a copy", [&] { EdgeAt(*silicon_, 0, 0, 0, 0.5).Normal(*silicon_, oxide); },
         "calling error in Edge::SurfaceNormal()"},
        {"node off the gas", [&] { NodeAt(*silicon_, 1, 0).SurfaceNormal(); }, "No gas in Surface Normal"},
        {"interior edge", [&] { EdgeAt(*silicon_, 0.5, 0, 0.5, 0.5).InteriorNormal(0); }, "No normal?"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.ask), c.message) << c.what;
}

TEST(EntityNormal, OneDimensionalEndsPointAlongX) {
    EpsilonScope eps(1e-9);
    TestHost h(1);
    Mesh& gas = h.Gas("Gas");
    Mesh& si = h.Bulk("Silicon");
    new Edge(gas, NodeAt(gas, -1, 0), NodeAt(gas, 0, 0));
    new Edge(si, NodeAt(si, 0, 0), NodeAt(si, 1, 0));
    // Given from 2 to 1 on purpose: the normal at x = 2 must follow from the side on which the
    // edge lies, not from the order of its nodes.
    new Edge(si, NodeAt(si, 2, 0), NodeAt(si, 1, 0));
    ExpectNear(NodeAt(si, 0, 0).Normal(si, si), Location(-1, 0, 0), "top");
    ExpectNear(NodeAt(si, 2, 0).Normal(si, si), Location(1, 0, 0), "bottom");
    ExpectNear(NodeAt(si, 0, 0).SurfaceNormal(), Location(1, 0, 0), "surface");
    // An edge of a one-dimensional mesh has no normal.
    EXPECT_EQ(ErrorOf([&] { NodeAt(si, 0, 0).EdgeMatch(NodeAt(si, 1, 0))->Normal(si, si); }), "No normal?");
}

// Two unit cubes of tetrahedra side by side along x, with gas above.
TEST(EntityNormal, ThreeDimensionalFacesEdgesAndNodes) {
    EpsilonScope eps(1e-9);
    TestHost h(3);
    Mesh& gas = h.Gas("Gas");
    Mesh& a = h.Bulk("Oxide");
    Mesh& b = h.Bulk("Silicon");
    Cube(gas, -1);
    Cube(a, 0);
    Cube(b, 1);
    // The side x = 1 is cut into two triangles along the diagonal from (1, 0, 0) to (1, 1, 1).
    // Either serves the test, so the second is tried when the first is not found.
    Face* shared = FindTri(NodeAt(a, 1, 0, 0), NodeAt(a, 1, 1, 0), NodeAt(a, 1, 1, 1));
    if (shared == nullptr) shared = FindTri(NodeAt(a, 1, 0, 0), NodeAt(a, 1, 0, 1), NodeAt(a, 1, 1, 1));
    ASSERT_NE(shared, nullptr);
    ExpectNear(shared->Normal(a, b), Location(1, 0, 0), "face out of a");
    ExpectNear(shared->Normal(b, a), Location(-1, 0, 0), "face out of b");
    Edge* diagonal = NodeAt(a, 1, 0, 0).EdgeMatch(NodeAt(a, 1, 1, 1));
    ASSERT_NE(diagonal, nullptr);
    // Both faces lie in the plane x = 1, so the mean of their normals keeps length 1.
    ExpectNear(diagonal->Normal(a, b), Location(1, 0, 0), "edge (mean of its two faces)");
    ExpectNear(NodeAt(a, 1, 0, 0).Normal(a, b), Location(1, 0, 0), "node");
    // A volume has no side to point out of and answers with the zero vector.
    ExpectNear(a.Volumes()[0]->Normal(a, b), Location(0, 0, 0), "volume");
    ExpectNear(NodeAt(a, 0, 0, 0).SurfaceNormal(), Location(1, 0, 0), "surface");
    // The gas meets the oxide at x = 0 only, so this face at x = 1 has no gas copy.
    EXPECT_EQ(ErrorOf([&] { shared->Normal(a, gas); }), "calling error in Face::SurfaceNormal()");
}

TEST(EntityNormal, BrickFacesAndTheirCornerAngle) {
    EpsilonScope eps(1e-9);
    TestHost h(3);
    Mesh& a = h.Bulk("Oxide");
    Mesh& b = h.Bulk("Silicon");
    for (Mesh* m : {&a, &b}) {
        double x0 = m == &a ? 0 : 1;
        const double yz[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        Node* n[8];
        // The first four nodes go around the face at x0 and the last four lie opposite them at x0
        // + 1, so the two bricks share the face x = 1.
        for (int k = 0; k < 8; ++k) n[k] = &NodeAt(*m, k < 4 ? x0 : x0 + 1, yz[k % 4][0], yz[k % 4][1]);
        new Brick(*m, n);
    }
    Face* shared = FindQuad(NodeAt(a, 1, 0, 0), NodeAt(a, 1, 1, 0), NodeAt(a, 1, 1, 1), NodeAt(a, 1, 0, 1));
    ASSERT_NE(shared, nullptr);
    ExpectNear(shared->Normal(a, b), Location(1, 0, 0), "quad out of a");
    ExpectNear(shared->Normal(b, a), Location(-1, 0, 0), "quad out of b");
    a.BuildBoundary();
    Node& corner = NodeAt(a, 0, 0, 0);
    // Three mutually perpendicular faces meet at the corner, so the largest angle between two of
    // their normals is a right angle.
    EXPECT_NEAR(corner.SurfaceAngleMax(), kPi / 2, 1e-12);
    // The inward normals (1, 0, 0), (0, 1, 0) and (0, 0, 1) add up to (1, 1, 1), whose length is
    // sqrt(3).
    ExpectNear(corner.InteriorNormal(0), Location(1, 1, 1) * std::sqrt(1.0 / 3), "into the cube");
}

}  // namespace
