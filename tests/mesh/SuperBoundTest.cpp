#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MeshTestSupport.h"
#include "RefineTestSupport.h"
#include "mesh/SuperBound.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;
using namespace refinetest;

class Patches : public ::testing::Test {
protected:
    Patches() : eps_(1e-9), host_(3), mesh_(host_.Bulk("Silicon")) {}
    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    out::Capture quiet_;
};

// A brick-shaped region meshed with tetrahedra: one patch of six
// rectangles, each keeping only its four corners, enclosing the region.
TEST_F(Patches, TriangulatedBoxGivesSixRectangles) {
    TetBox(mesh_, Location(0, 0, 0), Location(1, 1, 1));
    TetBox(mesh_, Location(1, 0, 0), Location(1, 1, 1));
    TetBox(mesh_, Location(0, 1, 0), Location(1, 1, 1));
    TetBox(mesh_, Location(1, 1, 0), Location(1, 1, 1));
    mesh_.BuildBoundary();
    mesh_.CreateSuperBound();
    ASSERT_EQ(mesh_.patches().size(), 1u);
    EXPECT_EQ(mesh_.patchesStale, 0);
    const SuperBound& p = *mesh_.patches()[0];
    ASSERT_EQ(p.elements().size(), 6u);
    for (const auto& e : p.elements()) {
        EXPECT_EQ(e->corners().count(), 4);
        // Every corner in the plane, the normal a unit axis.
        for (const Location& c : e->corners()) EXPECT_NEAR((c - e->corners()[0]).Dot(e->normal()), 0.0, 1e-15);
        EXPECT_NEAR(std::fabs(e->normal().x) + std::fabs(e->normal().y) + std::fabs(e->normal().z), 1.0, 1e-15);
    }
    EXPECT_NEAR(p.Volume(), CellMeasure(mesh_), 1e-14);
    EXPECT_NEAR(p.Volume(), 4.0, 1e-14);
    mesh_.ClearSuperBound();
    EXPECT_EQ(mesh_.patches().size(), 0u);
    EXPECT_EQ(mesh_.patchesStale, 1);
}

// An L-shaped region: two non-convex polygons and six rectangles; the
// corner where three sides meet stays.
TEST_F(Patches, NonConvexRegionAndPointLocation) {
    TetBox(mesh_, Location(0, 0, 0), Location(1, 1, 1));
    TetBox(mesh_, Location(1, 0, 0), Location(1, 1, 1));
    TetBox(mesh_, Location(0, 1, 0), Location(1, 1, 1));
    mesh_.BuildBoundary();
    mesh_.CreateSuperBound();
    const SuperBound& p = *mesh_.patches()[0];
    int six = 0, four = 0;
    for (const auto& e : p.elements()) (e->corners().count() == 6 ? six : four) += 1;
    EXPECT_EQ(six, 2);
    EXPECT_EQ(four, 6);
    EXPECT_NEAR(p.Volume(), 3.0, 1e-14);
    mesh_.ClearSuperBound();

    struct Case {
        Location p;
        int inside;
    } cases[] = {
        {Location(0.5, 1.5, 0.5), 1}, {Location(1.5, 0.5, 0.25), 1}, {Location(1.5, 1.5, 0.5), 0},
        {Location(-1, 0.5, 0.5), 0},  {Location(2.5, 0.5, 0.5), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mesh_.LocInMesh(c.p), c.inside) << c.p;
    EXPECT_EQ(mesh_.patchesStale, 1);
}

TEST_F(Patches, LineCrossings) {
    TetBox(mesh_, Location(0, 0, 0), Location(2, 1, 1));
    mesh_.BuildBoundary();
    struct Case {
        Location p, d;
        std::vector<Location> crossings;
    } cases[] = {
        // Across two opposite sides; the sides parallel to it are skipped.
        {Location(0.5, 0.5, 0.5), Location(0, 1, 0), {Location(0.5, 0, 0.5), Location(0.5, 1, 0.5)}},
        // Lying in the plane of a side.
        {Location(0.5, 0, 0.5), Location(1, 0, 0), {Location(0, 0, 0.5), Location(2, 0, 0.5)}},
        // Through the edge shared by two sides: that point once.
        {Location(-1, -1, 0.5), Location(1, 1, 0), {Location(0, 0, 0.5), Location(1, 1, 0.5)}},
        // Missing the region.
        {Location(0.5, 3, 0.5), Location(1, 0, 0), {}},
    };
    for (const Case& c : cases) {
        LocationSeq out;
        int n = mesh_.BorderCrossings(c.p, c.d, out);
        ASSERT_EQ(n, static_cast<int>(c.crossings.size())) << c.p << " " << c.d;
        for (int i = 0; i < n; ++i) EXPECT_LT(out[i].Distance(c.crossings[static_cast<size_t>(i)]), 1e-12) << out[i];
    }
}

TEST(TestLocInList, BorderCountsAsInside) {
    EpsilonScope eps(1e-9);
    LocationSeq square;
    for (auto p : {Location(0, 0, 0), Location(2, 0, 0), Location(2, 2, 0), Location(0, 2, 0)}) square.append(p);
    struct Case {
        Location q;
        int inside;
    } cases[] = {{Location(1, 1, 0), 1}, {Location(2, 1, 0), 1}, {Location(0, 0, 0), 1},
                 {Location(3, 1, 0), 0}, {Location(1, -1e-3, 0), 0}};
    for (const Case& c : cases) EXPECT_EQ(TestLocInList(c.q, square), c.inside) << c.q;
    LocationSeq one;
    one.append(Location(0, 0, 0));
    EXPECT_EQ(TestLocInList(Location(0, 0, 0), one), 0);
}

// The boundary file records of a box 1 x 2 x 3 micrometres (points in
// centimetres): per side "polygon [", its four corners as (y, x, -z) in
// micrometres, "]". Checked by hand: each record is one side of the box,
// its corners in turn round the side, counter-clockwise seen from outside
// in (x, y, z).
TEST_F(Patches, BoundaryFileRecordsOfABox) {
    EpsilonScope eps(1e-12);
    struct Scale {
        double old = simopts.lengthScale;
        ~Scale() { simopts.lengthScale = old; }
    } scale;
    simopts.lengthScale = 1e-4;
    TetBox(mesh_, Location(0, 0, 0), Location(1e-4, 2e-4, 3e-4));
    mesh_.BuildBoundary();
    std::ostringstream os;
    mesh_.DumpISEBND(os);
    EXPECT_EQ(os.str(), std::string(
                                    "polygon [\n"  // x = 1
                                    "(2, 1, -3)\n"
                                    "(0, 1, -3)\n"
                                    "(0, 1, -0)\n"
                                    "(2, 1, -0)\n"
                                    "]\n"
                                    "polygon [\n"  // z = 0
                                    "(0, 1, -0)\n"
                                    "(0, 0, -0)\n"
                                    "(2, 0, -0)\n"
                                    "(2, 1, -0)\n"
                                    "]\n"
                                    "polygon [\n"  // y = 0
                                    "(0, 1, -0)\n"
                                    "(0, 1, -3)\n"
                                    "(0, 0, -3)\n"
                                    "(0, 0, -0)\n"
                                    "]\n"
                                    "polygon [\n"  // y = 2
                                    "(2, 1, -0)\n"
                                    "(2, 0, -0)\n"
                                    "(2, 0, -3)\n"
                                    "(2, 1, -3)\n"
                                    "]\n"
                                    "polygon [\n"  // x = 0
                                    "(2, 0, -0)\n"
                                    "(0, 0, -0)\n"
                                    "(0, 0, -3)\n"
                                    "(2, 0, -3)\n"
                                    "]\n"
                                    "polygon [\n"  // z = 3
                                    "(2, 1, -3)\n"
                                    "(2, 0, -3)\n"
                                    "(0, 0, -3)\n"
                                    "(0, 1, -3)\n"
                                    "]\n"));
    EXPECT_EQ(mesh_.patchesStale, 1);
}

TEST(PatchesIn2D, AreRefused) {
    EpsilonScope eps(1e-9);
    out::Capture quiet;
    TestHost host(2);
    Mesh& m = host.Bulk("Silicon");
    Rect(m, 0, 1, 1, 0, 1, 1);
    m.BuildBoundary();
    try {
        m.CreateSuperBound();
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), " superbound only for 3d now");
    }
    EXPECT_EQ(m.patches().size(), 0u);
}

}  // namespace
