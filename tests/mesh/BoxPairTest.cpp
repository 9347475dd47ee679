#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/BoxPair.h"
#include "mesh/GeomInfo.h"
#include "mesh/Tri.h"

namespace {

using namespace meshtest;

// The triangle of m with the three corners given, in any order.
Element* TriAt(Mesh& m, Node& a, Node& b, Node& c) {
    NodeSeq ns(3);
    for (Face* f : m.Faces()) {
        if (f == nullptr) continue;
        f->nodes(ns);
        int hits = 0;
        for (Node* k : ns) hits += k == &a || k == &b || k == &c;
        if (hits == 3) return f;
    }
    return nullptr;
}

// The corner at the right angle of a paired half, or null.
Node* RightCorner(Element& t) {
    NodeSeq ns(3);
    t.nodes(ns);
    const int k = BoxPairRightAngle(t);
    return k < 0 ? nullptr : ns[k];
}

// The whole mesh's answers at once are each face's own.
void ExpectAllFacesAgree(Mesh& m) {
    const std::vector<signed char> all = BoxPairRightAngles(m);
    for (Face* f : m.Faces()) {
        ASSERT_LT(static_cast<std::size_t>(f->ListIndex()), all.size());
        EXPECT_EQ(all[static_cast<std::size_t>(f->ListIndex())], BoxPairRightAngle(*f));
    }
}

// Two rectangles side by side, each cut in two: every half takes the
// rectangle's box dual (a half of its area at the right angle, a quarter
// at the others). Once one half of the second rectangle is gone its other
// half keeps the shape values' thirds, though it still meets the first
// rectangle along a side; a right triangle that is no half of an
// axis-aligned rectangle never pairs. The answers for the whole mesh at
// once are those of each face.
TEST(BoxPair, OnlyBothHalvesOfARectangleTakeItsBoxDual) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Rect(m, 0, 0.6, 2, 0, 0.07, 1);
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 0.3, 0);
    Node& c = NodeAt(m, 0.3, 0.07);
    Node& d = NodeAt(m, 0, 0.07);
    Node& e = NodeAt(m, 0.6, 0);
    Node& f = NodeAt(m, 0.6, 0.07);
    Element* first[2] = {TriAt(m, a, b, c), TriAt(m, a, c, d)};
    Element* second[2] = {TriAt(m, b, e, f), TriAt(m, b, f, c)};
    for (Element* t : {first[0], first[1], second[0], second[1]}) ASSERT_NE(t, nullptr);
    EXPECT_EQ(RightCorner(*first[0]), &b);
    EXPECT_EQ(RightCorner(*first[1]), &d);
    EXPECT_EQ(RightCorner(*second[0]), &e);
    EXPECT_EQ(RightCorner(*second[1]), &c);
    double s[3] = {-1, -1, -1};
    ASSERT_TRUE(CellNodeShares(*first[1], *first[1]->GeomData(), s));
    NodeSeq ns(3);
    first[1]->nodes(ns);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(s[k], ns[k] == &d ? 0.5 : 0.25);
    ExpectAllFacesAgree(m);

    m.FaceDelete(*static_cast<Face*>(second[1]));
    EXPECT_EQ(BoxPairRightAngle(*second[0]), -1);
    EXPECT_FALSE(CellNodeShares(*second[0], *second[0]->GeomData(), s));
    EXPECT_EQ(RightCorner(*first[0]), &b);
    ExpectAllFacesAgree(m);

    // A right angle off the axes: the halves of a turned square.
    Node& p = NodeAt(m, 2, 0);
    Node& q = NodeAt(m, 3, 1);
    Node& r = NodeAt(m, 2, 2);
    Node& o = NodeAt(m, 1, 1);
    Tri* turned = new Tri(m, p, q, r);
    new Tri(m, p, r, o);
    EXPECT_EQ(BoxPairRightAngle(*turned), -1);
    EXPECT_EQ(BoxPairRightAngle(a), -1);  // not a cell
    ExpectAllFacesAgree(m);
}

}  // namespace
