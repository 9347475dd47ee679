/*
 * Checks the face with five nodes, one of them in the middle of a straight side, so that its shape
 * is a quadrilateral. The fixture sets the tolerance, makes a 2D mesh and builds faces from bare
 * x, y pairs; the tests then compare positions around the loop with expected lists. They cover the
 * loop order the constructor settles on, the refusal of unsuitable points, the removal of the
 * middle node and the containment measure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using namespace meshtest;

std::vector<Location> LoopPoints(const Pent& f) {
    std::vector<Location> out;
    for (int i = 0; i < 5; ++i) out.push_back(*f.LoopNode(i)->point());
    return out;
}

std::vector<Location> CornerPoints(const Face& f) {
    std::vector<Location> out;
    // Takes the end of each loop entry, so the list starts one node later than that of LoopPoints.
    for (int i = 0; i < f.LoopCount(); ++i) out.push_back(*f.LoopData()[i].End()->point());
    return out;
}

bool Same(const std::vector<Location>& a, const std::vector<Location>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

class FivePoints : public ::testing::Test {
protected:
    FivePoints() : eps_(1e-9), host_(2), mesh_(host_.Bulk("Silicon")) {}
    Pent* Make(const std::vector<std::pair<double, double>>& p) {
        Node* n[5];
        for (int i = 0; i < 5; ++i) n[i] = &NodeAt(mesh_, p[i].first, p[i].second);
        return new Pent(mesh_, *n[0], *n[1], *n[2], *n[3], *n[4]);
    }
    // Declared first so that the tolerance is set before the host and mesh are made.
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
};

TEST_F(FivePoints, LoopStartsAtTheSplitSideAndRunsCounterClockwise) {
    const std::vector<Location> loop = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<std::vector<std::pair<double, double>>> given = {
        {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}},  // as it stands
        {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 0}},  // clockwise
        {{2, 2}, {0, 2}, {0, 0}, {1, 0}, {2, 0}},  // another start
    };
    for (const auto& g : given) {
        Pent* f = Make(g);
        EXPECT_TRUE(Same(LoopPoints(*f), loop));
        EXPECT_TRUE(Same(CornerPoints(*f), {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
        EXPECT_DOUBLE_EQ(f->Size(), 4.0);
        EXPECT_EQ(f->NodeLen(), 5);
        EXPECT_TRUE(f->IsPent());
        EXPECT_EQ(f->GeomData(), nullptr);
        EXPECT_EQ(f->GeomData(), nullptr);
        // Without this the next order would build a second face on the same five points.
        mesh_.FaceDelete(*f);
    }
}

TEST_F(FivePoints, NoCollinearTripleIsRefusedBeforeAnyChange) {
    try {
        Make({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}});
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "no colinear edge");
    }
    // Make places the five nodes before the constructor runs, so only edges and faces can show a
    // face left half built.
    EXPECT_EQ(mesh_.Edges().count(), 0);
    EXPECT_EQ(mesh_.Faces().count(), 0);
}

TEST_F(FivePoints, ShortenAtTheMiddleNodeLeavesTheQuadrilateral) {
    Pent* f = Make({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    Face* q = f->Shorten(NodeAt(mesh_, 1, 0));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->IsQuad());
    // The quadrilateral (2,0), (2,2), (0,2), (0,0), counter-clockwise.
    EXPECT_TRUE(Same(CornerPoints(*q), {{2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(mesh_.Faces().count(), 1);
    EXPECT_EQ(mesh_.Nodes().count(), 4);
    // The two halves of the split side give way to one edge: 5 - 2 + 1 = 4.
    EXPECT_EQ(mesh_.Edges().count(), 4);
}

TEST_F(FivePoints, ContainsMeasuresTheUnderlyingQuadrilateral) {
    Pent* f = Make({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_NEAR(f->Contains(Location(1, 1, 0)), 0.0, 1e-9);
    EXPECT_NEAR(f->Contains(Location(1, 0, 0)), 0.0, 1e-9);
    // r = 2 on the reference square of the 2 x 2 square.
    EXPECT_NEAR(f->Contains(Location(3, 1, 0)), 0.5, 1e-9);
    EXPECT_THROW(f->Interpolate(Location(1, 1, 0), {1, 2, 3, 4, 5}), TervanError);
}

}  // namespace
