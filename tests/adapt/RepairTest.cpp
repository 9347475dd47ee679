#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../mesh/RefineTestSupport.h"
#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Quad.h"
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

}  // namespace
