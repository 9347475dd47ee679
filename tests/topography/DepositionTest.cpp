#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>

#include "../structure/StructureTestSupport.h"
#include "adapt/Repair.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "levelset/LevelSet.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/MeshKinds.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "topography/Deposition.h"
#include "topography/PlanarHelpers.h"
#include "topography/TriMesh.h"

namespace {

constexpr double kUm = 1e-4;

// Silicon from x = 0 to 1 um under the gas, 2 um wide, with a level set
// of its top surface advanced by the engine.
class Deposition : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        InstallRepairPass();
        saved_ = NOPLOT;
        NOPLOT = true;
        setenv("TRVNHOME", TERVAN_HOME_DIR, 1);
        base_ = ::testing::TempDir();
        std::string templ = base_ + "deposition-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        tmp_ = templ;
        setenv("TMPDIR", tmp_.c_str(), 1);
        Ok("line x loc=0 tag=top spacing=0.1; line x loc=1 tag=bot spacing=0.2;"
           "line y loc=0 tag=l spacing=0.1; line y loc=2 tag=r spacing=0.1;"
           "region silicon xlo=top xhi=bot ylo=l yhi=r; init");
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        rmdir(tmp_.c_str());
        NOPLOT = saved_;
        BuildTest::TearDown();
    }

    // The zero contour after growing the surface by `thick` (cm).
    LocationSeq Grown(double thick) {
        ElementSeq s(64);
        static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(s);
        TopBottomLevelSet tb(s, 0.05 * kUm, Location(-0.5 * kUm, 0, 0), Location(0.5 * kUm, 2 * kUm, 0));
        struct Up : VelocityLevel {
            explicit Up(LevelSet& l) : VelocityLevel(l, 0) {}
            void Precompute() override {}
            double Velocity(const Location&, const Node&, const Node&) override { return 0.1e-4; }
        } up(*tb.top());
        tb.top()->speed = &up;
        tb.top()->band = 5 * tb.grid()->MinGridSpace();
        tb.Run(thick / 0.1e-4, 0, true);
        LocationSeq c = GetContour(*tb.grid(), *tb.topValues());
        tb.top()->speed = nullptr;
        return c;
    }

    std::map<std::string, double> Areas() {
        std::map<std::string, double> out;
        for (Mesh* m : fs->bulkMeshes()) {
            ElementIter it = m->elements();
            while (++it) out[FieldServer::RegionOf(*m).pdbName()] += it.current()->Size();
        }
        return out;
    }

    int TmpEntries() {
        int n = 0;
        if (DIR* d = opendir(tmp_.c_str())) {
            while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    out::Capture quiet_;
    bool saved_ = false;
    std::string base_, tmp_;
};

TEST_F(Deposition, TriangleLayerIsConformingAndKeepsTheOldMesh) {
    RealData* lin = new RealData(*fs, Element::kNode, "Lin");
    for (Mesh* m : fs->bulkMeshes())
        for (Node* n : m->Nodes()) (*lin)[*n] = 3.0 + 2e4 * n->position().x - 5e3 * n->position().y;
    IntData* mark = new IntData(*fs, Element::kNode, "Mark");
    *mark = 7;
    const double siliconBefore = Areas()["Silicon"];

    LocationSeq c = Grown(0.1 * kUm);
    ASSERT_GT(c.count(), 5);
    for (int i = 0; i < c.count(); ++i) EXPECT_NEAR(c[i].x, -0.1 * kUm, 1e-3 * kUm);
    ASSERT_TRUE(MeshDeposition2D(c, *oxide, "", Remesher::kTriangle));

    std::map<std::string, double> areas = Areas();
    EXPECT_NEAR(areas["Oxide"], 2e-9, 2e-9 * 2e-3);  // the contour's own flatness
    EXPECT_NEAR(areas["Silicon"], siliconBefore, 1e-6 * siliconBefore);
    EXPECT_EQ(fs->RealFindMatch("Lin"), lin);
    EXPECT_EQ(fs->IntFindMatch("Mark"), mark);

    // No two points of the structure closer than the tolerance; every
    // silicon surface node shares its point with an oxide node.
    std::vector<Location> pts;
    for (Coordinate* p : fs->coordinates())
        if (p != nullptr && p->nodes().count() > 0) pts.push_back(*p);
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j) ASSERT_GE(pts[i].Distance(pts[j]), Location::epsilon);
    int shared = 0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (FieldServer::RegionOf(*m).pdbName() != "Silicon") continue;
        for (Node* n : m->Nodes()) {
            if (std::fabs(n->position().x) > 1e-3 * kUm) continue;
            bool oxideThere = false;
            for (Node* o : n->point()->nodes())
                oxideThere = oxideThere || FieldServer::RegionOf(*o->mesh()).pdbName() == "Oxide";
            EXPECT_TRUE(oxideThere) << n->position();
            ++shared;
            // Old nodes keep their values.
            EXPECT_DOUBLE_EQ((*lin)[*n], 3.0 - 5e3 * n->position().y);
        }
    }
    EXPECT_EQ(shared, 21);
    // Each triangle edge of the oxide lies in one or two triangles.
    for (Mesh* m : fs->bulkMeshes()) {
        for (Edge* e : m->Edges()) {
            ElementSeq up(4);
            e->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    }
    EXPECT_EQ(TmpEntries(), 0);
}

TEST_F(Deposition, FailedMesherLeavesTheStructureAndNoFiles) {
    LocationSeq c = Grown(0.1 * kUm);
    std::string dir = base_ + "fake-home-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/src").c_str(), 0700);
    std::string prog = dir + "/src/triangle";
    FILE* f = fopen(prog.c_str(), "w");
    fputs("#!/bin/sh\necho broken mesher >&2\nexit 1\n", f);
    fclose(f);
    chmod(prog.c_str(), 0700);
    setenv("TRVNHOME", dir.c_str(), 1);
    const auto before = Areas();
    const int meshes = fs->meshes().count();
    try {
        MeshDeposition2D(c, *oxide, "", Remesher::kTriangle);
        FAIL() << "a failing mesher succeeded";
    } catch (const TervanError& e) {
        EXPECT_NE(std::string(e.what()).find("exited with status 1"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("broken mesher"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Areas(), before);
    EXPECT_EQ(fs->meshes().count(), meshes);
    EXPECT_EQ(TmpEntries(), 0);
}

TEST_F(Deposition, ContourInsideTheSiliconIsRefused) {
    LocationSeq c;
    for (int i = 0; i <= 10; ++i) c.append(Location(0.2 * kUm, 0.2 * kUm * i, 0));
    const auto before = Areas();
    try {
        MeshDeposition2D(c, *oxide, "", Remesher::kTriangle);
        FAIL();
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Unsupported deposition");
    }
    EXPECT_EQ(Areas(), before);
}

TEST_F(Deposition, OrderedSurfaceRunsFromTheLargestY) {
    NodeSeq nodes = Edges2Nodes(GetOrderedSurface());
    ASSERT_EQ(nodes.count(), 21);
    for (int i = 0; i < nodes.count(); ++i) EXPECT_NEAR(nodes[i]->position().y, (2.0 - 0.1 * i) * kUm, 1e-9 * kUm);
}

TEST(TriMeshPoly, ClosedPolygonWithSeventeenDigits) {
    LocationSeq p;
    p.append(Location(1.23456789e-4, 0, 0));
    p.append(Location(0.1, 0.2, 0));
    p.append(Location(0, 0.3, 0));
    EXPECT_EQ(TriMesh::PolyText(p),
              "3 2 1 0\n"
              "1   0.000123456789   0   1\n"
              "2   0.10000000000000001   0.20000000000000001   1\n"
              "3   0   0.29999999999999999   1\n"
              "3 0\n1 1 2\n2 2 3\n3 3 1\n0\n");
}

TEST(PlanarHelpers, SegmentTests) {
    const double saved = Location::epsilon;
    Location::epsilon = 1e-12;
    Location a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(2, 2, 0);
    EXPECT_TRUE(doIntersect(a, b, b, c));                        // touching at an end
    EXPECT_FALSE(doIntersect(a, b, Location(0, 1, 0), c));
    EXPECT_TRUE(doIntersect(a, c, b, Location(0, 1, 0)));        // crossing
    EXPECT_EQ(orientation(a, c, d), 0);
    EXPECT_EQ(orientation(a, b, c), 2);
    Location x = IntersectionPoint(a, c, b, Location(0, 1, 0));
    EXPECT_DOUBLE_EQ(x.x, 0.5);
    EXPECT_DOUBLE_EQ(x.y, 0.5);
    EXPECT_THROW(IntersectionPoint(a, b, c, Location(2, 1, 0)), TervanError);
    LocationSeq s;
    s.append(Location(1, 0, 0));
    s.append(Location(1, 5, 0));
    s.append(Location(2, 0, 0));
    EXPECT_DOUBLE_EQ(MinX(s).y, 0.0);
    EXPECT_TRUE(stringVecContains({"Oxide", "Silicon"}, "Silicon"));
    EXPECT_FALSE(stringVecContains({"Oxide"}, "oxide"));
    Location::epsilon = saved;
}

}  // namespace
