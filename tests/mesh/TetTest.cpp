/*
 * Checks how tetrahedra are built, share faces, change a corner, move to another region and
 * disappear. A tetrahedron finds or makes its four faces, and a face counts its users in
 * VolLength, so a face goes only with its last tetrahedron and takes unused edges and nodes along.
 * The tests follow these counts through success and failure alike, since a leftover face or
 * reference shows up there first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

// Supplies four corner nodes but no cell, so each test starts with zero faces and edges. The
// member order matters: mesh_ refers to a region made by host_, which must be initialised first.
class UnitTet : public ::testing::Test {
protected:
    UnitTet() : eps_(1e-9), host_(3), mesh_(host_.Bulk("Silicon")) {
        o_ = &NodeAt(mesh_, 0, 0, 0);
        x_ = &NodeAt(mesh_, 1, 0, 0);
        y_ = &NodeAt(mesh_, 0, 1, 0);
        z_ = &NodeAt(mesh_, 0, 0, 1);
    }
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    Node *o_, *x_, *y_, *z_;
};

TEST_F(UnitTet, ConstructionOrientsAndSharesFaces) {
    Tet* a = new Tet(mesh_, *o_, *x_, *y_, *z_);
    EXPECT_EQ(a->NodeAt(2), y_);
    EXPECT_EQ(a->NodeAt(3), z_);
    EXPECT_GT(SignVolTet(*a->NodeAt(0), *a->NodeAt(1), *a->NodeAt(2), *a->NodeAt(3)), 0.0);
    EXPECT_DOUBLE_EQ(a->Size(), 1.0 / 6);

    Mesh& other = host_.Bulk("Oxide");
    // The last two corners are given in the reverse order, which would make the signed volume
    // negative; the constructor exchanges them.
    Tet* b = new Tet(other, NodeAt(other, 0, 0, 0), NodeAt(other, 1, 0, 0), NodeAt(other, 0, 0, 1),
                     NodeAt(other, 0, 1, 0));
    // Addresses are compared, not coordinates: both regions have their own nodes but share the
    // point beneath them.
    EXPECT_EQ(b->NodeAt(2)->point(), y_->point());  // swapped back
    EXPECT_EQ(b->NodeAt(3)->point(), z_->point());
    EXPECT_DOUBLE_EQ(b->Size(), 1.0 / 6);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(a->FaceAt(i)->Match(*b->FaceAt(i)));
    EXPECT_EQ(mesh_.Faces().count(), 4);
    EXPECT_EQ(mesh_.Edges().count(), 6);
    OEdgeSeq edges;
    a->edges(edges);
    EXPECT_EQ(edges.count(), 6);
    // Face i is opposite node i.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(a->FaceAt(i)->Contains(*a->NodeAt(i)));
}

TEST_F(UnitTet, CoplanarCornersAreRefusedBeforeAnyChange) {
    // All four corners lie in the plane z = 0, so the volume is zero.
    Node& w = NodeAt(mesh_, 1, 1, 0);
    try {
        new Tet(mesh_, *o_, *x_, *y_, w);
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "bad tet");
    }
    EXPECT_EQ(mesh_.Faces().count(), 0);
    EXPECT_EQ(mesh_.Edges().count(), 0);
}

// A corner 1e-200 from another: the volume is positive, but the area of a
// face on both vanishes in rounding, so the second face cannot be made.
// The face made before it goes again; the neighbour keeps its own faces.
TEST_F(UnitTet, AFaceThatCannotBeMadeTakesBackTheFacesBeforeIt) {
    Tet* t = new Tet(mesh_, *o_, *x_, *y_, *z_);
    Node& near = NodeAt(mesh_, 1e-200, 1e-200, 1e-200);
    EXPECT_THROW(new Tet(mesh_, *o_, *x_, *y_, near), TervanError);
    EXPECT_EQ(mesh_.Faces().count(), 4);
    EXPECT_EQ(mesh_.Volumes().count(), 1);
    // The face on o, x and y belongs to both attempts; a reference left by the failed one would
    // make its count 2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->FaceAt(i)->VolLength(), 1);
    mesh_.VolumeDelete(*t);
    EXPECT_EQ(mesh_.Faces().count(), 0);
}

TEST_F(UnitTet, NeighboursShareTheirFaceUntilBothAreGone) {
    Node& w = NodeAt(mesh_, 1, 1, 1);
    Tet* a = new Tet(mesh_, *o_, *x_, *y_, *z_);
    Tet* b = new Tet(mesh_, *x_, *y_, *z_, w);
    Face* shared = FindTri(*x_, *y_, *z_);
    ASSERT_NE(shared, nullptr);
    // The lookup does not depend on the order of the corners.
    EXPECT_EQ(FindTri(*z_, *x_, *y_), shared);
    EXPECT_EQ(FindTri(*o_, *x_, w), nullptr);
    EXPECT_EQ(shared->VolLength(), 2);
    // Two tetrahedra with four faces each and one in common: 4 + 4 - 1 = 7. Deleting the first
    // removes just its three own faces.
    EXPECT_EQ(mesh_.Faces().count(), 7);
    mesh_.VolumeDelete(*a);
    EXPECT_EQ(mesh_.Faces().count(), 4);
    EXPECT_EQ(shared->VolLength(), 1);
    EXPECT_TRUE(b->Contains(*shared));
    mesh_.VolumeDelete(*b);
    EXPECT_EQ(mesh_.Faces().count(), 0);
    EXPECT_EQ(mesh_.Nodes().count(), 0);
    EXPECT_EQ(host_.held(), 0);
}

TEST_F(UnitTet, ContainmentAndCircumsphere) {
    Tet* t = new Tet(mesh_, *o_, *x_, *y_, *z_);
    EXPECT_NEAR(t->Contains(Location(0.25, 0.25, 0.25)), 0.0, 1e-14);
    EXPECT_NEAR(t->Contains(Location(0, 0, 0)), 0.0, 1e-14);
    // The measure is 0 inside or on the boundary. Here the barycentric weights are 1, 1, 1 and -2;
    // their magnitudes add up to 5, which exceeds 1 by 4.
    EXPECT_NEAR(t->Contains(Location(1, 1, 1)), 4.0, 1e-12);
    EXPECT_EQ(t->InCircum(Location(10, 10, 10)), -1);
    EXPECT_EQ(t->InCircum(Location(0.25, 0.25, 0.25)), 1);
    // The sphere has its centre at (0.5, 0.5, 0.5) and radius sqrt(0.75), which is exactly the
    // distance to (1, 1, 1).
    EXPECT_EQ(t->InCircum(Location(1, 1, 1)), 0);  // on the sphere through the corners
    Location c = t->position();
    EXPECT_DOUBLE_EQ(c.x, 0.25);
}

TEST_F(UnitTet, ReplaceNodeRebuildsTheThreeFacesOfTheCorner) {
    Tet* t = new Tet(mesh_, *o_, *x_, *y_, *z_);
    Node& far = NodeAt(mesh_, 0, 0, 2);
    Face* kept = t->FaceAt(3);  // opposite node 3 (z): untouched
    t->ReplaceNode(*z_, far);
    EXPECT_EQ(t->NodeAt(3), &far);
    EXPECT_EQ(t->FaceAt(3), kept);
    // The base of area 0.5 is unchanged and the height doubles, so the volume goes from 1/6 to
    // 2/6.
    EXPECT_DOUBLE_EQ(t->Size(), 2.0 / 6);
    EXPECT_EQ(mesh_.Faces().count(), 4);
    EXPECT_EQ(mesh_.Nodes().count(), 4);  // z went with its faces
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->FaceAt(i)->VolLength(), 1);
}

TEST_F(UnitTet, TransferReusesNodesAndOverwritesTheirValues) {
    Tet* t = new Tet(mesh_, *o_, *x_, *y_, *z_);
    Mesh& other = host_.Bulk("Oxide");
    Node& there = NodeAt(other, 0, 0, 0);
    int copies = host_.copies();
    Tet* moved = static_cast<Tet*>(t->Transfer(other));
    // Four corners and the tetrahedron: the node already there is not made again, but its values
    // are still copied over.
    EXPECT_EQ(host_.copies(), copies + 5);
    EXPECT_TRUE(moved->Contains(there));
    EXPECT_EQ(other.Nodes().count(), 4);
    EXPECT_EQ(mesh_.Volumes().count(), 0);
    EXPECT_EQ(mesh_.Faces().count(), 0);
}

}  // namespace
