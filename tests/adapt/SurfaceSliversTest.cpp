#include <gtest/gtest.h>

#include <algorithm>

#include "../mesh/MeshTestSupport.h"
#include "../structure/StructureTestSupport.h"
#include "adapt/SurfaceSlivers.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Face.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "mesh/Tri.h"

namespace {

using meshtest::NodeAt;
using meshtest::Rect;
using structuretest::CheckConformity;

// The row's thickness: 2^-20, about 1e-6 of the cells' size (a native
// layer's over a grid of 0.05 um), which -1 + (1 - h) gives back exactly.
const double kRow = 1.0 / (1 << 20);

// Silicon over x 0 .. 1 (y 0 .. 2) under gas up to x = -1, whose cells
// next to the silicon are a row of quadrilaterals h thick (a native layer
// an etch gave the gas), triangles above them. With `split`, the silicon's
// surface carries a point halfway between each two of the row's, and the
// row's cells are five-node cells with that point on their surface side
// (the silicon refined after the layer was taken).
class SurfaceSlivers : public ::testing::Test {
protected:
    SurfaceSlivers() : f_("slivers") {}

    void Build(double h, bool split = false) {
        f_.SetDimension(2);
        gas_ = &f_.MakeGas(*MakeMaterial("Gas"));
        si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
        Rect(*gas_, -1, -h, 2, 0, 2, 4);
        for (int j = 0; j < 4; ++j) {
            const double ya = 0.5 * j, yb = 0.5 * (j + 1);
            Node& a = NodeAt(*gas_, -h, ya);
            Node& b = NodeAt(*gas_, 0, ya);
            Node& c = NodeAt(*gas_, 0, yb);
            Node& d = NodeAt(*gas_, -h, yb);
            if (split) {
                Node& m = NodeAt(*gas_, 0, 0.5 * (ya + yb));
                new Pent(*gas_, b, m, c, d, a);
            } else {
                new Quad(*gas_, a, b, c, d);
            }
        }
        Rect(*si_, 0, 1, 2, 0, 2, split ? 8 : 4);
        f_.MakeInterfaces();
        f_.CleanandRepair();
    }

    // The gas's points at x = -h, and its smallest signed cell area.
    int RowPoints(double h) {
        int n = 0;
        for (Node* p : gas_->Nodes())
            if (p->point()->x() == -h) ++n;
        return n;
    }
    double SmallestArea() {
        double least = 1e300;
        for (Face* c : gas_->Faces()) {
            const OEdge* loop = c->LoopData();
            double twice = 0.0;
            for (int i = 0; i < c->LoopCount(); ++i) {
                const Coordinate& p = *loop[i].Start()->point();
                const Coordinate& q = *loop[(i + 1) % c->LoopCount()].Start()->point();
                twice += p.x() * q.y() - p.y() * q.x();
            }
            least = std::min(least, twice / 2);
        }
        return least;
    }

    FieldServer f_;
    Mesh* gas_ = nullptr;
    Mesh* si_ = nullptr;
};

// Each of the row's five points merges into the silicon point below it:
// the quadrilaterals go, the triangles above reach down to the surface,
// every cell keeps an area, and the two regions still fill the box.
TEST_F(SurfaceSlivers, RowWithinTheDistanceMergesIntoTheSurface) {
    const double h = kRow;
    Build(h);
    ASSERT_EQ(RowPoints(h), 5);
    EXPECT_EQ(CloseSurfaceSlivers(*gas_, 1.1 * h), 5);
    f_.CleanandRepair();
    EXPECT_EQ(RowPoints(h), 0);
    for (Face* c : gas_->Faces()) EXPECT_TRUE(c->IsTriangle());
    EXPECT_GT(SmallestArea(), 0.1);
    auto k = CheckConformity(f_);
    EXPECT_EQ(k.badSides, 0);
    EXPECT_NEAR(k.measure, 4.0, 1e-12);
}

// Where the row's cells have five corners, the merges leave first a cell
// with a straight corner (two triangles), then one with all its corners on
// the surface's line, which goes while the triangle across its long side
// takes the middle point: every row point merges, every gas cell is a
// triangle with an area, and the meshes conform.
TEST_F(SurfaceSlivers, RowOfFiveNodeCellsMergesIntoTheSurface) {
    const double h = kRow;
    Build(h, true);
    ASSERT_EQ(RowPoints(h), 5);
    EXPECT_EQ(CloseSurfaceSlivers(*gas_, 1.1 * h), 5);
    f_.CleanandRepair();
    EXPECT_EQ(RowPoints(h), 0);
    for (Face* c : gas_->Faces()) EXPECT_TRUE(c->IsTriangle());
    EXPECT_GT(SmallestArea(), 0.05);
    auto k = CheckConformity(f_);
    EXPECT_EQ(k.badSides, 0);
    EXPECT_NEAR(k.measure, 4.0, 1e-12);
}

// A row farther from the surface than the distance stays as it is.
TEST_F(SurfaceSlivers, RowBeyondTheDistanceStays) {
    const double h = kRow;
    Build(h);
    const int nodes = gas_->Nodes().count(), cells = gas_->Faces().count();
    EXPECT_EQ(CloseSurfaceSlivers(*gas_, 0.9 * h), 0);
    EXPECT_EQ(gas_->Nodes().count(), nodes);
    EXPECT_EQ(gas_->Faces().count(), cells);
    EXPECT_EQ(RowPoints(h), 5);
}

}  // namespace
