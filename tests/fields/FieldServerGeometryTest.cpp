/*
 * Checks the geometric side of the field server: the bounding box, the reflecting sides, moving
 * points and the search tree. For the sides, the meshes come first, then MakeInterfaces, then
 * BuildReflectInfo, after which sides, edges and nodes can be asked whether they reflect. Moving
 * points or changing cells marks the tree stale, and the next GetOctTree call brings it up to
 * date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FieldsTestSupport.h"
#include "fields/Bound.h"
#include "fields/OctTree.h"
#include "mesh/Tri.h"
#include "shell/Error.h"

namespace {

using namespace fieldstest;

class FieldServerGeometryTest : public SlotChecked {};

// The reflecting boundaries holding nodes after the sides are marked.
std::vector<std::string> BoundsMade(FieldServer& f) {
    f.BuildReflectInfo();
    std::vector<std::string> names;
    // Names are collected in the order of the server's list, so the comparisons in the tests check
    // the order as well as the set.
    for (Bound* b : f.bounds())
        if (b->isReflect() && b->nodes().count() > 0) names.push_back(b->name());
    return names;
}

TEST_F(FieldServerGeometryTest, WithoutBulkMeshesTheBoxIsInfinite) {
    FieldServer f("Empty");
    Location lo, hi;
    f.BoundingBox(lo, hi);
    // With nothing to enclose, the box is inside out, lo at plus and hi at minus infinity, as at
    // the start of a search for minimum and maximum.
    EXPECT_TRUE(std::isinf(lo.x) && lo.x > 0);
    EXPECT_TRUE(std::isinf(hi.z) && hi.z < 0);
}

TEST_F(FieldServerGeometryTest, ReflectingSidesByDimension) {
    FieldServer one("One");
    SlotCheck check_one(one);
    Mesh& line = one.MakeBulk(*MakeMaterial("Silicon"));
    new Edge(line, NodeAt(line, 0, 0), NodeAt(line, 1, 0));
    one.MakeInterfaces();
    EXPECT_EQ(BoundsMade(one), (std::vector<std::string>{"ReflectTop", "ReflectBottom"}));

    FieldServer two("Two");
    SlotCheck check_two(two);
    Layers layers(two);
    two.MakeInterfaces();
    EXPECT_EQ(BoundsMade(two), (std::vector<std::string>{"ReflectTop", "ReflectBottom", "ReflectLeft", "ReflectRight"}));
    // The gas layer reaches to x = -1 but does not count, so the top lies at 0, where the oxide
    // begins.
    EXPECT_EQ(two.reflect().Position(ReflectTop), 0.0);  // bulk meshes only
    EXPECT_EQ(two.reflect().Position(ReflectBottom), 3.0);

    FieldServer three("Three");
    SlotCheck check_three(three);
    three.SetDimension(3);
    Mesh& cube = three.MakeBulk(*MakeMaterial("Silicon"));
    Cube(cube, 0);
    three.MakeInterfaces();
    // Two sides for each of the three axes.
    EXPECT_EQ(BoundsMade(three).size(), 6u);
}

TEST_F(FieldServerGeometryTest, ASingleVertexOnASideCountsTwice) {
    FieldServer f("Apex");
    SlotCheck check_f(f);
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    // The corner (0, 1) alone touches x = 0, while x = 1 holds a whole edge; both sides must be
    // flagged.
    new Tri(m, NodeAt(m, 0, 1), NodeAt(m, 1, 0), NodeAt(m, 1, 2));
    f.MakeInterfaces();
    f.BuildReflectInfo();
    EXPECT_TRUE(f.reflect().Flagged(ReflectTop));
    EXPECT_TRUE(f.reflect().Flagged(ReflectBottom));
}

TEST_F(FieldServerGeometryTest, OnBorderIsStrictlyWithinEpsilonOfAFlaggedSide) {
    FieldServer f("Border");
    SlotCheck check_f(f);
    Layers layers(f);
    f.MakeInterfaces();
    f.BuildReflectInfo();
    double eps = Location::epsilon;
    const ReflectInfo& r = f.reflect();
    EXPECT_TRUE(r.OnBorder(ReflectRight, Location(1, 2 + 0.5 * eps, 0)));
    EXPECT_FALSE(r.OnBorder(ReflectRight, Location(1, 2 + 2 * eps, 0)));
    // In two dimensions the front is not flagged, so no point lies on it, wherever it is.
    EXPECT_FALSE(r.OnBorder(ReflectFront, Location(1, 1, 0)));
    Edge* right = NodeAt(*layers.silicon, 2, 2).EdgeMatch(NodeAt(*layers.silicon, 3, 2));
    EXPECT_TRUE(right->isReflect());
    // The corner (3, 2) belongs to the bottom at x = 3 and to the right side at y = 2.
    EXPECT_EQ(NodeAt(*layers.silicon, 3, 2).ReflectCount(), 2);
    Location v(1, 1, 1);
    // The mask clears the component across the side, here y, and keeps the one along it.
    right->ReflectMask(v);
    EXPECT_EQ(v.x, 1.0);
    EXPECT_EQ(v.y, 0.0);
    // Sets epsilon to a hundredth of the spacing and returns it. Location::epsilon is static, so
    // the call comes after the border checks that use the old value.
    EXPECT_EQ(FieldServer::SetMinGridSp(1e-4), 1e-6);
    EXPECT_EQ(Location::epsilon, 1e-6);
}

TEST_F(FieldServerGeometryTest, NodePositionsAreStoredMovedAndRestored) {
    FieldServer f("Moving");
    SlotCheck check_f(f);
    Layers layers(f);
    f.StoreLocations();
    ASSERT_NE(f.savedLocations(), nullptr);
    EXPECT_FALSE(f.savedLocations()->HasName());
    LocationData* vel = new LocationData(f, Element::kNode, "Velocity");
    *vel = Location(1, 0, 0);
    // Brings the tree up to date first, so that the stale mark below is due to the move.
    f.GetOctTree();
    f.UpdateLocations(*vel, 0.5);
    EXPECT_EQ(f.treeStale(), 1);
    // Velocity 1 over a step of 0.5 takes the node from x = 3 to 3.5.
    EXPECT_EQ(NodeAt(*layers.silicon, 3.5, 2).point()->x(), 3.5);
    f.RestoreLocations();
    EXPECT_EQ(layers.silicon->Nodes()[0]->point()->x(), 1.0);
    EXPECT_EQ(NodeAt(*layers.silicon, 3, 2).point()->x(), 3.0);

    // One point with two velocities: refused, nothing moves.
    (*vel)[NodeAt(*layers.oxide, 1, 1)] = Location(2, 0, 0);
    // The silicon node on the same point (1, 1) still has velocity 1, against 2 for the oxide
    // node.
    try {
        f.UpdateLocations(*vel, 1.0);
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "unequal velocity at triple point");
    }
    // A gas node would have gone from -1 to 0. It has not, so the conflict is found before any
    // point moves.
    EXPECT_EQ(layers.gas->Nodes()[0]->point()->x(), -1.0);

    f.GetOctTree();
    // A new field is zero and the step is 0, so no point changes place, yet the tree is marked
    // stale all the same.
    f.UpdateLocations(*new LocationData(f, Element::kNode, nullptr), 0.0);
    EXPECT_EQ(f.treeStale(), 1);
    EXPECT_EQ(layers.gas->Nodes()[0]->point()->x(), -1.0);
}

// Whoever changes a mesh, the tree never hands out a cell that is gone:
// a flip made straight on the mesh (no SetStale) deletes both cells the
// tree was built on, and the next lookup finds one of the new ones.
TEST_F(FieldServerGeometryTest, TheTreeFollowsCellsChangedBehindItsBack) {
    FieldServer f("Flipped");
    SlotCheck check_f(f);
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 2, 0);
    Node& c = NodeAt(m, 2.2, 1);
    Node& d = NodeAt(m, 0.1, 1.3);
    new Tri(m, a, b, c);
    new Tri(m, a, c, d);
    const Location p(1.9, 0.2, 0);
    ASSERT_NE(f.GetOctTree().GetElementAt(p), nullptr);
    EXPECT_EQ(f.treeStale(), 0);
    // The quadrilateral a b c d is cut along a-c, with p in a b c. The flip cuts it along b-d
    // instead, which passes y = 0.2 at x of about 1.71, left of p at 1.9.
    a.EdgeMatch(c)->FaceFlip();
    EXPECT_EQ(f.treeStale(), 1);
    Element* e = f.GetOctTree().GetElementAt(p);
    ASSERT_NE(e, nullptr);
    bool live = false;
    // Compares addresses without following e, which is used as a triangle further down, after it
    // was found among the mesh's faces.
    for (Face* face : m.Faces()) live = live || face == e;
    EXPECT_TRUE(live);
    // After the flip p lies in b c d.
    const Tri& t = *static_cast<Tri*>(e);
    // The order of the new triangle's corners is not fixed, so each node may be found at any of
    // the three places.
    for (Node* corner : {&b, &c, &d})
        EXPECT_TRUE(t.Corner(0) == corner || t.Corner(1) == corner || t.Corner(2) == corner);
    EXPECT_EQ(f.treeStale(), 0);
}

}  // namespace
