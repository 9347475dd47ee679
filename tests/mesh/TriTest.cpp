/*
 * Checks triangles from construction to transfer, and the numerical helpers that go with them. The
 * first tests fix the orientation and the refusal of flat triangles, the next ones the circle and
 * containment answers on a right triangle with known geometry. The last part covers CheckTriangle,
 * which tells how far corners may move before a triangle nearly collapses, and the root finder
 * Polynomial::SingleRoot, which shortens its polynomial with each root found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MeshTestSupport.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

const double kInf = std::numeric_limits<double>::infinity();

// Lists the start node of each loop entry, so that both the direction and the first corner can be
// compared.
std::vector<Node*> Loop(const Tri& t) {
    return {t.LoopData()[0].Start(), t.LoopData()[1].Start(), t.LoopData()[2].Start()};
}

TEST(Tri, TrianglesRunCounterClockwise) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 0, 1);
    Node& c = NodeAt(m, 1, 0);
    Tri* t = new Tri(m, a, b, c);
    // The corners a, b, c were given clockwise; the loop keeps a first and exchanges the other
    // two.
    EXPECT_EQ(Loop(*t), (std::vector<Node*>{&a, &c, &b}));
    Mesh& o = h.Bulk("Oxide");
    Tri* u = new Tri(o, NodeAt(o, 0, 0), NodeAt(o, 1, 0), NodeAt(o, 0, 1));
    EXPECT_EQ(Loop(*u), (std::vector<Node*>{&NodeAt(o, 0, 0), &NodeAt(o, 1, 0), &NodeAt(o, 0, 1)}));
    EXPECT_TRUE(t->IsConvex());
    EXPECT_TRUE(t->Match(*u));
}

TEST(Tri, CollinearCornersAreRefusedBeforeAnyChange) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    try {
        new Tri(m, a, NodeAt(m, 1, 1), NodeAt(m, 2, 2));
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "creating zero area face");
    }
    EXPECT_EQ(m.Edges().count(), 0);
    EXPECT_EQ(a.edgeList().count(), 0);
    // The three nodes made for the call remain held; only the triangle and its edges were never
    // made.
    EXPECT_EQ(h.held(), 3);
}

class RightTriangle : public ::testing::Test {
protected:
    RightTriangle() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) {
        tri_ = new Tri(mesh_, NodeAt(mesh_, 0, 0), NodeAt(mesh_, 2, 0), NodeAt(mesh_, 0, 2));
    }
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    Tri* tri_;
};

TEST_F(RightTriangle, CircumcentreAndInCircleTest) {
    // In a right triangle the circumcentre is the middle of the hypotenuse, here between (2, 0)
    // and (0, 2).
    Location c = tri_->ccenter();
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.y, 1.0);
    // The answers are 1 inside, 0 on and -1 outside the circle of radius sqrt(2). The band counted
    // as on it is wider than epsilon: (2.00001, 2) lies about 7e-6 outside and still gives 0,
    // while (2.01, 2.01) gives -1.
    struct Case {
        double x, y;
        int answer;
    } cases[] = {{0.5, 0.5, 1}, {3, 3, -1}, {2, 2, 0}, {2.0 + 1e-5, 2.0, 0}, {2.01, 2.01, -1}, {1, 1, 1}};
    for (const Case& k : cases) EXPECT_EQ(tri_->InCircum(Location(k.x, k.y, 0)), k.answer) << k.x << "," << k.y;
}

TEST_F(RightTriangle, ContainmentMeasure) {
    // The measure is the sum of the barycentric magnitudes less 1. For (3, 3) the weights are 1.5,
    // 1.5 and -2, giving 5 - 1 = 4; for (-1, 0) they are 1.5, -0.5 and 0, giving 1.
    struct Case {
        double x, y, measure;
    } cases[] = {{0, 0, 0}, {0.5, 0.5, 0}, {2.0 / 3, 2.0 / 3, 0}, {1, 1, 0}, {-1, 0, 1}, {3, 3, 4}};
    for (const Case& k : cases)
        EXPECT_NEAR(tri_->Contains(Location(k.x, k.y, 0)), k.measure, 1e-15) << k.x << "," << k.y;
}

TEST(Tri, TinyTrianglesAnswerTwoFromTheCircleTest) {
    // Epsilon exceeds the legs of 0.5, so the triangle is too small to judge and the answer is 2
    // for near and far points alike.
    EpsilonScope eps(1.0);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Tri* t = new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 0.5, 0), NodeAt(m, 0, 0.5));
    EXPECT_EQ(t->InCircum(Location(0.1, 0.1, 0)), 2);
    EXPECT_EQ(t->InCircum(Location(50, 50, 0)), 2);
}

TEST(Tri, ReplaceAndTransfer) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 0, 1);
    Tri* t = new Tri(m, a, b, c);
    Node& d = NodeAt(m, 2, 0);
    t->Replace(b, d);
    EXPECT_TRUE(t->Contains(d));
    EXPECT_TRUE(t->Contains(a));
    EXPECT_TRUE(t->Contains(c));
    EXPECT_EQ(m.Nodes().count(), 3);  // b went with its edges
    EXPECT_EQ(m.Edges().count(), 3);
    // With corner (2, 0) in place of (1, 0) the area is 2 * 1 / 2 = 1.
    EXPECT_DOUBLE_EQ(t->Size(), 1.0);

    Mesh& o = h.Bulk("Oxide");
    Node& there = NodeAt(o, 0, 0);
    int copies = h.copies();
    Tri* moved = static_cast<Tri*>(t->Transfer(o));
    EXPECT_EQ(m.Faces().count(), 0);
    EXPECT_EQ(m.Nodes().count(), 0);
    EXPECT_TRUE(moved->Contains(there));
    EXPECT_EQ(h.copies(), copies + 4);  // three corners and the triangle
    // A triangle cannot lose a corner and stay a face: the result is null and the triangle is
    // gone, so moved must not be used afterwards.
    EXPECT_EQ(moved->Shorten(there), nullptr);
    EXPECT_EQ(o.Faces().count(), 0);
}

TEST(Tri, CheckTriangleIsTheStepToFivePercentOfTheArea) {
    EpsilonScope eps(1e-9);
    Location p[3] = {Location(0, 0, 0), Location(1, 0, 0), Location(0, 1, 0)};
    struct Case {
        Location d2;
        double step;
    } cases[] = {
        {Location(0, -1, 0), 0.95},
        {Location(0, -2, 0), 0.475},
        {Location(0, 1, 0), kInf},
        {Location(0, 0, 0), kInf},
    };
    for (const Case& c : cases) {
        // Only the third corner moves. With d2 = (0, -1) the area is 0.5 * (1 - t), which falls to
        // a twentieth at t = 0.95; twice the speed halves the step. A corner that rests or moves
        // away sets no limit, hence infinity.
        Location d[3] = {Location(), Location(), c.d2};
        double t = CheckTriangle(p, d);
        if (std::isinf(c.step)) EXPECT_TRUE(std::isinf(t)) << t;
        else EXPECT_NEAR(t, c.step, 1e-9);
    }
    Location same[3] = {Location(1, 2, 3), Location(1, 2, 3), Location(1, 2, 3)};
    // Equal displacements shift the triangle as a whole and leave its area alone.
    EXPECT_TRUE(std::isinf(CheckTriangle(p, same)));
    // A triangle flat at the start has no step: an error, not the end of
    // the run.
    Location flat[3] = {Location(0, 0, 0), Location(1, 0, 0), Location(2, 0, 0)};
    // The motion would open the flat triangle, but the error depends on the start alone.
    Location move[3] = {Location(), Location(), Location(0, 1, 0)};
    try {
        CheckTriangle(flat, move);
        ADD_FAILURE() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(),
                     "zero area triangle in Face::Distance: corners ( 0, 0, 0 ), ( 1, 0, 0 ), ( 2, 0, 0 )");
    }
}

TEST(Tri, SingleRootFindsRootsOneByOneAndDeflates) {
    // The roots are listed in the order found. In the cubic case 1 comes first and leaves x^2 - 6x
    // + 8, which then gives 4 before 2; a double root is reported twice.
    struct Case {
        std::vector<double> coeff;  // x^0 first
        std::vector<double> roots;
    } cases[] = {
        {{6, -5, 1}, {3, 2}},
        {{1, 0, 1}, {}},
        {{-8, 14, -7, 1}, {1, 4, 2}},
        {{0, 0, 2, 1}, {0, 0, -2}},
        {{4, 2}, {-2}},
    };
    for (const Case& c : cases) {
        Polynomial p;
        p.degree = static_cast<int>(c.coeff.size()) - 1;
        for (size_t i = 0; i < c.coeff.size(); ++i) p.coeff[i] = c.coeff[i];
        std::vector<double> found;
        // Each root found lowers the degree, so the loop ends when no real root remains.
        double r;
        while (p.SingleRoot(r)) found.push_back(r);
        ASSERT_EQ(found.size(), c.roots.size());
        for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.roots[i], 1e-5);
    }
}

// This quartic is positive for every real x, so the iteration has nothing to converge to. The
// caller must get the coefficients and the degree back unchanged.
TEST(Tri, NewtonGivesUpAfterAHundredStepsAndLeavesThePolynomial) {
    Polynomial p;
    p.degree = 4;
    double c[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) p.coeff[i] = c[i];
    double r;
    EXPECT_EQ(p.SingleRoot(r), 0);
    EXPECT_EQ(p.degree, 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.coeff[i], c[i]);
}

}  // namespace
