/*
 * Cut lines through small hand-built meshes are checked against values known in advance, and then
 * the reduction of grid lines for plotting. In the cut tests, ParseVector turns option values into
 * an axis, an origin and a direction, Parse1D intersects that line with the field server's meshes
 * to give sample positions, and BuildData1D fills in the values of the selected expression.
 * Elements are created first, then SetDim and BuildBoundary run, and the mesh is cut or copied
 * after that. The expression sits in the global SelectBuf, which outlives a test, so the tests
 * that set it also clear it.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "../mesh/MeshTestSupport.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "pde/PlotVariable.h"
#include "plot/CutLine.h"
#include "plot/CutTables.h"
#include "plot/PlotCopy.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/TclInterp.h"

namespace {

// Oxide over x in [0, 1] cm and silicon over [1, 3], y in [0, 2], with a
// node field Q of random values.
class CutLineTest : public ::testing::Test {
protected:
    // The generator has a fixed seed, so the random node values repeat from run to run and a
    // failure can be reproduced.
    void SetUp() override {
        interp_ = std::make_unique<TclInterp_cl>(Tcl_CreateInterp(), 1);
        f_ = std::make_unique<FieldServer>("CutLineTest");
        f_->SetDimension(2);
        Mesh& ox = f_->MakeBulk(*MakeMaterial("Oxide"));
        meshtest::Rect(ox, 0, 1, 2, 0, 2, 2);
        Mesh& si = f_->MakeBulk(*MakeMaterial("Silicon"));
        meshtest::Rect(si, 1, 3, 4, 0, 2, 2);
        for (Mesh* m : {&ox, &si}) {
            m->SetDim(2);
            m->BuildBoundary();
        }
        q_ = new RealData(*f_, Element::kNode, "Q");
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // The mesh is part of the key because the nodes at x = 1 exist once in oxide and once in
        // silicon, with different random values. Keyed by position alone, the silicon value would
        // overwrite the oxide one.
        for (Mesh* m : {&ox, &si})
            for (Node* n : m->Nodes()) {
                (*q_)[*n] = u(gen);
                at_[{m, Key(n->position())}] = (*q_)[*n];
            }
        SelectBuf = "Q";
    }
    // SelectBuf is global and must be emptied here, or the next test would start with this
    // selection. The server goes before the interpreter, the reverse of their creation.
    void TearDown() override {
        SelectBuf.clear();
        f_.reset();
        interp_.reset();
    }
    // The coordinates are compared without a tolerance, so a lookup succeeds only if a sample
    // falls on the node's position to the last bit.
    static std::pair<double, double> Key(const Location& p) { return {p.x, p.y}; }

    std::unique_ptr<TclInterp_cl> interp_;
    std::unique_ptr<FieldServer> f_;
    RealData* q_ = nullptr;
    std::map<std::pair<const Mesh*, std::pair<double, double>>, double> at_;
};

TEST_F(CutLineTest, ValuesAtGridLinesAreTheNodeValues) {
    struct Case {
        std::optional<double> x, y;
        int samples;
    };
    double um = 1.0 / simopts.lengthScale;  // option values are in the user's unit
    // The sample counts follow from the grid lines crossed. A cut along x meets 3 in oxide (0,
    // 0.5, 1) and 5 in silicon (1, 1.5, 2, 2.5, 3), so 8 in all; a cut along y stays in one
    // material and meets y = 0, 1, 2. The case y = 0 runs along the outer edge of both meshes,
    // which must still count as inside.
    for (const Case& c : {Case{std::nullopt, 1.0 * um, 3 + 5}, Case{0.5 * um, std::nullopt, 3},
                          Case{std::nullopt, 0.0, 8}, Case{2.5 * um, std::nullopt, 3}}) {
        CutLine line = ParseVector(2, c.x, c.y, std::nullopt);
        CutSamples s = Parse1D(*f_, line);
        BuildData1D(*interp_, *f_, SelectBuf, s);
        ASSERT_EQ(s.count(), c.samples);
        for (int i = 0; i < s.count(); ++i) {
            // The origin supplies the fixed coordinate and the sample position replaces the one
            // along the cut: x for axis 0, y for axis 1.
            Location p = line.origin;
            (line.axis == 0 ? p.x : p.y) = s.position[i];
            // At x = 1 two samples share a position, and MeshOf tells which material's node value
            // to expect.
            auto it = at_.find({&s.MeshOf(i), Key(p)});
            ASSERT_NE(it, at_.end()) << "sample " << i << " at " << p << " is no node of its mesh";
            EXPECT_NEAR(s.value[i], it->second, 1e-12) << p;
        }
        // Positions ascend; the material boundary gives two samples.
        for (int i = 1; i < s.count(); ++i) EXPECT_LE(s.position[i - 1], s.position[i]);
    }
}

TEST_F(CutLineTest, BoundarySamplesAndTables) {
    CutSamples s = Parse1D(*f_, ParseVector(2, std::nullopt, 0.5 / simopts.lengthScale, std::nullopt));
    BuildData1D(*interp_, *f_, SelectBuf, s);
    ASSERT_EQ(s.count(), 8);
    // Samples 0 to 2 are oxide at x = 0, 0.5 and 1, and samples 3 to 7 are silicon from x = 1 on.
    // The interface therefore appears twice at the same position, with the material changing
    // between indices 2 and 3.
    EXPECT_EQ(s.position[2], 1.0);
    EXPECT_EQ(s.position[3], 1.0);
    EXPECT_EQ(s.Material(2), "Oxide");
    EXPECT_EQ(s.Material(3), "Silicon");
    // Between grid lines the value is linear in the nodes': at y = 0.5 the
    // cells' diagonals make it the mean of the two nodes across.
    std::string table = LayersTable(s);
    // The comparison takes the text up to and including the first newline, so the header is pinned
    // but the layer rows are not.
    EXPECT_EQ(table.substr(0, table.find('\n') + 1), "{         Start\t      Finish\t    Integral\tMaterial}\n");
    // With no samples at all, both tables must shrink to their header line instead of failing.
    CutSamples none;
    EXPECT_EQ(LayersTable(none), "{         Start\t      Finish\t    Integral\tMaterial}\n");
    EXPECT_EQ(Print1DTable(none), "{   Distance\t     Value\t Material }\n");
}

// The axis is the coordinate left free once the others are fixed: in 2D an x value gives axis 1,
// and in 3D x and z give axis 1 while y and z give axis 0. If all three are given in 3D, x and y
// decide and the cut runs along z. Too few values give axis -1, which ParseVector returns without
// complaint; the exception comes from Parse1D.
TEST_F(CutLineTest, LinesTheOptionsDoNotDefineAreRefused) {
    CutLine none = ParseVector(2, std::nullopt, std::nullopt, 1.0);
    EXPECT_EQ(none.axis, -1);
    try {
        Parse1D(*f_, none);
        ADD_FAILURE();
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "a cut line in 2 dimensions needs xvalue or yvalue");
    }
    CutLine l = ParseVector(2, 0.5, std::nullopt, std::nullopt);
    EXPECT_EQ(l.axis, 1);
    EXPECT_DOUBLE_EQ(l.origin.x, 0.5 * simopts.lengthScale);
    EXPECT_EQ(l.direction.y, 1.0);
    EXPECT_EQ(ParseVector(3, 1.0, std::nullopt, 2.0).axis, 1);
    EXPECT_EQ(ParseVector(3, 1.0, 1.0, 2.0).axis, 2);
    EXPECT_EQ(ParseVector(3, std::nullopt, 1.0, 2.0).axis, 0);
    EXPECT_EQ(ParseVector(3, 1.0, std::nullopt, std::nullopt).axis, -1);
    EXPECT_EQ(ParseVector(1, std::nullopt, std::nullopt, std::nullopt).axis, 0);
}

// The cut itself does not depend on the selection, so Parse1D succeeds and the error arises in
// BuildData1D. The exception must carry both the parser's message and, at its end, the sentence
// naming the expression.
TEST_F(CutLineTest, ASelectionThatDoesNotCompile) {
    SelectBuf = "nosuchname";
    CutSamples s = Parse1D(*f_, ParseVector(2, std::nullopt, 1.0, std::nullopt));
    // This text stands for a result already in the interpreter. The check after the catch requires
    // the failed build to leave it exactly as it was, with the parser's message reported through
    // the exception alone.
    interp_->AppendResult("kept");
    try {
        BuildData1D(*interp_, *f_, SelectBuf, s);
        ADD_FAILURE();
    } catch (const TervanError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("Unable to parse expression nosuchname"), std::string::npos) << m;
        // 45 is the length of the expected closing sentence and has to change along with it.
        EXPECT_EQ(m.substr(m.size() - 45), "Error in Building an equation from nosuchname");
    }
    EXPECT_EQ(interp_->Result(), "kept");
}

TEST(CutLineCorner, ALineTouchingACornerGivesNoPiece) {
    TclInterp_cl interp(Tcl_CreateInterp(), 1);
    FieldServer f("CutLineCorner");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Nitride"));
    // One triangle whose apex (1, 1) is all a line y = 1 meets.
    new Tri(m, meshtest::NodeAt(m, 0, 0), meshtest::NodeAt(m, 2, 0), meshtest::NodeAt(m, 1, 1));
    m.SetDim(2);
    m.BuildBoundary();
    SelectBuf = "x";
    double um = 1.0 / simopts.lengthScale;
    // The three lines touch the apex, pass above it and pass below the base. BuildData1D is called
    // on the empty samples too, since it must accept a cut that meets nothing.
    for (double y : {1.0, 1.5, -0.5}) {
        CutSamples s = Parse1D(f, ParseVector(2, std::nullopt, y * um, std::nullopt));
        EXPECT_EQ(s.count(), 0) << y;
        BuildData1D(interp, f, SelectBuf, s);
    }
    // Halfway up, the line crosses the left side at x = 0.5 and the right side at x = 1.5. The
    // ends are pinned, while the number of samples between them is left open.
    CutSamples mid = Parse1D(f, ParseVector(2, std::nullopt, 0.5 * um, std::nullopt));
    ASSERT_GE(mid.count(), 2);
    EXPECT_DOUBLE_EQ(mid.position.front(), 0.5);
    EXPECT_DOUBLE_EQ(mid.position.back(), 1.5);
    SelectBuf.clear();
}

// A block 10 nm square whose top right corner lies an ulp inside the cut
// lines y = 2 um and x = 2 um (as a deposited layer's side may, away from
// the value the options give), with cells 0.37 nm thin along both sides at
// that corner: read from their size, the ulp put the lines outside them,
// and the cuts along the sides stopped 2 nm short of the corner.
TEST(CutLineSide, ACutAlongASideReadsItWholeThroughThinCells) {
    TclInterp_cl interp(Tcl_CreateInterp(), 1);
    FieldServer f("CutLineSide");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Oxide"));
    const double side = 2.0;  // um
    // The coordinate is taken from ParseVector so that it carries the same rounding as the cuts
    // made below; nextafter then gives the nearest double below it. A literal might differ from
    // the cut's coordinate by some other amount.
    const double c = ParseVector(2, std::nullopt, side, std::nullopt).origin.y;
    const double X = std::nextafter(c, 0.0), Y = X;
    // These lengths are in cm: the block is 10 nm wide, the thin cells reach 2 nm from the corner,
    // and they are 0.37 nm thick.
    const double L = 1e-6, a = 2e-7, h = 3.7e-8;
    Node& k = meshtest::NodeAt(m, X, Y);
    Node& p = meshtest::NodeAt(m, X - a, Y);
    Node& q = meshtest::NodeAt(m, X, Y - a);
    Node& sTop = meshtest::NodeAt(m, X - a, Y - h);
    Node& tSide = meshtest::NodeAt(m, X - h, Y - a);
    Node& w = meshtest::NodeAt(m, X - L, Y - L);
    Node& topLeft = meshtest::NodeAt(m, X - L, Y);
    Node& bottomRight = meshtest::NodeAt(m, X, Y - L);
    // Three triangles meet at the corner k, the outer two being the thin ones along the top and
    // right sides. The five that follow fan out from the opposite corner w and fill the rest of
    // the square without gaps.
    new Tri(m, k, p, sTop);
    new Tri(m, k, sTop, tSide);
    new Tri(m, k, tSide, q);
    new Tri(m, w, topLeft, p);
    new Tri(m, w, p, sTop);
    new Tri(m, w, sTop, tSide);
    new Tri(m, w, tSide, q);
    new Tri(m, w, q, bottomRight);
    m.SetDim(2);
    m.BuildBoundary();
    SelectBuf = "x+2*y";
    struct Case {
        std::optional<double> x, y;
        double fixed;  // the other coordinate of the side, cm
    };
    for (const Case& cs : {Case{std::nullopt, side, Y}, Case{side, std::nullopt, X}}) {
        CutLine line = ParseVector(2, cs.x, cs.y, std::nullopt);
        CutSamples s = Parse1D(f, line);
        BuildData1D(interp, f, SelectBuf, s);
        ASSERT_GE(s.count(), 2) << line.axis;
        // X and Y are equal, so the same end points hold for both cuts. The tolerance of 1e-18 cm
        // is far below the 2e-7 cm by which a cut ending at the thin cells would fall short.
        EXPECT_NEAR(s.position.front(), X - L, 1e-18) << line.axis;
        EXPECT_NEAR(s.position.back(), X, 1e-18) << line.axis;
        // x + 2y (in the user's unit) is linear, so the trapezoids give its
        // integral exactly.
        double integral = 0.0;
        for (int i = 1; i < s.count(); ++i)
            integral += 0.5 * (s.value[i - 1] + s.value[i]) * (s.position[i] - s.position[i - 1]);
        // The running coordinate integrates from X - L to X as (X^2 - (X - L)^2) / 2 = L (X - L /
        // 2), and the fixed one gives L times its value. The factor 2 belongs to y, so it changes
        // sides with the axis. Positions are in cm but values in the user's unit, hence one
        // division by the length scale.
        double along = L * (X - L / 2), across = L * cs.fixed;
        double want = (line.axis == 0 ? along + 2 * across : across + 2 * along) / simopts.lengthScale;
        EXPECT_NEAR(integral / want, 1.0, 1e-9) << line.axis;
    }
    SelectBuf.clear();
}

TEST(PlotCopy, GridLinesOfTheStructureOnATensorMesh) {
    InstallPlotCopy();
    FieldServer f("Grid");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    // 501 distinct x lines, one pair closer than the others.
    meshtest::Rect(m, 0, 1, 500, 0, 2, 2);
    // The column at 300/500 moves half a spacing left to 299.5/500, which makes it and 299/500 the
    // closest pair. Merging them at their mean brings 501 lines down to 500, and the line at
    // 301/500 moves up to index 300.
    for (Node* n : m.Nodes())
        if (n->position().x == 300.0 / 500) n->point()->set(Location(300.0 / 500 - 0.5 / 500, n->position().y, 0));
    m.SetDim(2);
    m.BuildBoundary();
    FieldServer* copy = MakePlot(f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "GridPlot");
    EXPECT_EQ(f.plotCopy(), copy);
    ASSERT_EQ(copy->bulkMeshes().count(), 1);
    auto& grid = static_cast<AniMesh&>(*copy->bulkMeshes()[0]);
    const std::vector<double>& x = grid.Lines(0);
    ASSERT_EQ(x.size(), 500u);
    EXPECT_DOUBLE_EQ(x[299], (299.0 / 500 + 299.5 / 500) / 2);
    EXPECT_DOUBLE_EQ(x[300], 301.0 / 500);
    EXPECT_EQ(grid.Lines(1), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(grid.nz(), 1);
    EXPECT_EQ(PlotGridLines(f, 0), x);
    // Unchanged structure: the same copy; changed: rebuilt in place.
    EXPECT_EQ(MakePlot(f), copy);
    f.SetStale();
    EXPECT_EQ(MakePlot(f), copy);
    // A count that is still 1 shows that the rebuild replaced the old grid mesh and did not add a
    // second one.
    EXPECT_EQ(copy->bulkMeshes().count(), 1);
}

TEST(PlotGrid, EliminateDuplicatesKeepsValuesBeyondTheTolerance) {
    std::vector<double> v = {0, 0.5e-9, 1e-9, 2.5e-9, 3e-9, 10};
    // The value 1e-9 lies exactly one tolerance from 0 and is dropped, so a value must exceed the
    // tolerance to stay. 2.5e-9 is far enough away to be kept, and 3e-9 then falls within reach of
    // it.
    EliminateDuplicates(v, 1e-9);
    EXPECT_EQ(v, (std::vector<double>{0, 2.5e-9, 10}));
    std::vector<double> one = {4};
    EliminateDuplicates(one, 1e-9);
    EXPECT_EQ(one, std::vector<double>{4});
}

TEST(PlotGrid, ShortenMergesTheFirstClosestPair) {
    std::vector<double> v(501);
    for (int i = 0; i < 501; ++i) v[i] = i;
    v[300] = 299.75;  // the closest pair: 299 and 299.75
    std::vector<double> want = v;
    // The merged pair becomes its mean, 299.375, at the lower index, and the upper entry is
    // removed. One merge is enough to go from 501 values to 500.
    want[299] = (299 + 299.75) / 2;
    want.erase(want.begin() + 300);
    Shorten(v, 500);
    EXPECT_EQ(v, want);
    // Equal gaps: the first one goes.
    std::vector<double> eq = {0, 1, 2, 3};
    Shorten(eq, 3);
    EXPECT_EQ(eq, (std::vector<double>{0.5, 2, 3}));
}

// ShortenDirect serves as the reference. The results are compared exactly, so both must merge the
// same pairs and arrive at the same means, including where gaps tie.
TEST(PlotGrid, ShortenEqualsTheDirectRule) {
    std::mt19937 gen(11);
    for (int n : {2, 10, 600, 3000}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<double> v(n);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            // Rounded values repeat gaps exactly, so ties are exercised.
            for (double& x : v) x = std::round(u(gen) * 4096) / 4096 + (round == 2 ? u(gen) : 0.0);
            std::sort(v.begin(), v.end());
            // Zero tolerance removes just the exact repeats that the rounding to 1/4096 produces.
            // Sorting comes first so that equal values are neighbours, and v may end up shorter
            // than n.
            EliminateDuplicates(v, 0.0);
            for (size_t limit : {size_t(1), size_t(7), size_t(500)}) {
                std::vector<double> a = v, b = v;
                Shorten(a, limit);
                ShortenDirect(b, limit);
                EXPECT_EQ(a, b) << n << " " << limit;
            }
        }
    }
}

}  // namespace
