#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../mesh/RefineTestSupport.h"
#include "../structure/StructureTestSupport.h"
#include "fields/AniMesh.h"
#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/StructureRepair.h"

namespace {

using meshtest::NodeAt;
using meshtest::Rect;
using meshtest::TetBox;
using refinetest::BoundaryMeasure;
using refinetest::CellMeasure;
using refinetest::SplitEdges;

double Linear(const Location& p) { return 1.0 + 2.0 * p.x + 3.0 * p.y + 5.0 * p.z; }
Location Vector(const Location& p) { return Location(p.x - p.y, 2.0 * p.z, p.x + p.y + p.z); }

// A structure of two regions with a linear real field and a linear vector
// field on the nodes, whose edges are split at random and then repaired.
class Refined : public ::testing::Test {
protected:
    Refined() : f_("refined") {}

    void Fields() {
        lin_ = new RealData(f_, Element::kNode, "Lin");
        vec_ = new LocationData(f_, Element::kNode, "Vec");
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) {
                (*lin_)[*n] = Linear(*n->point());
                (*vec_)[*n] = Vector(*n->point());
            }
    }

    // Splits about the given share of the bulk edges at their midpoints,
    // picked by the seed; the interface meshes exist, so their edges are
    // split along.
    void SplitAtRandom(unsigned seed, double share) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<std::pair<Coordinate*, Coordinate*>> picked;
        for (Mesh* m : f_.bulkMeshes())
            for (Edge* e : m->Edges())
                if (u(rng) < share) picked.push_back({e->head()->point(), e->tail()->point()});
        ASSERT_GT(picked.size(), 0u);
        for (auto [a, b] : picked) {
            Edge* e = nullptr;
            for (Node* n : a->nodes())
                if (n->mesh()->kind() == Mesh::kBulk)
                    if (Node* o = b->NodeofRegion(*n->mesh())) e = n->EdgeMatch(*o);
            ASSERT_NE(e, nullptr);
            if (e->isEdge3()) continue;  // split already from the other region
            e->Split(e->position(), nullptr);
            ++splits_;
        }
    }

    void ExpectRefined(double measure, double boundary, double interface) {
        for (Mesh* m : f_.meshes()) EXPECT_EQ(SplitEdges(*m), 0) << m->region()->pdbName();
        for (Mesh* m : f_.bulkMeshes()) {
            EXPECT_NEAR(CellMeasure(*m), measure, 1e-12 * measure) << m->region()->pdbName();
            if (m->dim() >= 2) {
                EXPECT_NEAR(BoundaryMeasure(*m), boundary, 1e-12 * boundary);
            }
        }
        // One interface mesh, matching a border entity of both sides.
        ASSERT_EQ(f_.interfaceMeshes().count(), 1);
        InterfaceMesh& im = static_cast<InterfaceMesh&>(*f_.interfaceMeshes()[0]);
        ASSERT_NE(im.side1(), nullptr);
        ASSERT_NE(im.side2(), nullptr);
        double total = 0.0;
        ElementIter it = im.elements();
        while (++it) {
            Element& e = *it.current();
            EXPECT_NE(e.ElementofRegion(*im.side1()), nullptr);
            EXPECT_NE(e.ElementofRegion(*im.side2()), nullptr);
            total += im.dim() == 0 ? 1.0 : e.Size();
        }
        EXPECT_NEAR(total, interface, 1e-12);
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) {
                const Location& p = *n->point();
                EXPECT_NEAR((*lin_)[*n], Linear(p), 1e-12 * std::fabs(Linear(p)));
                EXPECT_LT(((*vec_)[*n] - Vector(p)).Length(), 1e-12);
            }
        EXPECT_EQ(f_.SlotFault(), "");
    }

    out::Capture quiet_;
    FieldServer f_;
    RealData* lin_ = nullptr;
    LocationData* vec_ = nullptr;
    int splits_ = 0;
};

// Quadrilaterals and triangle pairs in a checkerboard, side by side with a
// triangle region.
TEST_F(Refined, MixedTwoDimensionalRegions) {
    for (unsigned seed : {11u, 12u, 13u}) {
        f_.clear();
        splits_ = 0;
        f_.SetDimension(2);
        Mesh& a = f_.MakeBulk(*MakeMaterial("Oxide"));
        Mesh& b = f_.MakeBulk(*MakeMaterial("Silicon"));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double x = 0.5 * i, y = 0.5 * j;
                if ((i + j) % 2 == 0)
                    new Quad(a, NodeAt(a, x, y), NodeAt(a, x + 0.5, y), NodeAt(a, x + 0.5, y + 0.5), NodeAt(a, x, y + 0.5));
                else
                    Rect(a, x, x + 0.5, 1, y, y + 0.5, 1);
            }
        Rect(b, 2, 4, 4, 0, 2, 4);
        f_.MakeInterfaces();
        Fields();
        SplitAtRandom(seed, 0.3);
        f_.CleanandRepair();
        ExpectRefined(4.0, 8.0, 2.0);
        EXPECT_EQ(a.atBottom, 0);
        EXPECT_EQ(b.atBottom, 1);
        EXPECT_GT(splits_, 10);
    }
}

TEST_F(Refined, TwoTetrahedralRegions) {
    for (unsigned seed : {21u, 22u, 23u}) {
        f_.clear();
        splits_ = 0;
        f_.SetDimension(3);
        Mesh& a = f_.MakeBulk(*MakeMaterial("Oxide"));
        Mesh& b = f_.MakeBulk(*MakeMaterial("Silicon"));
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) {
                    TetBox(a, Location(i, j, k), Location(1, 1, 1));
                    TetBox(b, Location(2 + i, j, k), Location(1, 1, 1));
                }
        f_.MakeInterfaces();
        Fields();
        SplitAtRandom(seed, 0.3);
        f_.CleanandRepair();
        ExpectRefined(8.0, 24.0, 4.0);
        EXPECT_GT(splits_, 30);
    }
}

TEST_F(Refined, TwoLineRegions) {
    f_.SetDimension(1);
    Mesh& a = f_.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& b = f_.MakeBulk(*MakeMaterial("Silicon"));
    for (int i = 0; i < 8; ++i) {
        new Edge(a, NodeAt(a, 0.25 * i, 0), NodeAt(a, 0.25 * (i + 1), 0));
        new Edge(b, NodeAt(b, 2 + 0.25 * i, 0), NodeAt(b, 2 + 0.25 * (i + 1), 0));
    }
    f_.MakeInterfaces();
    Fields();
    SplitAtRandom(31, 0.3);
    f_.CleanandRepair();
    ExpectRefined(2.0, 0.0, 1.0);
}

// A cell that cannot be refined (a brick given a split edge directly)
// fails the pass with an error; the queue lets go of every element, so the
// structure can still be deleted.
TEST(CleanandRepair, FailedReductionLeavesNoQueuedElement) {
    out::Capture quiet;
    auto f = std::make_unique<FieldServer>("bricks");
    f->SetDimension(3);
    Mesh& m = f->MakeBulk(*MakeMaterial("Silicon"));
    Node* n[8];
    for (int k = 0; k < 8; ++k) n[k] = &NodeAt(m, k & 1, (k >> 1) & 1, (k >> 2) & 1);
    new Brick(m, *n[0], *n[1], *n[3], *n[2], *n[4], *n[5], *n[7], *n[6]);
    Edge* e = n[0]->EdgeMatch(*n[1]);
    e->Split(NodeAt(m, 0.5, 0, 0));
    EXPECT_THROW(f->CleanandRepair(), TervanError);
    for (Volume* v : m.Volumes()) EXPECT_FALSE(v->HasMark(Element::kQueued));
    f.reset();
}

// A region excluded from solving is refined with its neighbour.
TEST(CleanandRepair, ExcludedRegionIsRefinedToo) {
    out::Capture quiet;
    FieldServer f("excluded");
    f.SetDimension(2);
    Mesh& a = f.MakeBulk(*MakeMaterial("Silicon"));
    Mesh& b = f.MakeInvis(*MakeMaterial("invisible"));
    Rect(a, 0, 1, 1, 0, 1, 1);
    Rect(b, 1, 2, 1, 0, 1, 1);
    Edge* e = NodeAt(a, 1, 0).EdgeMatch(NodeAt(a, 1, 1));
    e->Split(e->position(), nullptr);
    f.CleanandRepair();
    EXPECT_EQ(SplitEdges(a), 0);
    EXPECT_EQ(SplitEdges(b), 0);
    EXPECT_EQ(b.Faces().count(), 3);
    EXPECT_NEAR(CellMeasure(b), 1.0, 1e-15);
}

// Once installed, the structure library's repair call runs this pass.
TEST(CleanandRepair, InstalledAsTheRepairPass) {
    out::Capture quiet;
    FieldServer f("installed");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 1, 1, 0, 1, 1);
    Edge* e = NodeAt(m, 0, 0).EdgeMatch(NodeAt(m, 1, 1));
    e->Split(e->position(), nullptr);
    InstallRepairPass();
    ::CleanandRepair(f);
    repairPass = nullptr;
    EXPECT_EQ(SplitEdges(m), 0);
    EXPECT_EQ(m.Faces().count(), 4);
}

// Region moves of the pass: detached regions, touching regions of one
// material, pieces of a region. Structures on the box x in [-1, xmax] with
// gas on top (x < 0); cells are triangles on shared points.
class Regions : public ::testing::Test {
protected:
    Regions() : f_("regions") {
        f_.SetDimension(2);
        gas_ = &f_.MakeGas(*MakeMaterial("Gas"));
    }

    Mesh& Bulk(const char* material) { return f_.MakeBulk(*MakeMaterial(material)); }

    // A real node field "Dop" with the given value on every node of m.
    void Fill(Mesh& m, double v) {
        if (dop_ == nullptr) dop_ = new RealData(f_, Element::kNode, "Dop");
        for (Node* n : m.Nodes()) (*dop_)[*n] = v;
    }
    double DopAt(Mesh& m, double x, double y) {
        Node* n = PointOf(x, y).NodeofRegion(m);
        EXPECT_NE(n, nullptr) << x << " " << y;
        return n == nullptr ? -1.0 : (*dop_)[*n];
    }
    Coordinate& PointOf(double x, double y) { return meshtest::PointOf(f_, x, y); }

    // The whole box is covered once, and every side is shared right.
    void ExpectConforming(double box) {
        structuretest::Conformity c = structuretest::CheckConformity(f_);
        EXPECT_NEAR(c.measure, box, 1e-12 * box);
        EXPECT_NEAR(c.box, box, 1e-12 * box);
        EXPECT_EQ(c.badSides, 0);
        EXPECT_EQ(f_.SlotFault(), "");
    }

    // The bulk meshes of the material and their areas.
    std::vector<double> Areas(const char* material) {
        std::vector<double> areas;
        for (Mesh* m : f_.bulkMeshes())
            if (m->region()->pdbName() == material) areas.push_back(CellMeasure(*m));
        return areas;
    }

    out::Capture quiet_;
    FieldServer f_;
    Mesh* gas_;
    RealData* dop_ = nullptr;
};

// An oxide block with a row of gas between it and the silicon touches no
// other region and does not reach the bottom: the gas takes it over with
// its values; at the points the gas shared with it, the values meet as
// each side weighs them in the integral (the gas's cells there hold twice
// the oxide's share: 6 and 0 meet at 2).
TEST_F(Regions, BlockCutOffByAVoidRowBecomesGas) {
    Rect(*gas_, -1, 0, 1, 0, 2, 2);
    Rect(*gas_, 1, 2, 1, 0, 2, 2);
    Mesh& ox = Bulk("Oxide");
    Rect(ox, 0, 1, 2, 0, 2, 2);
    Mesh& si = Bulk("Silicon");
    Rect(si, 2, 3, 1, 0, 2, 2);
    Fill(*gas_, 0.0);
    Fill(ox, 6.0);
    Fill(si, 1.0);
    f_.CleanandRepair();
    ASSERT_EQ(f_.bulkMeshes().count(), 1);
    EXPECT_EQ(f_.bulkMeshes()[0], &si);
    EXPECT_EQ(f_.gasMesh(), gas_);
    EXPECT_EQ(gas_->Faces().count(), 16);
    EXPECT_NEAR(CellMeasure(*gas_), 6.0, 1e-12);
    EXPECT_EQ(si.atBottom, 1);
    ExpectConforming(8.0);
    EXPECT_EQ(DopAt(*gas_, 0.5, 1.0), 6.0);
    EXPECT_NEAR(DopAt(*gas_, 0.0, 1.0), 2.0, 1e-12);
    EXPECT_NEAR(DopAt(*gas_, 1.0, 2.0), 2.0, 1e-12);
    EXPECT_EQ(DopAt(*gas_, -1.0, 1.0), 0.0);
    ASSERT_EQ(f_.interfaceMeshes().count(), 1);
    EXPECT_EQ(f_.interfaceMeshes()[0]->region()->pdbName(), "Gas_Silicon");
}

// Two silicon regions on shared points become one mesh (the mesh whose
// nodes came later to the shared points absorbs the other); on the shared
// points the values become the means.
TEST_F(Regions, TouchingRegionsOfOneMaterialMerge) {
    Rect(*gas_, -1, 0, 1, 0, 2, 2);
    Mesh& a = Bulk("Silicon");
    Rect(a, 0, 1, 1, 0, 2, 2);
    Mesh& b = Bulk("Silicon");
    Rect(b, 1, 3, 2, 0, 2, 2);
    Fill(*gas_, 0.0);
    Fill(a, 1.0);
    Fill(b, 4.0);
    f_.CleanandRepair();
    ASSERT_EQ(f_.bulkMeshes().count(), 1);
    ASSERT_EQ(f_.bulkMeshes()[0], &b);
    EXPECT_EQ(b.Nodes().count(), 12);
    EXPECT_NEAR(CellMeasure(b), 6.0, 1e-12);
    ExpectConforming(8.0);
    for (double y : {0.0, 1.0, 2.0}) {
        EXPECT_EQ(DopAt(b, 1.0, y), 2.5);
        EXPECT_EQ(DopAt(b, 0.0, y), 1.0);
        EXPECT_EQ(DopAt(b, 2.0, y), 4.0);
    }
    ASSERT_EQ(f_.interfaceMeshes().count(), 1);
    EXPECT_EQ(f_.interfaceMeshes()[0]->Edges().count(), 2);
}

// Three separate pieces of one mesh end as three meshes; each piece
// standing on the bottom stays a region of its own even though no other
// region holds it.
TEST_F(Regions, ThreePiecesBecomeThreeMeshes) {
    Rect(*gas_, -1, 0, 1, 0, 5, 5);
    Mesh& si = Bulk("Silicon");
    for (double y : {0.0, 2.0, 4.0}) Rect(si, 0, 1, 1, y, y + 1, 1);
    for (double y : {1.0, 3.0}) Rect(*gas_, 0, 1, 1, y, y + 1, 1);
    Fill(si, 2.0);
    f_.MeshSplit();
    EXPECT_EQ(Areas("Silicon"), (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_EQ(f_.bulkMeshes()[0], &si);
    EXPECT_EQ(si.Faces().count(), 2);
    f_.CleanandRepair();
    EXPECT_EQ(Areas("Silicon"), (std::vector<double>{1.0, 1.0, 1.0}));
    for (Mesh* m : f_.bulkMeshes()) {
        EXPECT_EQ(m->atBottom, 1);
        for (Node* n : m->Nodes()) EXPECT_EQ((*dop_)[*n], 2.0);
    }
    EXPECT_EQ(f_.interfaceMeshes().count(), 3);
    ExpectConforming(10.0);
}

// A piece held to the rest of its region by one corner: it goes to the
// gas unless it reaches the bottom.
TEST_F(Regions, CornerTouchingPieceGoesToGasUnlessOnTheBottom) {
    using meshtest::NodeAt;
    {
        SCOPED_TRACE("above the bottom");
        Rect(*gas_, -1, 0, 1, 0, 3, 3);
        Mesh& si = Bulk("Silicon");
        Rect(si, 1, 2, 1, 0, 1, 1);  // the seed piece, on the bottom
        Rect(si, 0, 1, 1, 1, 3, 2);  // meets the seed at (1, 1) only
        Rect(*gas_, 0, 1, 1, 0, 1, 1);
        Rect(*gas_, 1, 2, 1, 1, 3, 2);
        f_.MeshSplit();
        f_.CleanandRepair();
        EXPECT_EQ(Areas("Silicon"), (std::vector<double>{1.0}));
        EXPECT_NEAR(CellMeasure(*f_.gasMesh()), 8.0, 1e-12);
        ExpectConforming(9.0);
    }
    {
        // Two triangles on the bottom that share the point (2, 1).
        SCOPED_TRACE("on the bottom");
        f_.clear();
        gas_ = &f_.MakeGas(*MakeMaterial("Gas"));
        Rect(*gas_, -1, 1, 2, 0, 2, 2);
        new Tri(*gas_, NodeAt(*gas_, 1, 0), NodeAt(*gas_, 2, 1), NodeAt(*gas_, 1, 1));
        new Tri(*gas_, NodeAt(*gas_, 1, 1), NodeAt(*gas_, 2, 1), NodeAt(*gas_, 1, 2));
        Mesh& si = Bulk("Silicon");
        new Tri(si, NodeAt(si, 1, 0), NodeAt(si, 2, 0), NodeAt(si, 2, 1));
        new Tri(si, NodeAt(si, 2, 1), NodeAt(si, 2, 2), NodeAt(si, 1, 2));
        f_.MeshSplit();
        EXPECT_EQ(Areas("Silicon"), (std::vector<double>{0.5, 0.5}));
        f_.CleanandRepair();
        EXPECT_EQ(Areas("Silicon"), (std::vector<double>{0.5, 0.5}));
        EXPECT_NEAR(CellMeasure(*f_.gasMesh()), 5.0, 1e-12);
        ExpectConforming(6.0);
    }
}

// Without a gas mesh a detached region has nowhere to go: it stays, and
// the pass says so.
TEST_F(Regions, DetachedRegionWithoutGasStays) {
    f_.clear();
    Mesh& ox = Bulk("Oxide");
    Rect(ox, 0, 1, 1, 0, 2, 2);
    Mesh& si = Bulk("Silicon");
    Rect(si, 2, 3, 1, 0, 2, 2);
    out::Capture cap;
    f_.CleanandRepair();
    EXPECT_EQ(f_.bulkMeshes().count(), 2);
    EXPECT_EQ(ox.atBottom, 0);
    EXPECT_NE(cap.out.find("Region Oxide reaches neither the bottom nor another region, but the structure has no "
                           "gas region to take it: it stays\n"),
              std::string::npos)
        << cap.out;
}

// Of several gas meshes the one with the smallest top becomes the gas mesh.
TEST_F(Regions, GasMeshIsTheOneOnTop) {
    Rect(*gas_, -1, 0, 1, 0, 2, 2);
    Mesh& si = Bulk("Silicon");
    Rect(si, 0, 2, 2, 0, 2, 2);
    Mesh& below = f_.MakeGas(*MakeMaterial("Gas"));
    Rect(below, 2, 3, 1, 0, 2, 2);
    ASSERT_EQ(f_.gasMesh(), &below);
    f_.CleanandRepair();
    EXPECT_EQ(f_.gasMesh(), gas_);
    EXPECT_EQ(f_.meshes().count(), 5);  // two gas meshes, silicon, two interfaces
}

// Two meshes of one material glued along a line: the nodes there take
// the mean of the two sides' values weighed by each side's share of the
// node's measure, so that the field's integral stays as it was. Cells of
// 1 x 1 holding 4 beside cells of 2 x 1 holding 0: the line's nodes weigh
// twice as much on the wider side and take 4/3; the integral (by the
// triangles' thirds, exact for the field linear in x) stays 8.
TEST_F(Regions, GlueKeepsTheIntegralAtTheSharedNodes) {
    Mesh& a = Bulk("Silicon");
    Rect(a, 0, 1, 1, 0, 2, 2);
    Mesh& b = Bulk("Silicon");
    Rect(b, 1, 3, 1, 0, 2, 2);
    Fill(a, 4.0);
    Fill(b, 0.0);
    a.Glue(b);
    ASSERT_EQ(f_.bulkMeshes().count(), 1);
    for (double y : {0.0, 1.0, 2.0}) EXPECT_NEAR(DopAt(a, 1.0, y), 4.0 / 3.0, 1e-12);
    double total = 0.0;
    for (Face* c : a.Faces()) {
        if (c == nullptr) continue;
        NodeSeq ns;
        c->nodes(ns);
        double sum = 0.0;
        for (Node* n : ns) sum += (*dop_)[*n];
        total += std::fabs(c->Size()) * sum / ns.count();
    }
    EXPECT_NEAR(total, 8.0, 1e-12);
}

// Glue finds the nodes of the two meshes on one place through points
// closer than the tolerance too, and makes them one (the two sides weigh
// alike there but for that offset: the values meet halfway).
TEST_F(Regions, GlueJoinsPointsWithinTheTolerance) {
    Mesh& a = Bulk("Silicon");
    Rect(a, 0, 1, 1, 0, 2, 2);
    Mesh& b = Bulk("Silicon");
    const double off = Location::epsilon / 4;
    ASSERT_GT(off, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            double x0 = 1 + i + (i == 0 ? off : 0), x1 = 2 + i, y0 = j, y1 = j + 1;
            Node& p = meshtest::NodeAt(b, x0, y0);
            Node& q = meshtest::NodeAt(b, x1, y0);
            Node& r = meshtest::NodeAt(b, x1, y1);
            Node& s = meshtest::NodeAt(b, i == 0 ? x0 : x1 - 1, y1);
            new Quad(b, p, q, r, s);
        }
    Fill(a, 1.0);
    Fill(b, 2.0);
    int points = f_.coordinates().count();
    ASSERT_EQ(points, 6 + 9);
    a.Glue(b);
    ASSERT_EQ(f_.bulkMeshes().count(), 1);
    EXPECT_EQ(a.Nodes().count(), 12);
    f_.coordinates().compact();
    EXPECT_EQ(f_.coordinates().count(), 12);
    for (double y : {0.0, 1.0, 2.0}) EXPECT_NEAR(DopAt(a, 1.0, y), 1.5, 1e-9);
    EXPECT_NEAR(CellMeasure(a), 6.0, 1e-12);
    EXPECT_EQ(f_.SlotFault(), "");
}

// Tensor-product regions built by init: an aniso oxide layer on silicon
// keeps its material, grid and interfaces; an aniso region touching a
// plain region of its material merges into one plain mesh.
class AnisoInit : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        InstallRepairPass();
    }
    void TearDown() override {
        repairPass = nullptr;
        BuildTest::TearDown();
    }
    // Distinct values of one axis of the points in [lo, hi] (um).
    int Lines(int axis, double lo, double hi) {
        std::vector<double> v;
        for (Coordinate* c : fs->coordinates()) {
            double x = c->get(axis) / 1e-4;
            if (x < lo - 1e-9 || x > hi + 1e-9) continue;
            bool seen = false;
            for (double w : v) seen = seen || std::fabs(w - x) < 1e-9;
            if (!seen) v.push_back(x);
        }
        return static_cast<int>(v.size());
    }
    out::Capture quiet_;
};

TEST_F(AnisoInit, OxideLayerOnSilicon) {
    Ok("line x loc=0 tag=top spacing=0.03; line x loc=0.1 tag=ox spacing=0.03; line x loc=1 tag=bot spacing=0.3;"
       "line y loc=0 tag=l spacing=0.4; line y loc=1 tag=r spacing=0.4;"
       "region oxide aniso xlo=top xhi=ox ylo=l yhi=r; region silicon xlo=ox xhi=bot ylo=l yhi=r; init");
    AniMesh* ox = nullptr;
    Mesh* si = nullptr;
    for (Mesh* m : fs->bulkMeshes()) {
        if (m->region()->pdbName() == "Oxide") ox = dynamic_cast<AniMesh*>(m);
        if (m->region()->pdbName() == "Silicon") si = m;
    }
    ASSERT_NE(ox, nullptr);
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(fs->bulkMeshes().count(), 2);
    int nx = Lines(0, 0.0, 0.1), ny = Lines(1, 0.0, 1.0);
    EXPECT_GE(nx, 4);
    EXPECT_GE(ny, 3);
    EXPECT_EQ(ox->nx(), nx);
    EXPECT_EQ(ox->ny(), ny);
    EXPECT_EQ(ox->Nodes().count(), nx * ny);
    EXPECT_EQ(ox->Faces().count(), (nx - 1) * (ny - 1));
    // The grid numbering and neighbours survive the pass.
    for (Node* n : ox->Nodes()) {
        int i = n->nodalIndex() % nx, j = n->nodalIndex() / nx;
        EXPECT_EQ(ox->At(i, j, 0), n);
        if (i > 0) {
            EXPECT_EQ(ox->XPrev(*n)->point()->y(), n->point()->y());
            EXPECT_LT(ox->XPrev(*n)->point()->x(), n->point()->x());
        }
    }
    EXPECT_EQ(ox->Find(Location(0.05e-4, 0.5e-4, 0)), ox->At(ox->Find(0.05e-4, 0), ox->Find(0.5e-4, 1), 0));
    std::vector<std::string> interfaces;
    for (Mesh* m : fs->interfaceMeshes()) {
        interfaces.push_back(m->region()->pdbName());
        if (m->region()->pdbName() == "Oxide_Silicon") {
            EXPECT_EQ(m->Edges().count(), ny - 1);
            EXPECT_EQ(static_cast<InterfaceMesh*>(m)->side1(), ox);
            EXPECT_EQ(static_cast<InterfaceMesh*>(m)->side2(), si);
        }
    }
    std::sort(interfaces.begin(), interfaces.end());
    EXPECT_EQ(interfaces, (std::vector<std::string>{"Gas_Oxide", "Oxide_Silicon"}));
    structuretest::Conformity c = structuretest::CheckConformity(*fs);
    EXPECT_NEAR(c.measure, c.box, 1e-12 * c.box);
    EXPECT_EQ(c.badSides, 0);
}

// In 3D under quad the aniso bricks share their faces with the bricks of
// the other regions.
TEST_F(AnisoInit, BrickLayerOnSilicon) {
    Ok("line x loc=0 tag=top spacing=0.05; line x loc=0.1 tag=ox spacing=0.05; line x loc=0.5 tag=bot spacing=0.2;"
       "line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r spacing=0.5;"
       "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=b spacing=0.5;"
       "region oxide aniso xlo=top xhi=ox ylo=l yhi=r zlo=f zhi=b;"
       "region silicon xlo=ox xhi=bot ylo=l yhi=r zlo=f zhi=b; init quad");
    AniMesh* ox = nullptr;
    for (Mesh* m : fs->bulkMeshes())
        if (m->region()->pdbName() == "Oxide") ox = dynamic_cast<AniMesh*>(m);
    ASSERT_NE(ox, nullptr);
    EXPECT_EQ(ox->Nodes().count(), 3 * 3 * 3);
    EXPECT_EQ(ox->Volumes().count(), 8);
    Node* n = ox->At(1, 1, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(ox->ZNext(*n)->point()->z(), 1e-4);
    int interfaceFaces = -1;
    for (Mesh* m : fs->interfaceMeshes())
        if (m->region()->pdbName() == "Oxide_Silicon") interfaceFaces = m->Faces().count();
    EXPECT_EQ(interfaceFaces, 4);
    structuretest::Conformity c = structuretest::CheckConformity(*fs);
    EXPECT_EQ(c.badSides, 0);
    EXPECT_NEAR(c.measure, c.box, 1e-12 * c.box);
}

// A region that only an aniso region holds in place stays where it is.
TEST_F(AnisoInit, AnisoRegionHoldsItsNeighbour) {
    Ok("line x loc=0 tag=top spacing=0.05; line x loc=0.1 tag=mid spacing=0.05; line x loc=1 tag=bot spacing=0.3;"
       "line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r spacing=0.5;"
       "region silicon xlo=top xhi=mid ylo=l yhi=r; region oxide aniso xlo=mid xhi=bot ylo=l yhi=r; init");
    std::vector<std::string> names;
    for (Mesh* m : fs->bulkMeshes()) {
        names.push_back(m->region()->pdbName() + (m->atBottom ? " bottom" : ""));
        EXPECT_EQ(m->kind(), m->region()->pdbName() == "Oxide" ? Mesh::kAni : Mesh::kBulk);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Silicon", "Oxide bottom"}));
    EXPECT_NEAR(CellMeasure(*fs->gasMesh()), 0.1e-4 * 1e-4, 1e-20);
}

TEST_F(AnisoInit, AnisoRegionMergesWithItsMaterial) {
    for (const char* lower : {"", "aniso"}) {
        SCOPED_TRACE(lower);
        Ok(std::string("line x loc=0 tag=top spacing=0.05; line x loc=0.1 tag=mid spacing=0.05;"
                       "line x loc=1 tag=bot spacing=0.3; line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r "
                       "spacing=0.5; region silicon aniso xlo=top xhi=mid ylo=l yhi=r;"
                       "region silicon ") +
           lower + " xlo=mid xhi=bot ylo=l yhi=r; init");
        ASSERT_EQ(fs->bulkMeshes().count(), 1);
        Mesh& si = *fs->bulkMeshes()[0];
        EXPECT_EQ(si.kind(), Mesh::kBulk);
        EXPECT_NEAR(CellMeasure(si), 1e-8, 1e-20);
        structuretest::Conformity c = structuretest::CheckConformity(*fs);
        EXPECT_EQ(c.badSides, 0);
        EXPECT_NEAR(c.measure, c.box, 1e-12 * c.box);
        EXPECT_EQ(fs->SlotFault(), "");
    }
}

}  // namespace
