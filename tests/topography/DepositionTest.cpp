#include <gtest/gtest.h>

#include "Peer.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "RemeshTestSupport.h"
#include "shell/Error.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "topography/WorkDir.h"
#include "fields/Bound.h"
#include "levelset/Contour.h"
#include "mesh/Face.h"
#include "topography/Deposition.h"
#include "topography/Etch.h"
#include "topography/GmshRemesh.h"
#include "topography/PlanarHelpers.h"
#include "topography/TriMesh.h"

namespace {

using remeshtest::kUm;

// Silicon from x = 0 to 1 um under the gas, 2 um wide.
class Deposition : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok("line x loc=0 tag=top spacing=0.1; line x loc=1 tag=bot spacing=0.2;"
           "line y loc=0 tag=l spacing=0.1; line y loc=2 tag=r spacing=0.1;"
           "region silicon xlo=top xhi=bot ylo=l yhi=r; init");
    }
    LocationSeq Grown(double thick) {
        LocationSeq c;
        Advance(thick, [&](AniMesh& g, RealData& f) { c = GetContour(g, f); });
        return c;
    }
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

// On the Triangle road a contact named goes on the layer's new top as on
// the Gmsh road: the oxide and gas nodes on the contour but its two ends.
// A contact at the bottom stays, and a name that is not safe is refused
// before anything changes.
TEST_F(Deposition, TriangleContactOnTheNewTop) {
    const double lo[3] = {0.99 * kUm, -1.0, -1.0}, hi[3] = {1.01 * kUm, 1.0, 1.0};
    BuildContactBound(*fs, "bottom", silicon, nullptr, lo, hi);
    LocationSeq c = Grown(0.1 * kUm);
    const std::string md5 = fs->md5_hash();
    EXPECT_THROW(MeshDeposition2D(c, *oxide, "ga\"te", Remesher::kTriangle), TervanError);
    EXPECT_EQ(fs->md5_hash(), md5);
    EXPECT_EQ(TmpEntries(), 0);

    ASSERT_TRUE(MeshDeposition2D(c, *oxide, "gate", Remesher::kTriangle));
    std::map<std::string, const ContactBound*> contacts;
    for (Bound* b : fs->bounds())
        if (b->isContact()) contacts[b->name()] = static_cast<const ContactBound*>(b);
    std::string names;
    for (auto& [name, b] : contacts) names += name + " ";
    ASSERT_EQ(contacts.size(), 2u) << names;
    EXPECT_EQ(contacts["bottom"]->nodes().count(), 21);
    const ContactBound& gate = *contacts["gate"];
    EXPECT_EQ(gate.ContactTo(), oxide);
    std::map<std::string, std::set<double>> ys;
    for (Node* n : gate.nodes()) {
        EXPECT_NEAR(n->position().x, -0.1 * kUm, 1e-3 * kUm);
        ys[FieldServer::RegionOf(*n->mesh()).pdbName()].insert(n->position().y);
    }
    // The top's points: those the oxide shares with the gas.
    std::set<double> top;
    for (Mesh* m : fs->bulkMeshes())
        for (Node* n : m->Nodes())
            for (Node* o : n->point()->nodes())
                if (o->mesh() == fs->gasMesh()) top.insert(n->position().y);
    ASSERT_GE(top.size(), 4u);
    top.erase(top.begin());
    top.erase(std::prev(top.end()));
    EXPECT_EQ(ys["Oxide"], top);
    EXPECT_EQ(ys["Gas"], top);
    EXPECT_EQ(ys.size(), 2u);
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
    unlink(prog.c_str());
    rmdir((dir + "/src").c_str());
    rmdir(dir.c_str());
}

// The sides handed to Triangle besides the polygon's: those between its
// vertices (inner and near points taken, or its own points) that pass
// inside it, touching its sides at their ends only; one in line with a
// side of the polygon meets it only where the two overlap. A stand-in
// mesher keeps the polygon file it is given.
TEST_F(Deposition, TriangleKeepsOnlyTheSidesInsideThePolygon) {
    std::string dir = base_ + "poly-home-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/src").c_str(), 0700);
    const std::string prog = dir + "/src/triangle", kept = dir + "/last.poly";
    FILE* f = fopen(prog.c_str(), "w");
    fprintf(f, "#!/bin/sh\ncp \"$2.poly\" '%s' && : > \"$2.1.node\" && : > \"$2.1.ele\"\n", kept.c_str());
    fclose(f);
    chmod(prog.c_str(), 0700);
    setenv("TRVNHOME", dir.c_str(), 1);
    // An L: its notch at x, y > 1.
    LocationSeq l;
    const std::vector<std::pair<double, double>> corners{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (const auto& [x, y] : corners) l.append(Location(x, y, 0));
    LocationSeq inner, near;
    inner.append(Location(0.5, 0.5, 0));
    inner.append(Location(1, 0.2, 0));
    inner.append(Location(1, 0.8, 0));
    near.append(Location(0.5, 1.5, 0));
    auto at = [](double x, double y) { return Location(x, y, 0); };
    const std::vector<std::pair<Location, Location>> sides{
        {at(0, 0), at(0.5, 0.5)},  // to an inner point: kept
        {at(2, 0), at(1, 1)},      // a chord: kept
        {at(1, 1), at(2, 0)},      // the same again
        {at(2, 1), at(1, 2)},      // across the notch, outside
        {at(0, 0), at(2, 0)},      // along the bottom through its vertex
        {at(1, 0), at(2, 0)},      // one of the polygon's sides
        {at(0, 2), at(2, 1)},      // crossing the notch's sides
        {at(0.5, 0.5), at(3, 3)},  // an end that is no vertex
        {at(1, 0.2), at(1, 0.8)},  // in line with the notch's side, short of it: kept
        {at(0.5, 0.5), at(0.5, 1.5)},  // to a near point: kept
        {at(1, 0.8), at(1, 2)},    // in line with the notch's side, along it
    };
    {
        WorkDir work(false);
        TriMesh tri(*fs, work);
        tri.callTri(l, LocationSeq(), *oxide, inner, 0.1, sides, near, 0.05);
    }
    std::ifstream in(kept);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = text.find("11 0\n");
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from),
              "11 0\n1 1 2\n2 2 3\n3 3 4\n4 4 5\n5 5 6\n6 6 7\n7 7 1\n8 1 8\n9 3 5\n10 9 10\n11 8 11\n0\n");
    unlink(kept.c_str());
    unlink(prog.c_str());
    rmdir((dir + "/src").c_str());
    rmdir(dir.c_str());
    EXPECT_EQ(TmpEntries(), 0);
}

bool HaveGmsh() { return std::system("gmsh --version >/dev/null 2>&1") == 0; }

// The integral of a node field over a region: each triangle's area times
// the mean of its corners (exact for a linear field).
double Integral(const std::string& region, const RealData& d) {
    double sum = 0.0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (FieldServer::RegionOf(*m).pdbName() != region) continue;
        for (Face* face : m->Faces()) {
            if (face == nullptr) continue;
            NodeSeq nodes(4);
            face->nodes(nodes);
            double mean = 0.0;
            for (Node* n : nodes) mean += d[*n];
            sum += face->Size() * mean / nodes.count();
        }
    }
    return sum;
}

// Every edge of a region in one or two of its triangles, no two points of
// the structure within the tolerance, and every silicon node at the old
// surface sharing its point with an oxide node.
void ExpectConforming(int surfaceNodes) {
    std::vector<Location> pts;
    for (Coordinate* p : fs->coordinates())
        if (p != nullptr && p->nodes().count() > 0) pts.push_back(*p);
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j) ASSERT_GE(pts[i].Distance(pts[j]), Location::epsilon);
    for (Mesh* m : fs->bulkMeshes()) {
        for (Edge* e : m->Edges()) {
            ElementSeq up(4);
            e->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    }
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
        }
    }
    EXPECT_EQ(shared, surfaceNodes);
}

TEST_F(Deposition, GmshLayerConformingWithFieldsAndContacts) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    for (const char* name : {"Lin", "Mark"}) {
        RealData* d = new RealData(*fs, Element::kNode, name);
        d->SetStore(1);
        for (Mesh* m : fs->bulkMeshes())
            for (Node* n : m->Nodes()) (*d)[*n] = 3.0 + 2e4 * n->position().x - 5e3 * n->position().y;
    }
    const double lo[3] = {0.99 * kUm, -1.0, -1.0}, hi[3] = {1.01 * kUm, 1.0, 1.0};
    BuildContactBound(*fs, "bottom", silicon, nullptr, lo, hi);
    const double siliconBefore = Areas()["Silicon"];
    const double integralBefore = Integral("Silicon", *fs->RealFindMatch("Lin"));
    // Gmsh gives the points back to within a unit of the 16th digit.
    auto key = [](const Location& p) { return std::make_pair(std::llround(p.x * 1e14), std::llround(p.y * 1e14)); };
    std::map<std::pair<long long, long long>, double> oldValues;
    for (Mesh* m : fs->bulkMeshes())
        for (Node* n : m->Nodes()) oldValues[key(n->position())] = (*fs->RealFindMatch("Lin"))[*n];

    LocationSeq c = Grown(0.1 * kUm);
    ASSERT_TRUE(MeshDeposition2D(c, *oxide, "gate", Remesher::kGmsh));

    std::map<std::string, double> areas = Areas();
    EXPECT_NEAR(areas["Oxide"], 2e-9, 2e-9 * 2e-3);  // the contour's own flatness
    EXPECT_NEAR(areas["Silicon"], siliconBefore, 1e-6 * siliconBefore);
    ExpectConforming(21);
    RealData* lin = fs->RealFindMatch("Lin");
    ASSERT_NE(lin, nullptr);
    ASSERT_NE(fs->RealFindMatch("Mark"), nullptr);
    EXPECT_NEAR(Integral("Silicon", *lin), integralBefore, 1e-9 * std::fabs(integralBefore));
    int kept = 0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (FieldServer::RegionOf(*m).pdbName() != "Silicon") continue;
        for (Node* n : m->Nodes()) {
            auto it = oldValues.find(key(n->position()));
            if (it == oldValues.end()) continue;
            EXPECT_NEAR((*lin)[*n], it->second, 1e-12 * std::fabs(it->second)) << n->position();
            ++kept;
        }
    }
    EXPECT_EQ(kept, static_cast<int>(oldValues.size()));
    // The old contact at the bottom and the new one on the layer's top.
    std::map<std::string, int> contacts;
    for (Bound* b : fs->bounds())
        if (b->isContact()) contacts[b->name()] = b->nodes().count();
    EXPECT_EQ(contacts["bottom"], 21);
    EXPECT_GE(contacts["gate"], 5);
    EXPECT_EQ(TmpEntries(), 0);
}

TEST_F(Deposition, GmshFailureLeavesTheStructureAndNoFiles) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    LocationSeq c = Grown(0.1 * kUm);
    std::string bin = base_ + "fake-bin-" + std::to_string(getpid());
    mkdir(bin.c_str(), 0700);
    std::string prog = bin + "/gmsh";
    FILE* f = fopen(prog.c_str(), "w");
    fputs("#!/bin/sh\necho gmsh gave up >&2\nexit 1\n", f);
    fclose(f);
    chmod(prog.c_str(), 0700);
    const std::string path = getenv("PATH");
    const std::string md5 = fs->md5_hash();
    const FieldServer* before = fs;
    struct Case {
        std::string path, contact, message;
    } cases[] = {
        {bin + ":" + path, "", "exited with status 1"},
        {bin + ":" + path, "", "gmsh gave up"},
        {base_ + "no-such-dir", "", "cannot run \"gmsh\""},
        {path, "ga\"te", "ga\"te"},
    };
    for (const Case& k : cases) {
        setenv("PATH", k.path.c_str(), 1);
        try {
            MeshDeposition2D(c, *oxide, k.contact, Remesher::kGmsh);
            ADD_FAILURE() << "a failing remeshing succeeded: " << k.path;
        } catch (const TervanError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(fs, before);
        EXPECT_EQ(fs->md5_hash(), md5);
        EXPECT_EQ(TmpEntries(), 0);
    }
    unlink(prog.c_str());
    rmdir(bin.c_str());
}

// With "LevelSet" "gmshParams" "DebugMesh" the work files keep their
// names in the working directory, and Gmsh reads the kept script again.
TEST_F(Deposition, DebugMeshKeepsTheFilesAndGmshReadsTheScriptAgain) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    LocationSeq c = Grown(0.1 * kUm);
    TclInterp_cl pdb(Tcl_CreateInterp(), 1);
    TclInterp_cl* saved = tcl_interp;
    tcl_interp = &pdb;
    Tcl_Eval(pdb.interp(),
             "proc pdbIsAvailable {args} {expr {[join $args /] eq {LevelSet/gmshParams/DebugMesh}}};"
             "proc pdbGetBoolean {args} {return 1}");
    std::string dir = base_ + "debug-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(MeshDeposition2D(c, *oxide, "", Remesher::kGmsh));
    tcl_interp = saved;
    const char* endings[] = {".geo", "_orig.str", "_orig_gas.msh", "_orig.msh", ".msh", "2.geo", "2.msh"};
    for (const char* e : endings) EXPECT_EQ(access((std::string("LevelSet_DebugMesh") + e).c_str(), R_OK), 0) << e;
    EXPECT_NO_THROW(RunProgram({"gmsh", "-algo", "del2d", "-2", "-format", "msh22", "-o", dir + "/again.msh",
                                dir + "/LevelSet_DebugMesh.geo"},
                               dir + "/again.log"));
    EXPECT_EQ(access((dir + "/again.msh").c_str(), R_OK), 0);
    EXPECT_EQ(chdir(cwd), 0);
    std::system(("rm -r '" + dir + "'").c_str());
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

// Contours of unit grid cells as the zero level crosses them: a wall down
// y = 4 meeting a top along x = -10 across a cell, and its neighbours.
TEST(SquareCorners, PutsBackTheCornerACellCutAndNothingElse) {
    auto seq = [](std::initializer_list<std::pair<double, double>> pts) {
        LocationSeq s;
        for (const auto& [x, y] : pts) s.append(Location(x, y, 0));
        return s;
    };
    struct Case {
        const char* what;
        LocationSeq in;
        LocationSeq out;
    };
    const std::vector<Case> cases = {
        {"chamfer across the top cell",
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4.4}, {-10, 5.4}, {-10, 6.4}}),
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4}, {-10, 4.4}, {-10, 5.4}, {-10, 6.4}})},
        {"chamfer with a doubled crossing, run the other way",
         seq({{-10, 6.4}, {-10, 5.4}, {-10, 4.4}, {-10 + 1e-7, 4.4}, {-9, 4}, {-8, 4}, {-7, 4}}),
         seq({{-10, 6.4}, {-10, 5.4}, {-10, 4.4}, {-10, 4}, {-9, 4}, {-8, 4}, {-7, 4}})},
        {"two cut points between the runs",
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-9.5, 4.2}, {-9.9, 4.6}, {-10, 5.2}, {-10, 6.2}, {-10, 7.2}}),
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4}, {-10, 5.2}, {-10, 6.2}, {-10, 7.2}})},
        {"square already", seq({{-8, 4}, {-9, 4}, {-10, 4}, {-10, 5}, {-10, 6}}),
         seq({{-8, 4}, {-9, 4}, {-10, 4}, {-10, 5}, {-10, 6}})},
        {"a turn of 45 degrees", seq({{-7, 4}, {-8, 4}, {-9, 4}, {-9.7, 4.7}, {-10.4, 5.4}, {-11.1, 6.1}}),
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-9.7, 4.7}, {-10.4, 5.4}, {-11.1, 6.1}})},
        // The lines meet two cells beyond the runs' ends: a rounded corner.
        {"an arc of two cells' radius",
         seq({{-6, 4}, {-7, 4}, {-8, 4}, {-9.41, 4.59}, {-10, 6}, {-10, 7}, {-10, 8}}),
         seq({{-6, 4}, {-7, 4}, {-8, 4}, {-9.41, 4.59}, {-10, 6}, {-10, 7}, {-10, 8}})},
        // A layer about a cell thick cut through: its wall is two points
        // from a hair under the top to just over the floor.
        {"a wall of two points under a run of three",
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4.06}, {-10, 5.08}, {-10.1, 5.1}, {-11, 5.1}}),
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4}, {-10, 4.06}, {-10, 5.08}, {-10.1, 5.1}, {-11, 5.1}})},
        // Two points reaching more than a cell and a half under the
        // corner are no such wall: the layer is thicker than that.
        {"two points on a line reaching past a cell and a half",
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4.06}, {-10, 5.7}, {-10.1, 5.72}, {-11, 5.72}}),
         seq({{-7, 4}, {-8, 4}, {-9, 4}, {-10, 4.06}, {-10, 5.7}, {-10.1, 5.72}, {-11, 5.72}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SquaredCorner> corners;
        const LocationSeq got = SquareCorners(c.in, 1.0, &corners);
        ASSERT_EQ(got.count(), c.out.count());
        for (int i = 0; i < got.count(); ++i) EXPECT_LT(got[i].Distance(c.out[i]), 1e-9) << i;
        const bool squared = c.out.count() != c.in.count() || c.in[3].Distance(c.out[3]) > 1e-9;
        ASSERT_EQ(corners.size(), squared ? 1u : 0u);
        if (squared) {
            EXPECT_LT(corners[0].at.Distance(c.out[3]), 1e-9);
            // The runs' ends in the input: the corner's neighbours.
            EXPECT_LT(c.in[corners[0].last].Distance(c.out[2]), 1e-9);
            EXPECT_LT(c.in[corners[0].next].Distance(c.out[4]), 1e-9);
        }
    }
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

namespace {

// A tetrahedral silicon block 1 um on each side whose top is at x = 10 um.
class Deposition3D : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok("line x loc=10 tag=top spacing=0.5; line x loc=11 tag=bot spacing=0.5;"
           "line y loc=0 tag=l spacing=0.25; line y loc=1 tag=r spacing=0.25;"
           "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=b spacing=0.5;"
           "region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b; init");
    }
    // Grows the top by `dist` (cm) on a level-set grid around x = 10 um and
    // hands the level set to `then`.
    void Grow(double dist, const std::function<void(AniMesh&, RealData&)>& then) {
        Advance(dist, then, 0.1 * kUm, Location(9.5 * kUm, 0, 0), Location(10.5 * kUm, kUm, kUm));
    }
};

TEST_F(Deposition3D, LayerOnATetrahedralBlock) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    ASSERT_EQ(fs->dimension(), 3);
    const double siliconBefore = Areas()["Silicon"];
    bool done = false;
    Grow(0.1 * kUm, [&](AniMesh& g, RealData& f) { done = MeshDeposition(g, f, *oxide, ""); });
    ASSERT_TRUE(done);
    std::map<std::string, double> volumes = Areas();
    EXPECT_NEAR(volumes["Oxide"], kUm * kUm * 0.1 * kUm, 0.02 * kUm * kUm * 0.1 * kUm);
    EXPECT_NEAR(volumes["Silicon"], siliconBefore, 1e-9 * siliconBefore);
    // Conforming: every triangle of a region in one or two of its
    // tetrahedra, and the silicon's top nodes shared with the oxide.
    for (Mesh* m : fs->bulkMeshes())
        for (Face* face : m->Faces()) {
            if (face == nullptr) continue;
            ElementSeq up(4);
            face->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    int shared = 0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (FieldServer::RegionOf(*m).pdbName() != "Silicon") continue;
        for (Node* n : m->Nodes()) {
            if (std::fabs(n->position().x - 10 * kUm) > 1e-3 * kUm) continue;
            bool oxideThere = false;
            for (Node* o : n->point()->nodes())
                oxideThere = oxideThere || FieldServer::RegionOf(*o->mesh()).pdbName() == "Oxide";
            EXPECT_TRUE(oxideThere) << n->position();
            ++shared;
        }
    }
    EXPECT_EQ(shared, 15);  // 5 y lines x 3 z lines
    EXPECT_EQ(TmpEntries(), 0);
}

// The etch of 0.2 um in three dimensions: the top cell layer of the block
// goes and the silicon is deposited back up to the level set's surface.
TEST_F(Deposition3D, EtchRemovesTheTopAndDepositsBackToTheSurface) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    Grow(-0.2 * kUm, [&](AniMesh& g, RealData& f) { SimpleEtch3D(g, f, *silicon); });
    std::map<std::string, double> volumes = Areas();
    EXPECT_NEAR(volumes["Silicon"], 0.8 * kUm * kUm * kUm, 0.02 * 0.8 * kUm * kUm * kUm);
    double top = 1.0;
    for (Mesh* m : fs->bulkMeshes())
        for (Node* n : m->Nodes()) top = std::min(top, n->position().x);
    EXPECT_NEAR(top, 10.2 * kUm, 0.1 * kUm);
    for (Mesh* m : fs->bulkMeshes())
        for (Face* face : m->Faces()) {
            if (face == nullptr) continue;
            ElementSeq up(4);
            face->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    EXPECT_EQ(TmpEntries(), 0);
}


// A trench 0.6 um wide and 0.5 um deep in silicon 2 um wide, its gas built
// by init: the gas layer over the top and a gas region in the trench,
// which share the one gas mesh.
class TrenchDeposition : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Build();
    }
    void Build() {
        Ok("line x loc=0 tag=t spacing=0.05; line x loc=0.5 tag=f spacing=0.05; line x loc=1 tag=b spacing=0.2;"
           "line y loc=0 tag=l spacing=0.1; line y loc=0.7 tag=tl spacing=0.05;"
           "line y loc=1.3 tag=tr spacing=0.05; line y loc=2 tag=r spacing=0.1;"
           "region silicon xlo=f xhi=b ylo=l yhi=r; region silicon xlo=t xhi=f ylo=l yhi=tl;"
           "region silicon xlo=t xhi=f ylo=tr yhi=r; region gas xlo=t xhi=f ylo=tl yhi=tr; init");
    }
};

// Twice the signed area of a closed polygon.
double Shoelace(const LocationSeq& p) {
    double s = 0.0;
    for (int i = 0; i < p.count(); ++i) {
        const Location& a = p[i];
        const Location& b = p[(i + 1) % p.count()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

// On both roads the new region fills exactly the space between the old
// surface and the level set's zero contour (its full trace, before the
// remeshing's resampling), and the silicon stays as it was.
TEST_F(TrenchDeposition, LayerFillsTheSpaceBetweenTheOldSurfaceAndTheContour) {
    for (Remesher road : {Remesher::kTriangle, Remesher::kGmsh}) {
        if (road == Remesher::kGmsh && tervan_test::PeerMissing(HaveGmsh(), "gmsh", "gmsh")) continue;
        SCOPED_TRACE(road == Remesher::kGmsh ? "gmsh" : "triangle");
        Build();
        int gasMeshes = 0;
        for (Mesh* m : fs->meshes()) gasMeshes += m->kind() == Mesh::kGas;
        EXPECT_EQ(gasMeshes, 1);
        const double siliconBefore = Areas()["Silicon"];
        const double gasArea = 2 * kUm * 1e-5 + 0.6 * kUm * 0.5 * kUm;
        double gasBefore = 0.0;
        ElementIter it = fs->gasMesh()->elements();
        while (++it) gasBefore += it.current()->Size();
        EXPECT_NEAR(gasBefore, gasArea, 1e-9 * gasArea);

        // The old surface runs from the largest y down, the contour
        // from the smallest up: together one closed polygon.
        LocationSeq polygon;
        LocationSeq old = Nodes2Locations(Edges2Nodes(GetOrderedSurface()));
        Advance(
            0.1 * kUm,
            [&](AniMesh& g, RealData& f) {
                Contour contour(g, f, 0.0);
                const LocationSeq& full = contour.points();
                const bool up = full[0].y < full[full.count() - 1].y;
                for (int i = 0; i < full.count(); ++i) polygon.append(full[up ? i : full.count() - 1 - i]);
                ASSERT_TRUE(MeshDeposition2D(GetContour(g, f), *oxide, "", road));
            },
            0.025 * kUm, Location(-0.5 * kUm, 0, 0), Location(0.75 * kUm, 2 * kUm, 0));
        for (int i = 0; i < old.count(); ++i) polygon.append(old[i]);
        const double expected = std::fabs(Shoelace(polygon)) / 2;
        // Flat parts 1.4 um and the trench's walls and floor 1.6 um long,
        // 0.1 um thick.
        EXPECT_NEAR(expected, 3e-9, 0.1 * 3e-9);
        std::map<std::string, double> areas = Areas();
        EXPECT_NEAR(areas["Oxide"], expected, 0.01 * expected);
        EXPECT_NEAR(areas["Silicon"], siliconBefore, 1e-9 * siliconBefore);
        EXPECT_EQ(TmpEntries(), 0);
    }
}

}  // namespace
