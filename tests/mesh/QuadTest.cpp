/*
 * Checks faces with four corners: how the constructor orients or refuses them, how they measure
 * containment and size, and how they change when a corner is dropped or replaced or the face goes
 * to another mesh. The first tests set up their own hosts, since they vary the dimension, while
 * the later ones start from a unit square built by a fixture. Besides the shape, they count nodes,
 * edges and faces, which shows whether parts no longer used have left the mesh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

// Corner i is the end of loop entry i, so the list begins with the loop's second node.
std::vector<const Coordinate*> Corners(const Face& f) {
    std::vector<const Coordinate*> out;
    for (int i = 0; i < f.LoopCount(); ++i) out.push_back(f.LoopData()[i].End()->point());
    return out;
}

// The signed x-y area of the loop (shoelace over the corners).
double SignedArea(const Face& f) {
    double a = 0.0;
    std::vector<const Coordinate*> c = Corners(f);
    for (size_t i = 0; i < c.size(); ++i) {
        const Location& p = *c[i];
        const Location& q = *c[(i + 1) % c.size()];
        // Each term is twice the signed area of the triangle from the origin to p and q, so the
        // sum does not depend on which corner comes first.
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

TEST(Quad, TwoDimensionalQuadsRunCounterClockwise) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 1, 1);
    Node& d = NodeAt(m, 0, 1);
    Quad* q = new Quad(m, a, b, c, d);
    EXPECT_EQ(q->LoopData()[0].Start(), &a);
    EXPECT_EQ(q->Corner(0), &b);
    EXPECT_DOUBLE_EQ(SignedArea(*q), 1.0);
    EXPECT_TRUE(q->IsConvex());
    EXPECT_DOUBLE_EQ(q->Size(), 1.0);

    // Given clockwise, the loop is reversed to D -> C -> B -> A: its first
    // corner is C.
    Mesh& o = h.Bulk("Oxide");
    Node& oa = NodeAt(o, 0, 0);
    Node& ob = NodeAt(o, 0, 1);
    Node& oc = NodeAt(o, 1, 1);
    Node& od = NodeAt(o, 1, 0);
    Quad* r = new Quad(o, oa, ob, oc, od);
    EXPECT_EQ(r->LoopData()[0].Start(), &od);
    EXPECT_EQ(r->Corner(0), &oc);
    EXPECT_DOUBLE_EQ(SignedArea(*r), 1.0);
    // The two quads share positions but no nodes, and their loops start at different corners;
    // Match must hold all the same.
    EXPECT_TRUE(q->Match(*r));
    EXPECT_EQ(m.Edges().count(), 4);
    EXPECT_EQ(q->NodeLen(), 4);
    EXPECT_EQ(q->NumNodes(), 4);
}

TEST(Quad, ThreeDimensionalLoopsAreTakenAsGiven) {
    EpsilonScope eps(1e-9);
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 0, 1);
    Quad* q = new Quad(m, a, b, NodeAt(m, 1, 1), NodeAt(m, 1, 0));
    EXPECT_EQ(q->LoopData()[0].Start(), &a);
    EXPECT_EQ(q->Corner(0), &b);
    // The given order is clockwise in x-y, which a 2D mesh would have reversed.
    EXPECT_DOUBLE_EQ(SignedArea(*q), -1.0);
}

TEST(Quad, BadCornersAreRefusedBeforeAnyChange) {
    EpsilonScope eps(1e-9);
    struct Case {
        int dim;
        double p[4][2];
        const char* message;
    };
    // A, B, C on a line refuse a 2D quad even when D would make a proper
    // one; in 3D the same corners pass the turning test but four points on
    // a line are flat.
    const Case cases[] = {
        {2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}},
         "a flat quadrilateral (non-positive jacobian): its corners ( 0, 0, 0 ), ( 1, 0, 0 ), ( 2, 0, 0 ) lie on "
         "one line"},
        {3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, "creating zero area face"},
        // A bow-tie turns the same way at its first three corners' middle,
        // so only the turn at all four corners finds it, in 2D and in 3D.
        {2, {{0, 0}, {1, 1}, {1, 0}, {0, 1}},
         "a self-crossing (bow-tie) quadrilateral: its corners ( 0, 0, 0 ), ( 1, 1, 0 ), ( 1, 0, 0 ), ( 0, 1, 0 ) "
         "turn two each way"},
        {3, {{0, 0}, {2, 0}, {0, 1}, {2, 1}},
         "a self-crossing (bow-tie) quadrilateral: its corners ( 0, 0, 0 ), ( 2, 0, 0 ), ( 0, 1, 0 ), ( 2, 1, 0 ) "
         "turn two each way"},
    };
    // In the first bow-tie the cross products of successive sides at (1, 1), (1, 0), (0, 1) and
    // (0, 0) are -1, -1, 1 and 1: two of each sign, as its message says.
    for (const Case& c : cases) {
        TestHost h(c.dim);
        Mesh& m = h.Bulk("Silicon");
        Node* n[4];
        for (int i = 0; i < 4; ++i) n[i] = &NodeAt(m, c.p[i][0], c.p[i][1]);
        try {
            new Quad(m, *n[0], *n[1], *n[2], *n[3]);
            ADD_FAILURE() << "no error in " << c.dim << "D";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(m.Edges().count(), 0);
        EXPECT_EQ(m.Faces().count(), 0);
    }
    // A node repeated across the diagonal.
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    EXPECT_THROW(new Quad(m, a, b, a, NodeAt(m, 0, 1)), TervanError);
    EXPECT_EQ(m.Edges().count(), 0);
    // One re-entrant corner is a simple loop and is kept.
    for (int dim : {2, 3}) {
        TestHost k(dim);
        Mesh& n = k.Bulk("Silicon");
        // The turn at (0.2, 0.2) has cross product -0.6 and the other three are positive, so one
        // against three is accepted where two against two is not.
        new Quad(n, NodeAt(n, 1, 0), NodeAt(n, 0.2, 0.2), NodeAt(n, 0, 1), NodeAt(n, 0, 0));
        EXPECT_EQ(n.Faces().count(), 1) << dim;
    }
}

class UnitSquare : public ::testing::Test {
protected:
    UnitSquare() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) {
        a_ = &NodeAt(mesh_, 0, 0);
        b_ = &NodeAt(mesh_, 1, 0);
        c_ = &NodeAt(mesh_, 1, 1);
        d_ = &NodeAt(mesh_, 0, 1);
        quad_ = new Quad(mesh_, *a_, *b_, *c_, *d_);
    }
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    // Plain pointers into the mesh: once a test removes a node or the quad, the matching pointer
    // must not be used again.
    Node *a_, *b_, *c_, *d_;
    Quad* quad_;
};

TEST_F(UnitSquare, ContainsIsTheReferenceSquareMeasure) {
    struct Case {
        Location p;
        double measure;
    };
    // The expected values fit the reference square from -1 to 1: half of what each coordinate
    // exceeds it by, added up. (1.5, 0.5) maps to (2, 0) and gives 0.5, while (2, 2) maps to (3,
    // 3) and gives 1 + 1 = 2.
    const Case cases[] = {
        {{0.5, 0.5, 0}, 0.0}, {{0, 0, 0}, 0.0}, {{1, 1, 0}, 0.0},  {{0.3, 0.9, 0}, 0.0},
        {{1.5, 0.5, 0}, 0.5}, {{0.5, -1, 0}, 1.0}, {{2, 2, 0}, 2.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(quad_->Contains(c.p), c.measure, 1e-9) << c.p;
    EXPECT_EQ(quad_->ccenter().x, 0.5);
    EXPECT_EQ(quad_->ccenter().y, 0.5);
}

TEST_F(UnitSquare, ShortenLeavesACounterClockwiseTriangle) {
    Face* t = quad_->Shorten(*b_);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsTriangle());
    EXPECT_GT(SignedArea(*t), 0.0);
    EXPECT_TRUE(t->Contains(*a_));
    EXPECT_TRUE(t->Contains(*c_));
    EXPECT_TRUE(t->Contains(*d_));
    EXPECT_EQ(mesh_.Faces().count(), 1);
    // B went with its two edges; the diagonal A-C is new.
    EXPECT_EQ(mesh_.Edges().count(), 3);
    EXPECT_EQ(mesh_.Nodes().count(), 3);
}

TEST_F(UnitSquare, ReplaceMovesACornerAndTheGeometryFollows) {
    // Read before the move, so that geometry data kept from the old shape would show up as an
    // unchanged weight at the end.
    double before = quad_->GeomData()->Weight(0);
    Node& e = NodeAt(mesh_, 2, 2);
    quad_->Replace(*c_, e);
    EXPECT_TRUE(quad_->Contains(e));
    EXPECT_FALSE(quad_->Contains(*c_));
    EXPECT_EQ(mesh_.Edges().count(), 4);
    EXPECT_EQ(mesh_.Nodes().count(), 4);  // C went with its edges
    EXPECT_EQ(quad_->LoopData()[0].Start(), &e);
    // Shoelace over (0, 0), (1, 0), (2, 2), (0, 1): (0 + 2 + 2 + 0) / 2 = 2. The four weights
    // below must add up to the same area.
    EXPECT_DOUBLE_EQ(quad_->Size(), 2.0);
    double sum = 0;
    for (int q = 0; q < 4; ++q) sum += quad_->GeomData()->Weight(q);
    EXPECT_NEAR(sum, 2.0, 1e-12);
    EXPECT_NE(quad_->GeomData()->Weight(0), before);
}

TEST_F(UnitSquare, TransferAndCopyIntoBuildTheSameQuadElsewhere) {
    Mesh& other = host_.Bulk("Oxide");
    Node& existing = NodeAt(other, 1, 1);
    Element* copy = quad_->CopyInto(other);
    ASSERT_EQ(copy->Type(), Element::kFace);
    EXPECT_TRUE(static_cast<Face*>(copy)->IsQuad());
    EXPECT_TRUE(copy->Match(*quad_));
    EXPECT_TRUE(static_cast<Face*>(copy)->Contains(existing));
    // Four and not five: the corner at (1, 1) uses the node that was already there.
    EXPECT_EQ(other.Nodes().count(), 4);

    Mesh& third = host_.Bulk("Nitride");
    Element* moved = quad_->Transfer(third);
    EXPECT_EQ(mesh_.Faces().count(), 0);
    EXPECT_EQ(mesh_.Nodes().count(), 0);
    EXPECT_EQ(third.Faces().count(), 1);
    // Compared with the copy because the transfer has emptied the source mesh, so quad_ can no
    // longer serve.
    EXPECT_TRUE(moved->Match(*copy));
}

}  // namespace
