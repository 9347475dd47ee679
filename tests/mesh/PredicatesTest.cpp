#include <gtest/gtest.h>

#include "MeshTestSupport.h"
#include "mesh/Predicates.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::NodeAt;
using meshtest::TestHost;

TEST(Barycentric, CornerAndCentroid) {
    EpsilonScope eps(1e-4);
    Location c[4] = {{0.3, 0.1, 0.2}, {2, 0, 0}, {0, 1.5, 0.1}, {0.2, 0.4, 1.7}};
    double C = std::fabs((c[0] - c[3]).Dot((c[1] - c[3]).Cross(c[2] - c[3])));
    // Both orientations of the corners.
    for (bool swap : {false, true}) {
        Location a = c[0], b = swap ? c[2] : c[1], d = swap ? c[1] : c[2];
        Barycentric corner(a, b, d, c[3], a);
        ASSERT_EQ(corner.flat, 0);
        EXPECT_NEAR(corner.cornerWeight[0], C, 1e-12 * C);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(corner.cornerWeight[i], 0.0);
        Barycentric centroid(a, b, d, c[3], (c[0] + c[1] + c[2] + c[3]) * 0.25);
        for (double w : centroid.cornerWeight) EXPECT_NEAR(w, C / 4, 1e-12 * C);
    }
    Barycentric flat({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.5, 0.5});
    EXPECT_EQ(flat.flat, 1);
}

// Two tetrahedra A B C D and A B C E on the face A, B, C, with E placed by
// its weights in A B C D (w_D = -1): each placement gives its type.
class FaceTypeCase : public ::testing::Test {
protected:
    FaceTypeCase() : host_(3), m_(host_.Bulk("Silicon")) {}

    Location A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{0.2, 0.2, 1};
    Location Place(double wa, double wb, double wc) const { return A * wa + B * wb + C * wc - D; }

    Node& N(const Location& p) { return NodeAt(m_, p.x, p.y, p.z); }
    Face* Shared() { return FindFace(N(A), N(B), N(C)); }
    void Pair(const Location& e) {
        new Tet(m_, N(A), N(B), N(C), N(D));
        new Tet(m_, N(A), N(B), N(C), N(e));
    }

    EpsilonScope eps_{1e-4};
    TestHost host_;
    Mesh& m_;
};

TEST_F(FaceTypeCase, TypesOfATetrahedronPair) {
    struct Row {
        double wa, wb, wc;
        int type;
    };
    // Inside the face; one negative (border face P Q D); two negative; one
    // zero (both side faces on the border); one zero and one negative; two
    // zeros.
    const Row rows[] = {{0.6, 0.7, 0.7, 0}, {-0.4, 1.2, 1.2, 4}, {-0.4, 3.2, -0.8, 7},
                        {1.0, 1.0, 0.0, 4}, {-0.5, 2.5, 0.0, 8}, {2.0, 0.0, 0.0, 9}};
    for (const Row& r : rows) {
        m_.clear();
        Location e = Place(r.wa, r.wb, r.wc);
        Pair(e);
        Face* f = Shared();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->VolLength(), 2);
        FaceType t(*f);
        EXPECT_EQ(t.type, r.type) << r.wa << " " << r.wb << " " << r.wc;
        EXPECT_EQ(t.E, &N(e));
        EXPECT_EQ(t.D, &N(D));
        EXPECT_EQ(t.edge, t.P->EdgeMatch(*t.Q));
        // The negative, zero, positive and non-zero corner of the case.
        if (r.type == 4 && r.wc != 0.0) {
            EXPECT_EQ(t.R, &N(A));
        }
        if (r.type == 8) {
            EXPECT_EQ(t.R, &N(C));
        }
        if (r.type == 7) {
            EXPECT_EQ(t.P, &N(B));
        }
        if (r.type == 9) {
            EXPECT_EQ(t.P, &N(A));
        }
    }
}

// A third tetrahedron across the face P Q D: on E (the 3-2 configuration)
// it gives type 1, on another node type 5 with that node as X.
TEST_F(FaceTypeCase, ThirdTetrahedronAcrossTheSideFace) {
    Location e = Place(-0.4, 1.2, 1.2);
    Location x{1.5, 1.5, 1.0};
    for (bool onE : {true, false}) {
        m_.clear();
        Pair(e);
        new Tet(m_, N(C), N(B), N(D), onE ? N(e) : N(x));
        FaceType t(*Shared());
        EXPECT_EQ(t.type, onE ? 1 : 5);
        EXPECT_EQ(t.R, &N(A));
        EXPECT_EQ(t.X, onE ? nullptr : &N(x));
    }
}

TEST_F(FaceTypeCase, FaceNodesOfABorderFaceIsZero) {
    Pair(Place(0.6, 0.7, 0.7));
    m_.BuildBoundary();
    Face* border = FindFace(N(A), N(B), N(D));
    ASSERT_NE(border, nullptr);
    Node* out[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(FaceNodes(*border, out), 0);
    EXPECT_EQ(out[0], nullptr);
    Node* in[5];
    EXPECT_EQ(FaceNodes(*Shared(), in), 1);
    EXPECT_EQ(in[3], &N(D));
    EXPECT_EQ(FindFace(N(A), N(D), N(B)), border);
    EXPECT_EQ(FindFace(N(B), N(C), N(D)), FindFace(N(D), N(C), N(B)));
}

}  // namespace
