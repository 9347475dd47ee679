#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fields/Region.h"
#include "mesh/Location.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/Dvpram.h"
#include "structure/MixedMesh.h"

namespace {

const double um = 1e-4;

class MixedMeshTest : public ::testing::Test {
protected:
    MixedMeshTest() : oldEpsilon_(Location::epsilon) {
        Location::epsilon = 1e-12;
        mm_.dimension = 2;
        si_ = MakeMaterial("Silicon");
    }
    ~MixedMeshTest() override { Location::epsilon = oldEpsilon_; }

    // A tagged vertex at (x, y) um with spacings (sx, sy) um.
    int V(const std::string& tag, double x, double y, double sx, double sy) {
        mm_.AddVertex(tag, Location(x * um, y * um, 0), Location(sx * um, sy * um, 0));
        return static_cast<int>(mm_.vertices.size()) - 1;
    }
    Location At(const BlockMeshLayout& l, const BlockMeshLayout::Block& b, int i, int j) {
        return l.points[b.grid[static_cast<size_t>(i) * b.cols + j]];
    }
    // Input sizes, to show that a refused block added nothing.
    std::vector<size_t> Sizes() { return {mm_.vertices.size(), mm_.segments.size(), mm_.facets.size()}; }

    MixedMesh mm_;
    Material* si_;

private:
    double oldEpsilon_;
};

double Area(const Location& a, const Location& b, const Location& c) {
    return 0.5 * std::fabs((b - a).Cross(c - a).z);
}

// Every triangle has area, the areas add up to the box, and every edge is
// shared by two triangles except those on the box's border, which belong to
// one.
void ExpectConformingTiling(const BlockMeshLayout& l, double x0, double y0, double x1, double y1) {
    double sum = 0.0;
    std::map<std::pair<int, int>, int> edges;
    for (const BlockMeshLayout::Block& b : l.blocks)
        for (const auto& t : b.triangles) {
            double a = Area(l.points[t[0]], l.points[t[1]], l.points[t[2]]);
            EXPECT_GT(a, 0.0);
            sum += a;
            for (int k = 0; k < 3; ++k) ++edges[std::minmax(t[k], t[(k + 1) % 3])];
        }
    EXPECT_NEAR(sum, (x1 - x0) * (y1 - y0), 1e-12 * (x1 - x0) * (y1 - y0));
    auto onBorder = [&](const Location& p) {
        return std::fabs(p.x - x0) < 1e-15 || std::fabs(p.x - x1) < 1e-15 || std::fabs(p.y - y0) < 1e-15 ||
               std::fabs(p.y - y1) < 1e-15;
    };
    for (const auto& [e, uses] : edges) {
        const Location& p = l.points[e.first];
        const Location& q = l.points[e.second];
        bool border = onBorder(p) && onBorder(q) && (std::fabs(p.x - q.x) < 1e-15 || std::fabs(p.y - q.y) < 1e-15);
        EXPECT_EQ(uses, border ? 1 : 2) << p << " - " << q;
    }
}

TEST_F(MixedMeshTest, OneSquareBlock) {
    int lo = V("lo", 0, 0, 0.5, 0.5);
    int hi = V("hi", 1, 1, 0.5, 0.5);
    mm_.FacetAdd(si_, lo, hi, std::string("sq"));
    // Two untagged corners with the spacings of the corners they mix.
    ASSERT_EQ(mm_.vertices.size(), 4u);
    EXPECT_FALSE(mm_.vertices[2].tag.has_value());
    EXPECT_EQ(mm_.vertices[2].location, Location(0, 1 * um, 0));
    EXPECT_EQ(mm_.vertices[3].location, Location(1 * um, 0, 0));
    ASSERT_EQ(mm_.segments.size(), 4u);
    for (const Segment& s : mm_.segments) EXPECT_EQ(s.PosCount(), 3);

    BlockMeshLayout l = mm_.Layout(2);
    EXPECT_EQ(l.points.size(), 9u);
    EXPECT_EQ(l.segmentSizes, (std::vector<int>{3, 3, 3, 3}));
    ASSERT_EQ(l.blocks.size(), 1u);
    const BlockMeshLayout::Block& b = l.blocks[0];
    EXPECT_EQ(b.material, si_);
    EXPECT_EQ(b.tag, std::optional<std::string>("sq"));
    ASSERT_EQ(b.rows, 3);
    ASSERT_EQ(b.cols, 3);
    // Row i runs along x at y = 0.5 i, column j along y at x = 0.5 j.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(At(l, b, i, j), Location(0.5 * j * um, 0.5 * i * um, 0)) << i << j;
    std::set<int> used(b.grid.begin(), b.grid.end());
    EXPECT_EQ(used.size(), 9u);
    EXPECT_EQ(b.triangles.size(), 8u);
    ExpectConformingTiling(l, 0, 0, 1 * um, 1 * um);
}

TEST_F(MixedMeshTest, DiagonalFollowsTheSignOfTheMeanY) {
    // One cell per block (spacings beyond the sides); corners p0 .. p3 are (x1, y1), (x1, y2), (x2, y2), (x2, y1).
    int a = V("a", 0, 0, 5, 5);
    int b = V("b", 1, 1, 5, 5);
    int c = V("c", 0, -1, 5, 5);
    int d = V("d", 1, 0, 5, 5);
    int e = V("e", 3, -1, 5, 5);
    int f = V("f", 4, 1, 5, 5);
    mm_.FacetAdd(si_, a, b, std::nullopt);  // above y = 0
    mm_.FacetAdd(si_, c, d, std::nullopt);  // below
    mm_.FacetAdd(si_, e, f, std::nullopt);  // mean y exactly 0
    BlockMeshLayout l = mm_.Layout(2);
    ASSERT_EQ(l.blocks.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const BlockMeshLayout::Block& blk = l.blocks[k];
        ASSERT_EQ(blk.rows * blk.cols, 4);
        int p0 = blk.grid[0], p1 = blk.grid[2], p2 = blk.grid[3], p3 = blk.grid[1];
        using Tri = std::array<int, 3>;
        std::vector<Tri> want = k == 0 ? std::vector<Tri>{{p0, p1, p2}, {p2, p3, p0}}
                                       : std::vector<Tri>{{p1, p2, p3}, {p3, p0, p1}};
        EXPECT_EQ(blk.triangles, want) << k;
    }
}

TEST_F(MixedMeshTest, GradedSidesFollowDvpram) {
    int lo = V("lo", 0, 0, 0.1, 0.1);
    int hi = V("hi", 1, 1, 0.4, 0.4);
    mm_.FacetAdd(si_, lo, hi, std::nullopt);
    int n = 0;
    double ratio = 1, first = 1;
    dvpram(0.1 * um, 0.4 * um, 1 * um, n, ratio, first);
    ASSERT_GT(n, 0);
    BlockMeshLayout l = mm_.Layout(2);
    const BlockMeshLayout::Block& b = l.blocks[0];
    ASSERT_EQ(b.rows, n + 2);
    ASSERT_EQ(b.cols, n + 2);
    // Column 0 grows from cor1 up, row 0 from cor1 along x; the opposite sides, graded from the other
    // corner, shrink the same way; every inner point is on the lines of its row and column.
    double y = 0, part = first;
    for (int i = 0; i < b.rows; ++i) {
        EXPECT_NEAR(At(l, b, i, 0).y, y * um, 1e-15) << i;
        EXPECT_NEAR(At(l, b, 0, i).x, y * um, 1e-15) << i;
        EXPECT_NEAR(At(l, b, i, b.cols - 1).y, At(l, b, i, 0).y, 1e-15) << i;
        EXPECT_NEAR(At(l, b, b.rows - 1, i).x, At(l, b, 0, i).x, 1e-15) << i;
        if (i > 0 && i < b.rows - 1) {
            for (int j = 1; j < b.cols - 1; ++j) {
                EXPECT_EQ(At(l, b, i, j).y, At(l, b, i, 0).y);
                EXPECT_EQ(At(l, b, i, j).x, At(l, b, 0, j).x);
            }
        }
        y = i + 1 == b.rows - 1 ? 1.0 : y + part;
        part *= ratio;
    }
    ExpectConformingTiling(l, 0, 0, 1 * um, 1 * um);
}

TEST_F(MixedMeshTest, BlocksSharingASideShareItsPoints) {
    // The shared side (1, 0)-(1, 1) was stored from (1, 1) down by the first block, so the second block
    // reads it reversed.
    int lo = V("lo", 0, 0, 0.25, 0.25);
    int hi = V("hi", 1, 1, 0.25, 0.25);
    mm_.FacetAdd(si_, lo, hi, std::nullopt);
    // A tagged vertex where the first block already put a corner.
    int m = V("m", 1, 0, 0.25, 0.25);
    int far = V("far", 2, 1, 0.25, 0.25);
    mm_.FacetAdd(si_, m, far, std::nullopt);
    EXPECT_EQ(mm_.segments.size(), 7u);
    EXPECT_EQ(mm_.facets[1].flag[0], 0);
    EXPECT_EQ(mm_.facets[0].flag[0], 1);

    BlockMeshLayout l = mm_.Layout(2);
    ASSERT_EQ(l.blocks.size(), 2u);
    const BlockMeshLayout::Block& left = l.blocks[0];
    const BlockMeshLayout::Block& right = l.blocks[1];
    ASSERT_EQ(left.rows, right.rows);
    for (int i = 0; i < left.rows; ++i)
        EXPECT_EQ(left.grid[static_cast<size_t>(i) * left.cols + left.cols - 1],
                  right.grid[static_cast<size_t>(i) * right.cols])
            << i;
    // 5 x 5 points per block, 5 of them shared.
    EXPECT_EQ(l.points.size(), 45u);
    ExpectConformingTiling(l, 0, 0, 2 * um, 1 * um);
}

TEST_F(MixedMeshTest, RefusedBlocksAddNothing) {
    int lo = V("lo", 0, 0, 0.5, 0.5);
    int hi = V("hi", 1, 1, 0.5, 0.5);
    int sameX = V("sx", 0, 2, 0.5, 0.5);
    int sameY = V("sy", 3, 1, 0.5, 0.5);
    // A vertex where the block's corner (0, 1) goes, with a finer y spacing: the side from lo gets
    // more points than the opposite one.
    V("odd", 0, 1, 0.5, 0.1);
    std::vector<size_t> before = Sizes();

    struct Case {
        int a, b, dimension;
        const char* message;
    } cases[] = {
        {lo, hi, -1, "adding a block in something other than two dimensions (the block mesh dimension is -1): "
                     "give \"mesh dimension=2\" first"},
        {lo, hi, 3, nullptr},
        {lo, sameX, 2, "the block corners (0, 0) and (0, 2) share an x or a y: the block has no area"},
        {hi, sameY, 2, nullptr},
        {lo, lo, 2, nullptr},
        {lo, hi, 2, "the block from (0, 0) to (1, 1) has opposite sides of different point "
                    "counts (5 and 3 along y, 3 and 3 along x): its corners or shared sides carry spacings that "
                    "do not agree"},
    };
    for (const Case& c : cases) {
        mm_.dimension = c.dimension;
        try {
            mm_.FacetAdd(si_, c.a, c.b, std::nullopt);
            ADD_FAILURE() << "accepted " << c.a << " " << c.b;
        } catch (const TervanError& e) {
            if (c.message != nullptr) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_EQ(Sizes(), before);
    }
}

TEST_F(MixedMeshTest, LayoutNeedsTwoDimensionsForBlocks) {
    EXPECT_NO_THROW(mm_.Layout(-1));
    EXPECT_NO_THROW(mm_.Layout(3));
    int lo = V("lo", 0, 0, 1, 1);
    int hi = V("hi", 1, 1, 1, 1);
    mm_.FacetAdd(si_, lo, hi, std::nullopt);
    for (int d : {-1, 1, 3}) EXPECT_THROW(mm_.Layout(d), TervanError) << d;
    EXPECT_EQ(mm_.Layout(2).blocks.size(), 1u);
}

TEST_F(MixedMeshTest, Listings) {
    int lo = V("lo", 0, 0, 0.5, 0.5);
    int hi = V("hi", 1, 1, 0.5, 0.5);
    mm_.FacetAdd(si_, lo, hi, std::string("sq"));
    out::Capture cap;
    mm_.VertexDump();
    mm_.SegmentDump();
    mm_.FacetDump();
    const char* const s = "Spa ( 5e-05, 5e-05, 0 )";
    std::string want = std::string("Number of Vertices 4\n") + "lo Pos ( 0, 0, 0 ) " + s + "\n" +
                       "hi Pos ( 0.0001, 0.0001, 0 ) " + s + "\n" + "Pos ( 0, 0.0001, 0 ) " + s + "\n" +
                       "Pos ( 0.0001, 0, 0 ) " + s + "\n" + "Number of Segments 4\n" + "Line Segment\n" +
                       "Beg Pos ( 0, 0, 0 ) " + s + "\n" + "Fin Pos ( 0, 0.0001, 0 ) " + s + "\n" +
                       "( 0, 5e-05, 0 ) \n";
    EXPECT_EQ(cap.out.substr(0, want.size()), want);
    std::string facets = std::string("Number of Facets 1\nsq\n") +
                         "( 0, 0, 0 )\n( 0, 0.0001, 0 )\n( 0.0001, 0.0001, 0 )\n( 0.0001, 0, 0 )\n" +
                         "Side 0 3\nSide 1 3\nSide 2 3\nSide 3 3\n";
    ASSERT_GE(cap.out.size(), facets.size());
    EXPECT_EQ(cap.out.substr(cap.out.size() - facets.size()), facets);
    EXPECT_EQ(mm_.facets[0].mismatch, 0);
}

TEST_F(MixedMeshTest, BeginEmptiesTheInput) {
    int lo = V("lo", 0, 0, 1, 1);
    int hi = V("hi", 1, 1, 1, 1);
    mm_.FacetAdd(si_, lo, hi, std::nullopt);
    mm_.begin();
    EXPECT_EQ(Sizes(), (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(mm_.dimension, -1);
    EXPECT_EQ(mm_.FindVertex("lo"), -1);
}

}  // namespace
