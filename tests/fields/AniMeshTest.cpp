/*
 * Tests the tensor-product grid mesh, which is made from one ascending list of grid lines per
 * axis. Make sets the dimension and creates an empty mesh on oxide; a successful Generate then
 * lays nodes and elements on it and may not be repeated on the filled mesh. Node numbers,
 * neighbour queries and Find all work from the grid indices, so the tests check them against
 * positions found independently. The rest covers the length tolerance, sharing points with a
 * neighbouring mesh, refused input, and the lifetime of the mesh's own bool field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FieldsTestSupport.h"
#include "fields/AniMesh.h"
#include "mesh/Brick.h"
#include "mesh/Quad.h"
#include "shell/Error.h"

namespace {

using fieldstest::NodeAt;
using fieldstest::PointOf;
using fieldstest::SlotCheck;

// The grid indices of a node of the mesh, found by position.
struct Ijk {
    int i, j, k;
    bool operator==(const Ijk& o) const { return i == o.i && j == o.j && k == o.k; }
};

// Looks each coordinate up in the line lists by exact equality, without using the node's number,
// so it can check the numbering. A coordinate that is on no line gives -1.
Ijk IndexOf(const AniMesh& m, const Node& n) {
    const Location& p = *n.point();
    auto at = [](const std::vector<double>& v, double x) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == x) return static_cast<int>(i);
        return -1;
    };
    return {at(m.Lines(0), p.x), at(m.Lines(1), p.y), at(m.Lines(2), p.z)};
}

class AniMeshTest : public ::testing::Test {
protected:
    AniMeshTest() : f_("grid") {}
    // The dimension is set before the mesh is made. The cast is unchecked and relies on
    // MakeBulkAni returning an AniMesh.
    AniMesh& Make(int dim) {
        f_.SetDimension(dim);
        return static_cast<AniMesh&>(f_.MakeBulkAni(*MakeMaterial("Oxide")));
    }
    FieldServer f_;
};

TEST_F(AniMeshTest, ThreeByTwoGridNumbersAndNeighbours) {
    SlotCheck slots(f_);
    AniMesh& m = Make(2);
    EXPECT_EQ(m.kind(), Mesh::kAni);
    EXPECT_TRUE(f_.bulkMeshes().Contains(&m));
    EXPECT_EQ(m.quad, 1);
    // Three x lines and two y lines give 3 * 2 = 6 nodes and 2 * 1 = 2 cells. An unused axis still
    // needs its single line.
    m.Generate({0.0, 1e-4, 3e-4}, {0.0, 2e-4}, {0.0});
    EXPECT_EQ(m.Nodes().count(), 6);
    EXPECT_EQ(m.Faces().count(), 2);
    for (Face* q : m.Faces()) {
        EXPECT_EQ(q->LoopCount(), 4);
        // The cells are 1e-4 and 2e-4 wide and both 2e-4 high, so the areas are 2e-8 and 4e-8; the
        // x position tells which cell this is.
        EXPECT_NEAR(q->Size(), (q->position().x < 1e-4 ? 1e-4 : 2e-4) * 2e-4, 1e-20);
    }
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            Node* n = m.At(i, j, 0);
            ASSERT_NE(n, nullptr);
            // x runs fastest: the node at i = 2, j = 1 has number 2 + 3 * 1 = 5.
            EXPECT_EQ(n->nodalIndex(), i + 3 * j);
            EXPECT_TRUE((IndexOf(m, *n) == Ijk{i, j, 0}));
            // Every neighbour query against the positions.
            EXPECT_EQ(m.XPrev(*n), m.At(i - 1, j, 0));
            EXPECT_EQ(m.XNext(*n), m.At(i + 1, j, 0));
            EXPECT_EQ(m.YPrev(*n), m.At(i, j - 1, 0));
            EXPECT_EQ(m.YNext(*n), m.At(i, j + 1, 0));
            // With a single z line there is no neighbour in either z direction.
            EXPECT_EQ(m.ZPrev(*n), nullptr);
            EXPECT_EQ(m.ZNext(*n), nullptr);
        }
    // The node after (2, 0) by number is (0, 1), in the next row. The query must stop at the end
    // of the row and not run on to it.
    EXPECT_EQ(m.XNext(*m.At(2, 0, 0)), nullptr);
    EXPECT_EQ(m.YPrev(*m.At(1, 1, 0)), m.At(1, 0, 0));
    // The structure's numbering pass leaves the grid numbering.
    f_.Compute(1);
    // The inverse of the numbering: node 4 is i = 4 % 3 = 1, j = 4 / 3 = 1.
    for (int n = 0; n < 6; ++n) EXPECT_EQ(m.At(n % 3, n / 3, 0)->nodalIndex(), n);
    // The tensor-product mesh stays whole.
    EXPECT_EQ(m.Split(), &m);
    EXPECT_EQ(m.Faces().count(), 2);
}

TEST_F(AniMeshTest, BricksAndIndexArithmeticIn3D) {
    AniMesh& m = Make(3);
    // Gives 3 * 2 * 3 = 18 nodes and 2 * 1 * 2 = 4 bricks, filling a box of 2 * 1 * 1.
    m.Generate({0.0, 1.0, 2.0}, {0.0, 1.0}, {0.0, 0.5, 1.0});
    EXPECT_EQ(m.Nodes().count(), 18);
    ASSERT_EQ(m.Volumes().count(), 4);
    double total = 0.0;
    for (Volume* v : m.Volumes()) total += v->Size();
    EXPECT_NEAR(total, 2.0, 1e-14);
    for (Node* n : m.Nodes()) {
        Ijk p = IndexOf(m, *n);
        // Goes from node to position to indices and back, which must end at the same node.
        EXPECT_EQ(n, m.At(p.i, p.j, p.k));
        EXPECT_EQ(m.ZNext(*n), m.At(p.i, p.j, p.k + 1));
        EXPECT_EQ(m.ZPrev(*n), m.At(p.i, p.j, p.k - 1));
        EXPECT_EQ(m.XNext(*n), m.At(p.i + 1, p.j, p.k));
    }
    Location lo, hi;
    m.BoundingBox(lo, hi);
    EXPECT_EQ(lo.z, 0.0);
    EXPECT_EQ(hi.x, 2.0);
    // The smallest gap over all the axes, here the z spacing.
    EXPECT_EQ(m.MinGridSpace(), 0.5);
    EXPECT_EQ(m.Find(Location(1.5, 0.2, 0.7)), m.At(1, 0, 1));
}

// Find bisects each axis with the length tolerance at the ends;
// InBounds has none.
TEST_F(AniMeshTest, FindAndInBoundsAtTheEdges) {
    AniMesh& m = Make(2);
    const double e = Location::epsilon;
    ASSERT_GT(e, 0.0);
    m.Generate({0.0, 1e-4, 2e-4, 4e-4, 5e-4}, {0.0, 1e-4}, {0.0});
    struct Case {
        double v;
        int index;
    };
    // The index is that of the cell's lower line, so 3e-4 gives 2 and the last line gives 3, the
    // last cell, not 4. Half a tolerance outside either end is still accepted and two are not. The
    // tolerance does not apply at inner lines: a value just below 1e-4 stays in cell 0.
    const Case cases[] = {
        {0.0, 0},         {-e / 2, 0},     {-2 * e, -1},     {1e-4, 1},       {2e-4, 2},
        {3e-4, 2},        {4e-4, 3},       {4.5e-4, 3},      {5e-4, 3},       {5e-4 + e / 2, 3},
        {5e-4 + 2 * e, -1}, {1.5e-4, 1},   {1e-4 - e / 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(m.Find(c.v, 0), c.index) << c.v;
    // The same value is far outside the y axis, which ends at 1e-4.
    EXPECT_EQ(m.Find(5e-4 + e / 2, 1), -1);
    EXPECT_TRUE(m.InBounds(Location(5e-4, 1e-4, 0)));
    // InBounds refuses this point although Find, on the next line, accepts it and returns the last
    // cell's node.
    EXPECT_FALSE(m.InBounds(Location(5e-4 + e / 2, 0, 0)));
    EXPECT_EQ(m.Find(Location(5e-4 + e / 2, 0, 0)), m.At(3, 0, 0));
    EXPECT_EQ(m.Find(Location(1.5e-4, 0.5e-4, 0)), m.At(1, 0, 0));
    EXPECT_EQ(m.Find(Location(1.5e-4, 2e-4, 0)), nullptr);
    EXPECT_EQ(m.Find(Location(1.5e-4, 0.5e-4, 1e-4)), nullptr);
    // The line differences carry rounding, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(m.MinGridSpace(), 1e-4);
}

TEST_F(AniMeshTest, OneLinePerAxis) {
    AniMesh& m = Make(1);
    m.Generate({2e-4}, {0.0}, {0.0});
    EXPECT_EQ(m.Nodes().count(), 1);
    EXPECT_EQ(m.Edges().count(), 0);
    // With one line there is no gap to measure, and the minimum over none is infinity.
    EXPECT_EQ(m.MinGridSpace(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(m.Find(2e-4 + Location::epsilon / 2, 0), 0);
    EXPECT_EQ(m.Find(Location(2e-4, 0, 0)), m.At(0, 0, 0));
    EXPECT_EQ(m.XNext(*m.At(0, 0, 0)), nullptr);
}

// The grid goes on the points that stand at its places, so that it meets
// its neighbours; it makes new points only where there are none.
TEST_F(AniMeshTest, GenerateUsesTheStandingPoints) {
    SlotCheck slots(f_);
    f_.SetDimension(2);
    Mesh& si = f_.MakeBulk(*MakeMaterial("Silicon"));
    fieldstest::Rect(si, 1e-4, 2e-4, 1, 0.0, 2e-4, 2);
    // The points that exist already are counted first, so that only those added by Generate are
    // checked.
    int before = f_.coordinates().count();
    AniMesh& m = Make(2);
    // The grid line at the silicon's top is given a hair off its place.
    m.Generate({0.0, 0.5e-4, 1e-4 + Location::epsilon / 4}, {0.0, 1e-4, 2e-4}, {0.0});
    // The grid has 3 * 3 = 9 nodes, but the three on the silicon's edge use its points, so 6 are
    // new.
    EXPECT_EQ(f_.coordinates().count(), before + 6);
    for (int j = 0; j < 3; ++j) {
        // One Coordinate now carries a node of each mesh. It keeps its own x of exactly 1e-4 and
        // not the slightly shifted line value, so the meshes meet without a gap.
        Coordinate* c = m.At(2, j, 0)->point();
        EXPECT_NE(c->NodeofRegion(si), nullptr) << j;
        EXPECT_EQ(c->x(), 1e-4);
    }
    EXPECT_EQ(si.MeshAttached(), 1);
    f_.MakeInterfaces();
    ASSERT_EQ(f_.interfaceMeshes().count(), 1);
    // The three shared points are joined by two interface edges.
    EXPECT_EQ(f_.interfaceMeshes()[0]->Edges().count(), 2);
}

TEST_F(AniMeshTest, RefusedGridsMakeNothing) {
    AniMesh& m = Make(2);
    struct Case {
        std::vector<double> x, y, z;
        const char* message;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{}, {0.0}, {0.0}, "tensor-product grid: the x axis has no grid line"},
        {{0.0, 1.0}, {1.0, 0.0}, {0.0},
         "tensor-product grid: the y grid lines must ascend by at least the length tolerance, but line 1 at 0 cm "
         "follows 1 cm"},
        {{0.0, nan}, {0.0}, {0.0}, "tensor-product grid: a x grid line is not a finite number"},
        {{0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}, "tensor-product grid: a grid of more dimensions than its mesh (2)"},
    };
    // All cases use the same mesh, so each refusal must come before any node or point is made; a
    // leftover would show in the counts.
    for (const Case& c : cases) {
        try {
            m.Generate(c.x, c.y, c.z);
            ADD_FAILURE() << c.message;
        } catch (const TervanError& err) {
            EXPECT_EQ(std::string(err.what()), c.message);
        }
        EXPECT_EQ(m.Nodes().count(), 0);
        EXPECT_EQ(f_.coordinates().count(), 0);
    }
    // A mesh that refused its input can still be generated. A second call on the filled mesh
    // throws and leaves the four nodes in place.
    m.Generate({0.0, 1.0}, {0.0, 1.0}, {0.0});
    EXPECT_THROW(m.Generate({0.0, 1.0}, {0.0, 1.0}, {0.0}), TervanError);
    EXPECT_EQ(m.Nodes().count(), 4);
}

TEST_F(AniMeshTest, BoolFieldParallelEdgesAndClear) {
    SlotCheck slots(f_);
    AniMesh& m = Make(2);
    m.Generate({0.0, 1.0, 2.0}, {0.0, 1.0}, {0.0});
    int fields = f_.fields().count();
    BoolData& b = m.MakeBoolData();
    // The field is made once and then handed back, so the structure's field count grows by one and
    // not two.
    EXPECT_EQ(&m.MakeBoolData(), &b);
    EXPECT_EQ(f_.fields().count(), fields + 1);
    EXPECT_TRUE(b.DefinedOn(Element::kFace));
    EXPECT_TRUE(b.DefinedOn(Element::kEdge));
    EXPECT_TRUE(b.DefinedOn(Element::kNode));
    EXPECT_FALSE(b.HasName());
    Edge* along0 = m.At(0, 0, 0)->EdgeMatch(*m.At(1, 0, 0));
    // This edge is asked for from its far end, while along0 is asked for from its near end; both
    // run along x.
    Edge* along1 = m.At(2, 1, 0)->EdgeMatch(*m.At(1, 1, 0));
    Edge* across = m.At(1, 0, 0)->EdgeMatch(*m.At(1, 1, 0));
    ASSERT_TRUE(along0 && along1 && across);
    EXPECT_EQ(m.Parallel(*along0, *along1), 1);
    EXPECT_EQ(m.Parallel(*along0, *across), 0);
    // A structure that dropped its fields leaves nothing for the mesh to
    // delete.
    f_.cleardata();
    EXPECT_EQ(m.boolData(), nullptr);
    BoolData& again = m.MakeBoolData();
    // clear also deletes the field the mesh made, so the reference again must not be read after
    // this call.
    m.clear();
    EXPECT_EQ(m.nx(), 0);
    EXPECT_EQ(f_.fields().count(), 0);
    (void)again;
    // Queries on a mesh without grid lines return null and false.
    EXPECT_EQ(m.Find(Location(0.5, 0.5, 0)), nullptr);
    EXPECT_FALSE(m.InBounds(Location(0.5, 0.5, 0)));
}

}  // namespace
