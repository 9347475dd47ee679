#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "../mesh/RefineTestSupport.h"
#include "../structure/StructureTestSupport.h"
#include "adapt/Adaptation.h"
#include "adapt/Collapse.h"
#include "adapt/ErrorEstimate.h"
#include "adapt/GridUpdate.h"
#include "adapt/KeepIntegral.h"
#include "adapt/Refine.h"
#include "device/DevController.h"
#include "mesh/Edge.h"
#include "mesh/Predicates.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Tet.h"
#include "mesh/Quad.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

using meshtest::NodeAt;
using meshtest::PointOf;
using meshtest::Rect;
using meshtest::TetBox;
using refinetest::CellMeasure;
using structuretest::CheckConformity;

double Linear(const Location& p) { return 1.0 + 2.0 * p.x - 3.0 * p.y + 0.5 * p.z; }

// The smallest signed measure of the mesh's cells (twice the x-y area of
// a triangle in its loop order, six times a tetrahedron's volume).
double SmallestSigned(Mesh& m) {
    double least = 1e300;
    ElementIter it = m.elements();
    while (++it) {
        Element& e = *it.current();
        if (e.Type() == Element::kFace) {
            const Face& f = static_cast<const Face&>(e);
            Location a = *f.LoopData()[0].Start()->point(), b = *f.LoopData()[1].Start()->point(),
                     c = *f.LoopData()[2].Start()->point();
            least = std::min(least, (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        } else if (e.Type() == Element::kVolume) {
            const Tet& t = static_cast<const Tet&>(e);
            least = std::min(least, SignVolTet(*t.NodeAt(0), *t.NodeAt(1), *t.NodeAt(2), *t.NodeAt(3)));
        }
    }
    return least;
}

// The interior edges of a two-dimensional mesh that the Delaunay pass
// would flip.
int Flippable(Mesh& m) {
    int n = 0;
    for (Edge* e : m.Edges()) {
        if (e->HasMark(Element::kShell) || e->HasMark(Element::kOnBoundary) || e->faceList().count() != 2) continue;
        Face* f1 = e->faceList()[0];
        Face* f2 = e->faceList()[1];
        if (!f1->IsTriangle() || !f2->IsTriangle()) continue;
        auto third = [&](Face* f) -> Location {
            for (int i = 0; i < 3; ++i) {
                Node* c = f->LoopData()[i].Start();
                if (c != e->head() && c != e->tail()) return *c->point();
            }
            return Location();
        };
        Location h = *e->head()->point(), t = *e->tail()->point(), a1 = third(f1), a2 = third(f2);
        if (cmcircle(h, a1, a2, t, 1e-6) == -1 && cmcircle(t, a1, a2, h, 1e-6) == -1) ++n;
    }
    return n;
}

// A structure of one or two regions with a linear node field "Lin".
class Adapting : public ::testing::Test {
protected:
    Adapting() : f_("adapting") {}

    void Fields() {
        lin_ = new RealData(f_, Element::kNode, "Lin");
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) (*lin_)[*n] = Linear(*n->point());
    }
    // Adaptation on with the given levels, every edge short enough to go.
    static void Settings(Mesh& m, double add, double del) {
        m.adaptOn = 1;
        m.errorAdd = add;
        m.errorDel = del;
        m.refineMin = 1e-6;
        m.refineMax = 1e3;
    }
    // Oxide over x 0 .. 1 beside silicon over 1 .. 3 (y 0 .. 2), a quarter
    // spacing, with their interface and the linear field.
    void OxideOnSilicon() {
        f_.SetDimension(2);
        ox_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
        si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
        Rect(*ox_, 0, 1, 4, 0, 2, 8);
        Rect(*si_, 1, 3, 8, 0, 2, 8);
    }
    // Oxide over x 0 .. 1 and nitride over 1.25 .. 3 (y 0 .. 2), silicon
    // made but left for the caller to fill between them; the nitride mesh
    // is returned.
    Mesh& OxideGapNitride() {
        f_.SetDimension(2);
        ox_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
        si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
        Mesh& ni = f_.MakeBulk(*MakeMaterial("Nitride"));
        Rect(*ox_, 0, 1, 4, 0, 2, 8);
        Rect(ni, 1.25, 3, 7, 0, 2, 8);
        return ni;
    }
    void Finish() {
        f_.MakeInterfaces();
        f_.CleanandRepair();
        Fields();
    }
    // The positions stored, then the interface moved 90 % of a silicon row
    // into the silicon, the linear field following.
    void GrowOxide() {
        f_.StoreLocations();
        for (Coordinate* c : f_.coordinates())
            if (c != nullptr && c->x() == 1.0) c->set(Location(1.0 + 0.9 * 0.25, c->y(), c->z()));
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) (*lin_)[*n] = Linear(*n->point());
    }
    // The oxide beside silicon grown into it: the oxide growing, the
    // silicon consumed.
    void OxideGrown() {
        OxideOnSilicon();
        Finish();
        GrowOxide();
        ox_->growthRole = 0;
        si_->growthRole = 1;
    }
    // Conforming, positively oriented, of the given measure, the linear
    // field exact at every node.
    void ExpectSound(double measure) {
        auto k = CheckConformity(f_);
        EXPECT_EQ(k.badSides, 0);
        EXPECT_NEAR(k.measure, measure, 1e-12 * measure);
        for (Mesh* m : f_.meshes()) {
            if (m->dim() != f_.dimension() || m->kind() == Mesh::kInterface) continue;
            EXPECT_GT(SmallestSigned(*m), 0.0) << m->region()->pdbName();
            for (Node* n : m->Nodes())
                EXPECT_NEAR((*lin_)[*n], Linear(*n->point()), 1e-12 * std::fabs(Linear(*n->point())));
        }
    }

    // Two rounds of refinement of the silicon cells within 0.3 of the
    // interface at x = 1, the check run after each.
    template <class Check>
    void RefineNearInterfaceTwice(RealData& error, RealData& errdose, const Check& check) {
        Settings(*si_, 0.02, 0.002);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            PresetError(*si_, error, errdose);
            for (Edge* e : si_->Edges())
                if (std::min(e->head()->point()->x(), e->tail()->point()->x()) < 1.3) error[*e] = 1.0;
            EXPECT_GT(AdaptNode(*si_, error, errdose, 0), 0);
            check();
        }
    }

    out::Capture quiet_;
    FieldServer f_;
    RealData* lin_ = nullptr;
    Mesh* ox_ = nullptr;
    Mesh* si_ = nullptr;
};

// The estimate is that of the linear interpolant's error: nothing for a
// linear field, h^2 f'' / 8 relative to the value for a parabola along an
// edge inside a uniform grid, and a node takes its largest edge's value.
TEST_F(Adapting, EstimateOfLinearAndQuadraticFields) {
    f_.SetDimension(2);
    Mesh& m = f_.MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 1, 8, 0, 1, 8);
    Fields();
    auto* quad = new RealData(f_, Element::kNode, "Quad");
    for (Node* n : m.Nodes()) (*quad)[*n] = 10.0 + n->point()->x() * n->point()->x();
    Settings(m, 0.02, 0.002);
    RealData& error = AdaptField(f_, "Error");
    RealData& errdose = AdaptField(f_, "ErrDose");
    double preset = m.AdaptPreset();
    PresetError(m, error, errdose);
    ErrNode(m, {lin_}, error, errdose);
    for (Edge* e : m.Edges()) EXPECT_NEAR(error[*e], preset, 1e-12);
    PresetError(m, error, errdose);
    ErrNode(m, {quad}, error, errdose);
    double h = 1.0 / 8;
    Edge* e = NodeAt(m, 0.5, 0.5).EdgeMatch(NodeAt(m, 0.5 + h, 0.5));
    ASSERT_NE(e, nullptr);
    double s = 10.0 + (0.5 + h) * (0.5 + h);
    EXPECT_NEAR(error[*e] - preset, 2.0 * h * h / (8.0 * s), 1e-12);
    // Along y the parabola is constant.
    Edge* across = NodeAt(m, 0.5, 0.5).EdgeMatch(NodeAt(m, 0.5, 0.5 + h));
    EXPECT_NEAR(error[*across], preset, 1e-12);
    double largest = -1e300;
    for (const OEdge& o : NodeAt(m, 0.5, 0.5).edgeList()) largest = std::max(largest, error[*o.edge]);
    EXPECT_DOUBLE_EQ(error[NodeAt(m, 0.5, 0.5)], largest);
}

// In three dimensions too a linear field adds nothing, and a parabola
// along x gives the same edge estimate as in two.
TEST_F(Adapting, EstimateOnTetrahedra) {
    f_.SetDimension(3);
    Mesh& m = f_.MakeBulk(*MakeMaterial("Silicon"));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) TetBox(m, Location(0.25 * i, 0.25 * j, 0.25 * k), Location(0.25, 0.25, 0.25));
    Fields();
    auto* quad = new RealData(f_, Element::kNode, "Quad");
    for (Node* n : m.Nodes()) (*quad)[*n] = 10.0 + n->point()->x() * n->point()->x();
    Settings(m, 0.02, 0.002);
    RealData& error = AdaptField(f_, "Error");
    RealData& errdose = AdaptField(f_, "ErrDose");
    double preset = m.AdaptPreset();
    PresetError(m, error, errdose);
    ErrNode(m, {lin_}, error, errdose);
    for (Edge* e : m.Edges()) EXPECT_NEAR(error[*e], preset, 1e-12);
    PresetError(m, error, errdose);
    ErrNode(m, {quad}, error, errdose);
    Edge* e = NodeAt(m, 0.5, 0.5, 0.5).EdgeMatch(NodeAt(m, 0.75, 0.5, 0.5));
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(error[*e] - preset, 2.0 * 0.0625 / (8.0 * (10.0 + 0.5625)), 1e-12);
}

// The gradients recovered for several fields at once are each field's
// own, to the bit, at every node or at the nodes asked for, on triangles
// (weighed by angle) and tetrahedra (by volume); a linear field's is its
// slope.
TEST_F(Adapting, GradientsOfSeveralFieldsAtOnceAreEachFieldsOwn) {
    for (int dim : {2, 3}) {
        SCOPED_TRACE(dim);
        FieldServer f("several");
        f.SetDimension(dim);
        Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
        if (dim == 2) {
            Rect(m, 0, 1, 6, 0, 1, 5);
        } else {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k)
                        TetBox(m, Location(i / 3.0, j / 3.0, k / 3.0), Location(1 / 3.0, 1 / 3.0, 1 / 3.0));
        }
        auto* slope = new RealData(f, Element::kNode, "Slope");
        auto* bump = new RealData(f, Element::kNode, "Bump");
        for (Node* n : m.Nodes()) {
            const Location& p = *n->point();
            (*slope)[*n] = 2.0 * p.x - 3.0 * p.y + 0.5;
            (*bump)[*n] = std::exp(-(p.x - 0.4) * (p.x - 0.4) / 0.02) * (1.0 + p.y * p.y);
        }
        std::unordered_set<const Node*> some;
        for (Node* n : m.Nodes())
            if (n->point()->x() < 0.5) some.insert(n);
        for (const std::unordered_set<const Node*>* needed : {static_cast<const std::unordered_set<const Node*>*>(nullptr),
                                                              static_cast<const std::unordered_set<const Node*>*>(&some)}) {
            const auto both = RecoveredGradients(m, {slope, bump}, needed);
            ASSERT_EQ(both.size(), 2u);
            int k = 0;
            for (RealData* field : {slope, bump}) {
                const auto alone = RecoveredGradient(m, *field, needed);
                for (Node* n : m.Nodes()) {
                    if (needed != nullptr && needed->count(n) == 0) continue;
                    auto a = alone.find(n), b = both[k].find(n);
                    ASSERT_TRUE(a != alone.end() && b != both[k].end());
                    EXPECT_TRUE(a->second.x == b->second.x && a->second.y == b->second.y && a->second.z == b->second.z);
                    if (field == slope) {
                        EXPECT_NEAR(b->second.x, 2.0, 1e-12);
                        EXPECT_NEAR(b->second.y, -3.0, 1e-12);
                    }
                }
                ++k;
            }
        }
    }
}

// Refinement of marked inner and border edges, in two regions with an
// interface and in a tetrahedral box; then coarsening of the whole.
TEST_F(Adapting, RefineThenCoarsenKeepsTheStructureSound) {
    struct Case {
        const char* name;
        std::function<void(FieldServer&)> build;
        double measure;
    };
    const std::vector<Case> cases = {
        {"two triangle regions",
         [](FieldServer& f) {
             f.SetDimension(2);
             Rect(f.MakeBulk(*MakeMaterial("Oxide")), 0, 1, 4, 0, 2, 8);
             Rect(f.MakeBulk(*MakeMaterial("Silicon")), 1, 3, 8, 0, 2, 8);
         },
         6.0},
        {"tetrahedral box",
         [](FieldServer& f) {
             f.SetDimension(3);
             Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j)
                     for (int k = 0; k < 3; ++k) TetBox(m, Location(i, j, k), Location(1, 1, 1));
         },
         27.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f_.clear();
        c.build(f_);
        f_.MakeInterfaces();
        f_.CleanandRepair();
        Fields();
        RealData& error = AdaptField(f_, "Error");
        RealData& errdose = AdaptField(f_, "ErrDose");
        int before = 0;
        for (Mesh* m : f_.bulkMeshes()) {
            Settings(*m, 0.02, 0.002);
            PresetError(*m, error, errdose);
            before += m->Nodes().count();
            // Every other edge above the refinement level.
            int i = 0;
            for (Edge* e : m->Edges())
                if (i++ % 2 == 0) error[*e] = 1.0;
        }
        int refined = 0;
        for (Mesh* m : f_.bulkMeshes()) refined += AdaptRefine(*m, error);
        f_.CleanandRepair();
        EXPECT_GT(refined, 0);
        ExpectSound(c.measure);
        // Each marked edge once: the new edges start at 0.
        for (Mesh* m : f_.bulkMeshes())
            for (Edge* e : m->Edges()) EXPECT_LE(error[*e], m->AdaptAddLevel());
        int after = 0;
        for (Mesh* m : f_.bulkMeshes()) after += m->Nodes().count();
        EXPECT_GT(after, before);
        // Everything below the removal level: the added nodes go again.
        int removed = 0;
        for (Mesh* m : f_.bulkMeshes()) {
            PresetError(*m, error, errdose);
            removed += AdaptRemove(*m, error, errdose);
        }
        f_.CleanandRepair();
        EXPECT_GT(removed, 0);
        ExpectSound(c.measure);
    }
}

// The integral of a node field over a two-dimensional mesh as the anneal
// weighs it: the piecewise-linear one, except that the two halves of a
// grid rectangle share it as its box dual.
double Integral(Mesh& m, RealData& v) {
    std::vector<Element*> cells;
    for (Face* f : m.Faces()) cells.push_back(f);
    return CellIntegral(cells, v);
}

// Silicon under a column of gas cells, a steep profile in x below the
// surface. Each adaptation splits the surface edges, which the gas shares,
// then their halves, and inserts nodes inside with Delaunay flips after:
// every refinement leaves both meshes sound and keeps the profile's
// integral, where the cavities cut again and the flips alone lose or gain
// percents of it.
TEST_F(Adapting, RepeatedSurfaceRefinementKeepsShellsAndDose) {
    f_.SetDimension(2);
    Mesh& gas = f_.MakeGas(*MakeMaterial("Gas"));
    si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
    Rect(gas, -0.25, 0, 1, 0, 1, 2);
    Rect(*si_, 0, 2, 4, 0, 1, 2);
    Finish();
    RealData& dose = *new RealData(f_, Element::kNode, "Dose");
    for (Node* n : si_->Nodes()) dose[*n] = 1e18 * std::exp(-std::pow((n->point()->x() - 0.3) / 0.2, 2));
    const double before = Integral(*si_, dose);
    Settings(*si_, 0.02, 0.002);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RealData& error = AdaptField(f_, "Error");
        RealData& errdose = AdaptField(f_, "ErrDose");
        PresetError(*si_, error, errdose);
        for (Edge* e : si_->Edges())
            if (std::min(e->head()->point()->x(), e->tail()->point()->x()) < 0.6) error[*e] = 1.0;
        int gasNodes = gas.Nodes().count();
        ASSERT_NO_THROW(AdaptNode(*si_, error, errdose, 0));
        EXPECT_GT(gas.Nodes().count(), gasNodes);
        auto k = CheckConformity(f_);
        EXPECT_EQ(k.badSides, 0);
        EXPECT_NEAR(k.measure, 2.25, 1e-12);
        EXPECT_GT(SmallestSigned(*si_), 0.0);
        EXPECT_NEAR(Integral(*si_, dose), before, 1e-10 * before);
        // Every border edge of either mesh has one cell besides its shell.
        for (Mesh* m : {&gas, si_})
            for (Edge* e : m->Edges()) EXPECT_EQ(e->faceList().count(), 2) << m->region()->pdbName();
    }
}

// A grid of `rows` rows over x 0 .. 0.1 and two columns `width` wide in
// y, in silicon: thin rows of long cells where width is much more than
// 0.1 / rows. `splits` is what the case expects the adaptation to add.
struct RowsCase {
    const char* name;
    int rows;
    double width;
    int splits;
};

Mesh& RowsGrid(FieldServer& f, const RowsCase& c) {
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 0.1, c.rows, 0, 2 * c.width, 2);
    f.CleanandRepair();
    return m;
}

// Every cell of m (shells aside) spans no more than `row` in x: it lies
// between two neighbouring rows of a grid of rows that high.
void ExpectCellsWithinOneRow(Mesh& m, double row) {
    ElementIter it = m.elements();
    while (++it) {
        if (it.current()->HasMark(Element::kShell)) continue;
        NodeSeq corners;
        it.current()->nodes(corners);
        double lo = 1e300, hi = -1e300;
        for (Node* n : corners) {
            lo = std::min(lo, n->point()->x());
            hi = std::max(hi, n->point()->x());
        }
        EXPECT_LE(hi - lo, row * (1 + 1e-9));
    }
}

// The long inner side of thin rows is not split, whatever its estimate:
// the flips would join its midpoint to the rows above and below, cells
// across several rows whose interpolant of a profile of depth alone varies
// along the rows. The same side between square cells is split.
TEST_F(Adapting, LongSideOfThinRowsIsLeftToTheRows) {
    for (const RowsCase& c : {RowsCase{"thin rows", 10, 0.5, 0}, RowsCase{"square cells", 2, 0.05, 1}}) {
        SCOPED_TRACE(c.name);
        FieldServer f("rows");
        Mesh& m = RowsGrid(f, c);
        RealData& depth = *new RealData(f, Element::kNode, "Depth");
        for (Node* n : m.Nodes()) depth[*n] = 1e18 * std::exp(-std::pow(n->point()->x() / 0.03, 2));
        Settings(m, 0.02, 0.002);
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        PresetError(m, error, errdose);
        Edge* side = NodeAt(m, 0.05, 0).EdgeMatch(NodeAt(m, 0.05, c.width));
        ASSERT_NE(side, nullptr);
        error[*side] = 1.0;
        const int nodes = m.Nodes().count();
        ASSERT_NO_THROW(AdaptNode(m, error, errdose, 0));
        EXPECT_EQ(m.Nodes().count() - nodes, c.splits);
        EXPECT_GT(SmallestSigned(m), 0.0);
        // Every cell lies between two neighbouring rows of the drawn grid.
        ExpectCellsWithinOneRow(m, 0.1 / c.rows);
    }
}

// A long border side of thin rows marked for refinement is split with the
// sides a line across the rows beneath it cuts, down to the far border:
// every row line and diagonal of the column, each at its middle, so that
// every cell stays between two neighbouring rows and every new node lies
// on the line across. Between square cells the side is split alone. The
// field varies along the rows only, linearly, which no fan would move.
TEST_F(Adapting, LongBorderSideOfThinRowsCutsTheRowsAcross) {
    for (const RowsCase& c : {RowsCase{"thin rows", 10, 0.5, 21}, RowsCase{"square cells", 2, 0.05, 1}}) {
        SCOPED_TRACE(c.name);
        FieldServer f("rows");
        Mesh& m = RowsGrid(f, c);
        RealData& lateral = *new RealData(f, Element::kNode, "Lateral");
        for (Node* n : m.Nodes()) lateral[*n] = 1e18 * (1.0 + n->point()->y());
        Settings(m, 0.02, 0.002);
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        PresetError(m, error, errdose);
        Edge* side = NodeAt(m, 0, 0).EdgeMatch(NodeAt(m, 0, c.width));
        ASSERT_NE(side, nullptr);
        error[*side] = 1.0;
        std::vector<const Node*> before;
        for (Node* n : m.Nodes()) before.push_back(n);
        const int nodes = m.Nodes().count();
        ASSERT_NO_THROW(AdaptNode(m, error, errdose, 0));
        EXPECT_EQ(m.Nodes().count() - nodes, c.splits);
        EXPECT_GT(SmallestSigned(m), 0.0);
        for (Node* n : m.Nodes()) {
            if (std::find(before.begin(), before.end(), n) != before.end()) continue;
            EXPECT_NEAR(n->point()->y(), 0.5 * c.width, 1e-9 * c.width);
            EXPECT_NEAR(lateral[*n], 1e18 * (1.0 + 0.5 * c.width), 1e9);
        }
        ExpectCellsWithinOneRow(m, 0.1 / c.rows);
    }
}

// A merge that would invert a cell or leave it flat changes nothing; one
// that does not takes the node out.
TEST_F(Adapting, NodalReplaceRefusesInversion) {
    // The neighbour above (0.5, 0.5) moved down to y makes its star
    // non-convex: merged into (0.25, 0.5) the cell of (0.5, 0.5), (0.75,
    // 0.75) and that neighbour turns over (y 0.6) or has no area (0.625: on
    // the line from (0.25, 0.5) to (0.75, 0.75)); into (0.75, 0.5) none.
    for (double y : {0.6, 0.625}) {
        SCOPED_TRACE(y);
        f_.clear();
        f_.SetDimension(2);
        Mesh& m = f_.MakeBulk(*MakeMaterial("Silicon"));
        Rect(m, 0, 1, 4, 0, 1, 4);
        f_.CleanandRepair();
        Fields();
        Node& a = NodeAt(m, 0.5, 0.5);
        Node& b = NodeAt(m, 0.25, 0.5);
        Node& c = NodeAt(m, 0.75, 0.5);
        Node& moved = NodeAt(m, 0.5, 0.75);
        moved.point()->set(Location(0.5, y, 0.0));
        (*lin_)[moved] = Linear(*moved.point());
        int cells = m.Faces().count();
        EXPECT_LT(ReplaceScore(a, b), -0.5);
        EXPECT_FALSE(NodalReplace(m, a, b));
        EXPECT_EQ(m.Faces().count(), cells);
        EXPECT_GT(ReplaceScore(a, c), -0.5);
        EXPECT_TRUE(NodalReplace(m, a, c));
        EXPECT_EQ(m.Faces().count(), cells - 2);
        ExpectSound(1.0);
    }
}

// A node on the interface of two regions merges with both its copies and
// its interface copy, or not at all: a cell of the other region that would
// turn over refuses the merge, and nothing changes.
TEST_F(Adapting, InterfaceMergeMovesEveryCopy) {
    OxideOnSilicon();
    Finish();
    Mesh& ox = *ox_;
    Mesh& si = *si_;
    auto counts = [&] {
        std::vector<int> n;
        for (Mesh* m : f_.meshes()) n.push_back(m->Nodes().count()), n.push_back(m->ElementCount());
        return n;
    };
    auto interfaceNodes = [&] {
        int n = 0;
        for (Mesh* m : f_.meshes())
            if (m->kind() == Mesh::kInterface) n += m->Nodes().count();
        return n;
    };
    ASSERT_EQ(interfaceNodes(), 9);
    Node& a = NodeAt(si, 1.0, 1.0);
    Node& b = NodeAt(si, 1.0, 0.75);
    ASSERT_EQ(a.point()->nodes().count(), 3);
    // An oxide node beside the interface pulled toward it: moving the
    // interface node down turns an oxide cell over.
    Node& p = NodeAt(ox, 0.75, 0.75);
    Location was = *p.point();
    ASSERT_GT(ReplaceScore(a, b), -0.5);
    p.point()->set(Location(0.9, 0.9, 0.0));
    (*lin_)[p] = Linear(*p.point());
    ASSERT_GT(SmallestSigned(ox), 0.0);
    std::vector<int> before = counts();
    EXPECT_LT(ReplaceScore(a, b), -0.5);
    EXPECT_FALSE(NodalReplace(si, a, b));
    EXPECT_EQ(counts(), before);
    ExpectSound(6.0);
    // Back in place: every copy goes, the interface keeps a chain.
    p.point()->set(was);
    (*lin_)[p] = Linear(was);
    auto points = [&] {
        int n = 0;
        for (Coordinate* c : f_.coordinates()) n += c != nullptr;
        return n;
    };
    int oxNodes = ox.Nodes().count(), siNodes = si.Nodes().count(), pointsBefore = points();
    EXPECT_TRUE(NodalReplace(si, a, b));
    f_.CleanandRepair();
    EXPECT_EQ(ox.Nodes().count(), oxNodes - 1);
    EXPECT_EQ(si.Nodes().count(), siNodes - 1);
    EXPECT_EQ(interfaceNodes(), 8);
    EXPECT_EQ(points(), pointsBefore - 1);
    for (Mesh* m : f_.meshes())
        if (m->kind() == Mesh::kInterface) {
            EXPECT_EQ(m->Edges().count(), 7);
            for (Node* n : m->Nodes()) EXPECT_EQ(n->point()->nodes().count(), 3);
        }
    ExpectSound(6.0);
    // A corner of the interface (on the outer boundary) stays.
    EXPECT_LT(ReplaceScore(NodeAt(si, 1.0, 0.0), NodeAt(si, 1.0, 0.25)), -0.5);
}

// A merge that keeps the integrals gives every region back the
// piecewise-linear integral of a curved field over the cells it changed:
// an inner silicon node, and a node of the interface, which takes its
// oxide copy along (the oxide holding a third of the silicon's value, as
// a segregated dopant does). A positive linear field, which every
// triangulation integrates exactly, keeps its values. Merged without
// keeping, the same nodes move each region's integral.
TEST_F(Adapting, MergeKeepsEachRegionsIntegral) {
    struct Case {
        const char* name;
        double ax, ay, bx, by;
        bool oxideChanges;
    };
    const Case cases[] = {{"inside the silicon", 1.5, 1.0, 1.5, 0.75, false},
                          {"on the interface", 1.0, 1.0, 1.0, 0.75, true}};
    for (const Case& c : cases) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", not kept"));
            f_.clear();
            OxideOnSilicon();
            Finish();
            RealData& dose = *new RealData(f_, Element::kNode, "Dose");
            RealData& ramp = *new RealData(f_, Element::kNode, "Ramp");
            auto rampAt = [](const Location& p) { return 10.0 + p.x + p.y; };
            for (Mesh* m : {ox_, si_})
                for (Node* n : m->Nodes()) {
                    const Location& p = *n->point();
                    double g = 1e18 * std::exp(-(std::pow(p.x - 1.2, 2) + std::pow(p.y - 1.1, 2)) / 0.2);
                    dose[*n] = m == ox_ ? g / 3.0 : g;
                    ramp[*n] = rampAt(p);
                }
            const double oxBefore = Integral(*ox_, dose), siBefore = Integral(*si_, dose);
            ASSERT_TRUE(NodalReplace(*si_, NodeAt(*si_, c.ax, c.ay), NodeAt(*si_, c.bx, c.by), keep));
            const double oxAfter = Integral(*ox_, dose), siAfter = Integral(*si_, dose);
            if (keep) {
                EXPECT_NEAR(siAfter, siBefore, 1e-12 * siBefore);
                EXPECT_NEAR(oxAfter, oxBefore, 1e-12 * oxBefore);
                for (Mesh* m : {ox_, si_})
                    for (Node* n : m->Nodes()) EXPECT_NEAR(ramp[*n], rampAt(*n->point()), 1e-12);
            } else {
                EXPECT_GT(std::fabs(siAfter / siBefore - 1), 1e-3);
                if (c.oxideChanges) {
                    EXPECT_GT(std::fabs(oxAfter / oxBefore - 1), 1e-3);
                }
            }
            ExpectSound(6.0);
        }
    }
}

// Oxide beside silicon, the silicon refined at the interface and then
// coarsened, with no repair pass between: the interface line follows
// every split and every removal, so that each of its edges is a plain
// edge with a copy in both regions and each of its nodes sits on a point
// of both.
TEST_F(Adapting, InterfaceLineFollowsRefinementAndRemoval) {
    OxideOnSilicon();
    Finish();
    Mesh* line = nullptr;
    for (Mesh* m : f_.meshes())
        if (m->kind() == Mesh::kInterface) line = m;
    ASSERT_NE(line, nullptr);
    auto expectLine = [&] {
        int siAtInterface = 0;
        for (Node* n : si_->Nodes()) siAtInterface += n->point()->x() == 1.0;
        EXPECT_EQ(line->Nodes().count(), siAtInterface);
        EXPECT_EQ(line->Edges().count(), siAtInterface - 1);
        ElementSeq copies;
        for (Edge* e : line->Edges()) {
            EXPECT_TRUE(e->isEdge2());
            e->ElementMatch(copies);
            EXPECT_EQ(copies.count(), 3);
        }
        for (Node* n : line->Nodes()) {
            EXPECT_GT(n->edgeList().count(), 0);
            EXPECT_EQ(n->point()->nodes().count(), 3);
        }
    };
    RealData& error = AdaptField(f_, "Error");
    RealData& errdose = AdaptField(f_, "ErrDose");
    RefineNearInterfaceTwice(error, errdose, expectLine);
    EXPECT_GT(line->Nodes().count(), 9);
    PresetError(*si_, error, errdose);
    EXPECT_GT(AdaptRemove(*si_, error, errdose), 0);
    expectLine();
    f_.CleanandRepair();
    ExpectSound(6.0);
}

// The same in three dimensions: oxide over x 0 .. 1 beside silicon over
// 1 .. 3 (y, z 0 .. 1, cubes of 0.5), the silicon refined at the interface
// twice and then coarsened. The interface faces follow every split: each
// is a triangle of plain edges whose corners and edges have copies in both
// regions, together they cover the interface once, and every silicon node
// on the interface is one of their corners.
TEST_F(Adapting, InterfaceFacesFollowRefinementAndRemoval) {
    f_.SetDimension(3);
    ox_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
    si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                TetBox(i < 2 ? *ox_ : *si_, Location(0.5 * i, 0.5 * j, 0.5 * k), Location(0.5, 0.5, 0.5));
    Finish();
    Mesh* face = nullptr;
    for (Mesh* m : f_.meshes())
        if (m->kind() == Mesh::kInterface) face = m;
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->dim(), 2);
    auto expectFaces = [&] {
        int siAtInterface = 0;
        for (Node* n : si_->Nodes()) siAtInterface += n->point()->x() == 1.0;
        EXPECT_EQ(face->Nodes().count(), siAtInterface);
        double area = 0.0;
        for (Face* g : face->Faces()) {
            EXPECT_TRUE(g->IsTriangle());
            area += std::fabs(g->Size());
        }
        EXPECT_NEAR(area, 1.0, 1e-12);
        ElementSeq copies;
        for (Edge* e : face->Edges()) {
            EXPECT_TRUE(e->isEdge2());
            e->ElementMatch(copies);
            EXPECT_EQ(copies.count(), 3);
        }
        for (Node* n : face->Nodes()) {
            EXPECT_GT(n->edgeList().count(), 0);
            EXPECT_EQ(n->point()->nodes().count(), 3);
        }
    };
    expectFaces();
    RealData& error = AdaptField(f_, "Error");
    RealData& errdose = AdaptField(f_, "ErrDose");
    RefineNearInterfaceTwice(error, errdose, expectFaces);
    EXPECT_GT(face->Nodes().count(), 9);
    PresetError(*si_, error, errdose);
    AdaptRemove(*si_, error, errdose);
    expectFaces();
    f_.CleanandRepair();
    ExpectSound(3.0);
}

// Silicon under oxide, the interface moved 90 % of a silicon row down:
// the squeezed silicon cells go, shortest first, nothing inverts.
TEST_F(Adapting, GridUpdateRemovesSqueezedCells) {
    OxideGrown();
    Mesh& ox = *ox_;
    Mesh& si = *si_;
    int siNodes = si.Nodes().count();
    // Grid addition wants its settings, which a structure without a
    // parameter database does not have: refused before anything changes.
    try {
        f_.GridUpd(1);
        ADD_FAILURE() << "no refusal";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "zero grid parameters found");
    }
    EXPECT_EQ(si.Nodes().count(), siNodes);
    f_.GridUpd(0);
    const LocationData& saved = *f_.savedLocations();
    for (Edge* e : si.Edges()) {
        if (e->HasMark(Element::kShell)) continue;
        double was = (saved[*e->head()] - saved[*e->tail()]).Length();
        EXPECT_GE(e->Length() / was, 0.2);
    }
    EXPECT_EQ(si.Nodes().count(), siNodes - 9);
    ExpectSound(6.0);
    // The oxide has grown: its free edges longer than the limit are split.
    int oxNodes = ox.Nodes().count();
    EXPECT_GT(GridAdd(ox, 0.3), 0);
    f_.CleanandRepair();
    EXPECT_GT(ox.Nodes().count(), oxNodes);
    EXPECT_EQ(GridAdd(si, 0.3), 0);  // not growing
    ExpectSound(6.0);
}

// One call of GridSub sweeps the removable edges shortest first: of the
// squeezed edges of the grown oxide (0.025 long), the one of the silicon
// node pulled 0.01 further goes first, and others with it in the same call.
TEST_F(Adapting, GridSubRemovesTheShortestFirst) {
    OxideGrown();
    Node& n = NodeAt(*si_, 1.25, 1.0);
    Coordinate* p = n.point();
    p->set(Location(1.24, 1.0, 0.0));
    (*lin_)[n] = Linear(*p);
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    int nodes = si_->Nodes().count();
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 1e-8), 1);
    EXPECT_LT(si_->Nodes().count(), nodes - 1);
    for (Node* x : si_->Nodes()) EXPECT_NE(x->point(), p);
    f_.CleanandRepair();
    ExpectSound(6.0);
}

// A silicon node pulled almost onto the interface leaves a flat triangle
// on it whose edges have not shrunk enough for the edge phase: the
// triangle phase takes the node out, nothing inverts.
TEST_F(Adapting, GridSubRemovesAFlatBorderTriangle) {
    OxideOnSilicon();
    Finish();
    f_.StoreLocations();
    Node& n = NodeAt(*si_, 1.25, 1.0);
    n.point()->set(Location(1.02, 0.875, 0.0));
    (*lin_)[n] = Linear(*n.point());
    si_->growthRole = 1;
    int nodes = si_->Nodes().count();
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 0.03), 1);
    EXPECT_EQ(si_->Nodes().count(), nodes - 1);
    f_.CleanandRepair();
    ExpectSound(6.0);
    // A growing mesh keeps its flat triangles.
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    Node& o = NodeAt(*si_, 1.25, 0.5);
    o.point()->set(Location(1.02, 0.375, 0.0));
    (*lin_)[o] = Linear(*o.point());
    si_->growthRole = 0;
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 0.03), 0);
}

// A silicon node pulled to 0.01 of an interface node, a neighbour placed so
// that merging it there would turn a cell over (and the interface node may
// not leave its straight interface): no collapse removes the short edge,
// so the cells around the pulled node go to the oxide, whether it grows
// or is passive, and Delaunay flips around them follow. An oxide consumed
// as well takes none: one consumed material does not turn into another,
// and the edge stays. The full update carries the give through (or
// leaves the edge) to a sound structure.
TEST_F(Adapting, GridSubGivesCellsWhenNoCollapse) {
    struct Case {
        int oxideRole;
        int result;
        int moved;
    };
    for (const Case& c : {Case{0, 2, 6}, Case{3, 2, 6}, Case{1, 0, 0}}) {
        SCOPED_TRACE(c.oxideRole);
        f_.clear();
        OxideOnSilicon();
        Finish();
        f_.StoreLocations();
        Node& a = NodeAt(*si_, 1.25, 1.0);
        Node& p = NodeAt(*si_, 1.25, 1.25);
        Node& i = NodeAt(*si_, 1.0, 1.0);
        a.point()->set(Location(1.01, 1.0, 0.0));
        p.point()->set(Location(1.1, 1.048, 0.0));
        for (Node* n : {&a, &p}) (*lin_)[*n] = Linear(*n->point());
        Node* from = nullptr;
        Node* to = nullptr;
        ASSERT_LT(CollapseScore(*a.EdgeMatch(i), from, to), -0.5);
        ExpectSound(6.0);
        si_->growthRole = 1;
        ox_->growthRole = c.oxideRole;
        for (Mesh* m : f_.meshes()) m->ClearChecked();
        int siCells = si_->Faces().count(), oxCells = ox_->Faces().count();
        EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 0.03), c.result);
        EXPECT_EQ(si_->Faces().count(), siCells - c.moved);
        EXPECT_EQ(ox_->Faces().count(), oxCells + c.moved);
        // Flips around the given cells leave no edge the Delaunay pass
        // would flip.
        EXPECT_EQ(Flippable(*ox_), 0);
        ExpectSound(6.0);
    }
    // With both consumed, the cells must not go to and fro: the update
    // ends.
    for (int oxideRole : {0, 1}) {
        SCOPED_TRACE(oxideRole);
        f_.clear();
        OxideOnSilicon();
        Finish();
        f_.StoreLocations();
        NodeAt(*si_, 1.25, 1.0).point()->set(Location(1.01, 1.0, 0.0));
        NodeAt(*si_, 1.25, 1.25).point()->set(Location(1.1, 1.048, 0.0));
        for (Mesh* m : f_.meshes())
            for (Node* n : m->Nodes()) (*lin_)[*n] = Linear(*n->point());
        si_->growthRole = 1;
        ox_->growthRole = oxideRole;
        f_.GridUpd(0);
        ExpectSound(6.0);
    }
}

// Oxide grown 90 % of a row into silicon: grid addition along the motion
// splits the oxide edge at each moved interface node that points back
// along the motion when it is longer than twice perp.add.dist; boundary
// edges go by bound.add.dist; the straight interface gets no corner nodes.
TEST_F(Adapting, GridAddPerpSplitsAlongTheMotion) {
    struct Case {
        double perp, bound;
        int splits;
    };
    for (const Case& c : {Case{0.2, 1.0, 9}, Case{0.25, 1.0, 0}, Case{1.0, 0.1, 8}}) {
        SCOPED_TRACE(c.perp);
        f_.clear();
        OxideGrown();
        Mesh& ox = *ox_;
        int oxNodes = ox.Nodes().count();
        EXPECT_EQ(GridAddPerp(ox, *f_.savedLocations(), PerpLimits{c.perp, 10.0, c.bound, 10.0}), c.splits);
        f_.CleanandRepair();
        EXPECT_GE(ox.Nodes().count(), oxNodes + c.splits);
        ExpectSound(6.0);
    }
}

// The second removal pass takes the growing and passive meshes fewest
// nodes first (list order among equals); with every flag 3 it alone
// removes the squeezed cells, and at verbosity 2 the update prints its
// time.
TEST_F(Adapting, SecondPassGoesByNodeCount) {
    OxideOnSilicon();
    Mesh& ox = *ox_;
    Mesh& si = *si_;
    Mesh& ni = f_.MakeBulk(*MakeMaterial("Nitride"));
    Mesh& po = f_.MakeBulk(*MakeMaterial("PolySilicon"));
    Rect(ni, 3, 3.5, 1, 0, 2, 8);
    Rect(po, 3.5, 4, 1, 0, 2, 8);
    Finish();
    for (Mesh* m : f_.bulkMeshes()) m->growthRole = 3;
    EXPECT_EQ(NonShrink(f_), (std::vector<Mesh*>{&ni, &po, &ox, &si}));
    ni.growthRole = 1;
    po.growthRole = 2;
    ox.growthRole = 0;
    EXPECT_EQ(NonShrink(f_), (std::vector<Mesh*>{&ox, &si}));
    for (Mesh* m : f_.bulkMeshes()) m->growthRole = 3;
    GrowOxide();
    int siNodes = si.Nodes().count();
    int verbosity = simopts.verbosity;
    simopts.verbosity = 2;
    quiet_.out.clear();
    f_.GridUpd(0);
    simopts.verbosity = verbosity;
    EXPECT_NE(quiet_.out.find("Grid Update "), std::string::npos);
    EXPECT_LT(si.Nodes().count(), siNodes);
    ExpectSound(8.0);
}

// Oxide over x 0 .. 1, a silicon column over 1 .. 1.25 and nitride over
// 1.25 .. 3 (y 0 .. 2): the silicon/nitride interface node at (1.25, 1)
// pulled to 0.05 of the oxide interface leaves a flat silicon triangle on
// it whose edges have not shrunk enough for the edge phase. The node is
// shared with the nitride, which has no cell joining it to the oxide
// interface, so it could not merge into a foot point there: the triangle
// phase makes no split (a split would only add a point to the oxide and
// the silicon and cut the flat triangle in two, a sliver where the foot
// lies near a corner) and the structure is left as it was.
TEST_F(Adapting, GridSubMakesNoSplitASharedCornerCannotFollow) {
    OxideGapNitride();
    Rect(*si_, 1, 1.25, 1, 0, 2, 8);
    Finish();
    f_.StoreLocations();
    Node& n = NodeAt(*si_, 1.25, 1.0);
    n.point()->set(Location(1.05, 0.875, 0.0));
    for (Node* x : n.point()->nodes()) (*lin_)[*x] = Linear(*n.point());
    ExpectSound(6.0);
    si_->growthRole = 1;
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    auto counts = [&] {
        std::vector<int> c;
        int points = 0;
        for (Coordinate* p : f_.coordinates()) points += p != nullptr;
        c.push_back(points);
        for (Mesh* m : f_.meshes()) c.push_back(m->Nodes().count()), c.push_back(m->ElementCount());
        return c;
    };
    const std::vector<int> before = counts();
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 0.06), 0);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(n.point()->x(), 1.05);
    EXPECT_EQ(n.point()->y(), 0.875);
    f_.CleanandRepair();
    ExpectSound(6.0);
}

// A removal-only update (the room for a native layer) keeps every dose:
// the triangle phase, which takes out the corner of a flat border
// triangle, gives each region back the integral of a curved field when
// asked to keep integrals where the corner merges into a neighbour (its
// point its own), and changes no region where the corner is shared with
// the nitride (no merge can follow a split at its foot point). The oxide
// holds a third and the nitride half of the silicon's values, as
// segregated dopants do.
TEST_F(Adapting, GridSubTrianglePhaseKeepsEachRegionsIntegral) {
    struct Case {
        const char* name;
        bool nitride;
        double x, y, abstol;
        int result;
    };
    const Case cases[] = {{"merged into a neighbour", false, 1.02, 0.875, 0.03, 1},
                          {"shared with the nitride", true, 1.05, 0.875, 0.06, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f_.clear();
        Mesh* ni = nullptr;
        if (c.nitride) {
            ni = &OxideGapNitride();
            Rect(*si_, 1, 1.25, 1, 0, 2, 8);
        } else {
            OxideOnSilicon();
        }
        Finish();
        RealData& dose = *new RealData(f_, Element::kNode, "Dose");
        auto valueAt = [&](const Mesh* m, const Location& p) {
            double g = 1e18 * std::exp(-(std::pow(p.x - 1.2, 2) + std::pow(p.y - 1.1, 2)) / 0.2);
            return m == ox_ ? g / 3.0 : m == ni ? g / 2.0 : g;
        };
        for (Mesh* m : f_.bulkMeshes())
            for (Node* n : m->Nodes()) dose[*n] = valueAt(m, *n->point());
        f_.StoreLocations();
        Node& moved = NodeAt(*si_, 1.25, 1.0);
        moved.point()->set(Location(c.x, c.y, 0.0));
        for (Node* x : moved.point()->nodes()) {
            (*lin_)[*x] = Linear(*x->point());
            dose[*x] = valueAt(x->mesh(), *x->point());
        }
        si_->growthRole = 1;
        std::vector<std::pair<Mesh*, double>> before;
        for (Mesh* m : f_.bulkMeshes()) before.emplace_back(m, Integral(*m, dose));
        for (Mesh* m : f_.meshes()) m->ClearChecked();
        EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, c.abstol, -1.0, true), c.result);
        for (auto& [m, was] : before)
            EXPECT_NEAR(Integral(*m, dose), was, 1e-12 * was) << m->region()->pdbName();
        f_.CleanandRepair();
        ExpectSound(6.0);
    }
}

// A give that would leave a mesh joined at a point only is refused and
// changes nothing. Oxide over x 0 .. 1, a silicon column of squares over
// 1 .. 1.25 and nitride over 1.25 .. 3: one silicon square is cut into
// two triangles along its diagonal from (1, 0.75) to its corner Y on the
// nitride, and Y is pulled towards that diagonal's other end so that the
// diagonal is short (it was shorter still at the stored positions, so no
// triangle is flatter than then). The diagonal joins two borders, so no
// merge removes it. A fan of more than one cell takes a square along
// (no triangle: not given); a single triangle given away would leave the
// other triangle and the square beyond touching at its corner.
TEST_F(Adapting, GiveRefusedWhereAMeshWouldBeJoinedAtAPoint) {
    OxideGapNitride();
    for (int j = 0; j < 8; ++j) {
        double ya = 0.25 * j, yb = 0.25 * (j + 1);
        Node& a = NodeAt(*si_, 1.0, ya);
        Node& b = NodeAt(*si_, 1.25, ya);
        Node& c = NodeAt(*si_, 1.25, yb);
        Node& d = NodeAt(*si_, 1.0, yb);
        if (j == 3) {
            new Tri(*si_, a, b, c);
            new Tri(*si_, a, c, d);
        } else {
            new Quad(*si_, a, b, c, d);
        }
    }
    si_->geomDirty = 0;  // the squares stay squares
    Finish();
    ASSERT_EQ(si_->Faces().count(), 9);
    Node& y = NodeAt(*si_, 1.25, 1.0);
    y.point()->set(Location(1.05, 0.8, 0.0));
    f_.StoreLocations();
    y.point()->set(Location(1.1, 0.85, 0.0));
    for (Node* x : y.point()->nodes()) (*lin_)[*x] = Linear(*y.point());
    ExpectSound(6.0);
    si_->growthRole = 1;
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    auto counts = [&] {
        std::vector<int> n;
        for (Mesh* m : f_.meshes()) n.push_back(m->Nodes().count()), n.push_back(m->ElementCount());
        return n;
    };
    std::vector<int> before = counts();
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.2, 0.15), 0);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(si_->Faces().count(), 9);
    ExpectSound(6.0);
}

// The interface node at (1, 1) pushed 0.2 into the silicon makes a corner
// of the border between the regions, on a circle of radius 0.256 through
// it and its two interface neighbours: each of its two border edges (0.32
// long) gets a midpoint, with a node in every copy, when it is at least
// Corner.Add long and the radius within Max.Radius. Candidate splits are
// kept out by large perp.add.dist and bound.add.dist.
TEST_F(Adapting, GridAddPerpInsertsAtACorner) {
    struct Case {
        double maxRadius, cornerAdd;
        int splits;
    };
    for (const Case& c : {Case{10.0, 0.1, 2}, Case{0.25, 0.1, 0}, Case{10.0, 0.33, 0}}) {
        SCOPED_TRACE(testing::Message() << c.maxRadius << " " << c.cornerAdd);
        f_.clear();
        OxideOnSilicon();
        Finish();
        f_.StoreLocations();
        Node& n = NodeAt(*si_, 1.0, 1.0);
        n.point()->set(Location(1.2, 1.0, 0.0));
        for (Node* x : n.point()->nodes()) (*lin_)[*x] = Linear(*n.point());
        ox_->growthRole = 0;
        si_->growthRole = 1;
        ExpectSound(6.0);
        int points = 0;
        for (Coordinate* p : f_.coordinates()) points += p != nullptr;
        EXPECT_EQ(GridAddPerp(*ox_, *f_.savedLocations(), PerpLimits{10.0, c.maxRadius, 10.0, c.cornerAdd}),
                  c.splits);
        int after = 0;
        for (Coordinate* p : f_.coordinates()) after += p != nullptr;
        EXPECT_EQ(after, points + c.splits);
        if (c.splits > 0)
            for (double y : {0.875, 1.125}) {
                Coordinate& mid = PointOf(f_, 1.1, y, 0.0);
                EXPECT_EQ(mid.nodes().count(), 3) << y;  // oxide, silicon, interface
            }
        f_.CleanandRepair();
        ExpectSound(6.0);
    }
}

// The grid update in a tetrahedral box: oxide over x 0 .. 1 beside
// silicon over 1 .. 3 (y, z 0 .. 1, cubes of 0.5), the silicon's inner
// node at (1.5, 0.5, 0.5) pulled to 0.03 of the interface (inside its
// star, so nothing inverts): its edges to the interface shrink to an
// eighth, and the update merges it away. On its own, with the edge phase
// kept out (no edge short or shrunk enough), the tetrahedron phase takes
// it out of the thin tetrahedra on the interface.
TEST_F(Adapting, GridUpdateOfATetrahedralBox) {
    auto build = [&] {
        f_.clear();
        f_.SetDimension(3);
        ox_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
        si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k)
                    TetBox(i < 2 ? *ox_ : *si_, Location(0.5 * i, 0.5 * j, 0.5 * k), Location(0.5, 0.5, 0.5));
        Finish();
        f_.StoreLocations();
        Node& n = NodeAt(*si_, 1.5, 0.5, 0.5);
        n.point()->set(Location(1.03, 0.45, 0.475));
        (*lin_)[n] = Linear(*n.point());
        ox_->growthRole = 0;
        si_->growthRole = 1;
        ExpectSound(3.0);
    };
    build();
    int nodes = si_->Nodes().count();
    f_.GridUpd(0);
    EXPECT_EQ(si_->Nodes().count(), nodes - 1);
    const LocationData& saved = *f_.savedLocations();
    for (Edge* e : si_->Edges()) {
        if (e->HasMark(Element::kShell)) continue;
        double was = (saved[*e->head()] - saved[*e->tail()]).Length();
        EXPECT_GE(e->Length() / was, 0.2);
    }
    ExpectSound(3.0);
    build();
    for (Mesh* m : f_.meshes()) m->ClearChecked();
    nodes = si_->Nodes().count();
    EXPECT_EQ(GridSub(*si_, f_.savedLocations(), 0.05, 0.045), 1);
    EXPECT_EQ(si_->Nodes().count(), nodes - 1);
    f_.CleanandRepair();
    ExpectSound(3.0);
}

}  // namespace

namespace {

// The device controller's regridding as installed: the mesh adapts with
// the settings it holds (no parameter database read), "Error" gets edge
// values, and a steep junction profile gains nodes around the junction.
TEST_F(Adapting, DeviceRegridUsesTheHeldSettings) {
    f_.SetDimension(1);
    Mesh& m = f_.MakeBulk(*MakeMaterial("Silicon"));
    for (int i = 0; i < 20; ++i) new Edge(m, NodeAt(m, 0.1 * i, 0), NodeAt(m, 0.1 * (i + 1), 0));
    f_.CleanandRepair();
    Fields();
    auto* profile = new RealData(f_, Element::kNode, "Potential");
    for (Node* n : m.Nodes()) (*profile)[*n] = 1.0 + std::tanh((n->point()->x() - 1.0) / 0.05);
    Settings(m, 0.01, 0.001);
    InstallDeviceRegrid();
    int nodes = m.Nodes().count();
    ASSERT_TRUE(static_cast<bool>(DevController::regrid));
    EXPECT_GT(DevController::regrid(f_, {{&m, {profile}}}, 0, [] {}), 0);
    DevController::regrid = nullptr;
    EXPECT_EQ(m.errorAdd, 0.01);
    EXPECT_GT(m.Nodes().count(), nodes);
    RealData* error = f_.RealFindMatch("Error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->DefinedOn(Element::kEdge));
    // The new nodes lie near the junction.
    int near = 0;
    for (Node* n : m.Nodes())
        if (std::fabs(n->point()->x() - 1.0) < 0.3) ++near;
    EXPECT_GE(near, 7 + m.Nodes().count() - nodes - 2);
    ExpectSound(2.0);
}

// A silicon column 0-2 um of 20 edges, set to adapt, holding a step of
// `field` (a tanh 0.05 um wide) at 1 um.
Mesh& StepColumn(FieldServer& f, const char* field, RealData*& profile) {
    f.SetDimension(1);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    for (int i = 0; i < 20; ++i) new Edge(m, NodeAt(m, 0.1 * i, 0), NodeAt(m, 0.1 * (i + 1), 0));
    f.CleanandRepair();
    m.BuildBoundary();
    profile = new RealData(f, Element::kNode, field);
    for (Node* n : m.Nodes()) (*profile)[*n] = 1.0 + std::tanh((n->point()->x() - 1.0) / 0.05);
    m.adaptOn = 1;
    m.errorAdd = 0.01;
    m.errorDel = 0.001;
    m.refineMin = 1e-6;
    m.refineMax = 1e3;
    return m;
}

// A failed adaptation's put-back reads the structure from its text, which
// does not hold a contact's width and depth: they go over by name, so a
// device's currents keep their area.
TEST(AdaptPutBack, KeepsTheStructureAndTheContactsArea) {
    out::Capture quiet;
    FieldServerList* saved = fslist;
    fslist = new FieldServerList(5);
    auto* f = new FieldServer("putback");
    fslist->append(f);
    RealData* profile = nullptr;
    Mesh& m = StepColumn(*f, "Potential", profile);
    ContactBound& c = MakeContactBound(*f, *MakeBound("anode"));
    c.Build(&FieldServer::RegionOf(m), nullptr, -0.01, 0.01, -1e30, 1e30, -1e30, 1e30);
    c.SetWidth(1e4);
    c.SetDepth(2e4);
    const int nodes = f->MaxNodes();
    try {
        RunAdaptation(*f, {"TEST"}, [&]() -> int {
            RealData& error = AdaptField(*f, "Error");
            RealData& errdose = AdaptField(*f, "ErrDose");
            ErrNode(m, {profile}, error, errdose);
            EXPECT_GT(DiffAdaptNode(error, errdose, m, 0), 0);
            throw std::bad_alloc();
        });
        ADD_FAILURE() << "the adaptation did not fail";
    } catch (const AdaptFailed& failed) {
        EXPECT_STREQ(failed.what(), "out of memory");
        EXPECT_GT(f->MaxNodes(), nodes);
        FieldServer& back = PutBack(*f, failed);
        EXPECT_EQ(back.MaxNodes(), nodes);
        int contacts = 0;
        for (Bound* b : back.bounds()) {
            if (b == nullptr || !b->isContact()) continue;
            ++contacts;
            EXPECT_EQ(b->name(), "anode");
            EXPECT_EQ(b->width(), 1e4);
            EXPECT_EQ(b->depth(), 2e4);
            EXPECT_EQ(b->nodes().count(), 1);
        }
        EXPECT_EQ(contacts, 1);
    }
    delete fslist;
    fslist = saved;
}

// Adaptations that share a held text put back as one: the second, failing
// after a change of its own, leaves the structure as it was before the
// first (whose refinement went through), and writes no text of its own.
TEST(AdaptPutBack, HeldTextPutsSeveralAdaptationsBackAsOne) {
    out::Capture quiet;
    FieldServerList* saved = fslist;
    fslist = new FieldServerList(5);
    auto* f = new FieldServer("held");
    fslist->append(f);
    RealData* profile = nullptr;
    Mesh& m = StepColumn(*f, "Boron", profile);
    auto refine = [&] {
        RealData& error = AdaptField(*f, "Error");
        RealData& errdose = AdaptField(*f, "ErrDose");
        ErrNode(m, {profile}, error, errdose);
        return ImpAdaptNode(error, errdose, m);
    };
    const int nodes = f->MaxNodes();
    std::string held;
    EXPECT_GT(RunAdaptation(*f, {"TEST"}, refine, &held), 0);
    EXPECT_FALSE(held.empty());
    const int first = f->MaxNodes();
    EXPECT_GT(first, nodes);
    try {
        RunAdaptation(
            *f, {"TEST"},
            [&]() -> int {
                EXPECT_GT(refine(), 0);
                throw std::bad_alloc();
            },
            &held);
        ADD_FAILURE() << "the adaptation did not fail";
    } catch (const AdaptFailed& failed) {
        EXPECT_TRUE(held.empty());
        EXPECT_GT(f->MaxNodes(), first);
        FieldServer& back = PutBack(*f, failed);
        EXPECT_EQ(back.MaxNodes(), nodes);
    }
    delete fslist;
    fslist = saved;
}

// An adaptation that leaves a cell of no area fails, and its put-back
// gives the structure as it found it, every cell's geometry sound: the
// next solve, or any command, would otherwise fail on that cell.
TEST(AdaptPutBack, ACellOfNoAreaFailsTheAdaptation) {
    out::Capture quiet;
    FieldServerList* saved = fslist;
    fslist = new FieldServerList(5);
    auto* f = new FieldServer("flat");
    fslist->append(f);
    f->SetDimension(2);
    Mesh& m = f->MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 1, 4, 0, 1, 4);
    f->CleanandRepair();
    const int nodes = f->MaxNodes();
    const Location inner(0.5, 0.5, 0.0), beside(0.75, 0.5, 0.0);
    try {
        RunAdaptation(*f, {"TEST"}, [&]() -> int {
            for (Coordinate* c : f->coordinates())
                if (c != nullptr && (*c - inner).Length() < 1e-9) c->set(beside);
            return 1;
        });
        ADD_FAILURE() << "the adaptation did not fail";
    } catch (const AdaptFailed& failed) {
        EXPECT_NE(std::string(failed.what()).find("zero area"), std::string::npos) << failed.what();
        FieldServer& back = PutBack(*f, failed);
        EXPECT_EQ(back.MaxNodes(), nodes);
        int cells = 0;
        for (Mesh* each : back.meshes()) {
            if (each->dim() != 2 || each->kind() == Mesh::kInterface) continue;
            ElementIter it = each->elements();
            while (++it) {
                if (it.current()->HasMark(Element::kShell)) continue;
                EXPECT_NO_THROW(it.current()->GeomData());
                ++cells;
            }
        }
        EXPECT_EQ(cells, 32);
    }
    delete fslist;
    fslist = saved;
}

}  // namespace
