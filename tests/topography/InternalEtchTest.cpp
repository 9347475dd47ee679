#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "RemeshTestSupport.h"
#include "levelset/LevelGrid.h"
#include "mesh/Coordinate.h"
#include "mesh/MeshKinds.h"
#include "topography/InternalEtch.h"

namespace {

using remeshtest::kUm;

// A level grid over x in [0, 1] um, y in [0, 2] um, filled from a function.
class Trace : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok("line x loc=0 tag=t spacing=0.2; line x loc=1 tag=b spacing=0.2; line y loc=0 tag=l spacing=0.5;"
           "line y loc=2 tag=r spacing=0.5; region silicon xlo=t xhi=b ylo=l yhi=r; init");
        FieldServer* level = FSLVL(*fs);
        grid = newAniMesh(*level, Location(0, 0, 0), Location(kUm, 2 * kUm, 0), 0.05 * kUm);
        values = GridRealData(*grid, "Phi");
    }
    void Fill(const std::function<double(const Location&)>& f) {
        for (Node* n : grid->Nodes()) (*values)[*n] = f(n->position());
    }
    Location Walk(const Location& start, int& points) {
        LocationSeq path;
        TraceNormal(*grid, *values, path, start, *fs, 0.0, grid->MinGridSpace());
        points = path.count();
        return path[path.count() - 1];
    }
    AniMesh* grid = nullptr;
    RealData* values = nullptr;
};

TEST_F(Trace, WalksOntoTheLevelFromEitherSide) {
    // A tilted plane: zero on x = 0.5 um + 0.1 y.
    Fill([](const Location& p) { return (0.5 * kUm + 0.1 * p.y - p.x) / std::sqrt(1.01); });
    int n = 0;
    for (double x0 : {0.1, 0.9}) {
        Location end = Walk(Location(x0 * kUm, kUm, 0), n);
        EXPECT_NEAR(end.x, 0.5 * kUm + 0.1 * end.y, 1e-3 * kUm) << x0;
        // The walk follows the normal: y moves by a tenth of x's move.
        EXPECT_NEAR(end.y - kUm, -0.1 * (end.x - x0 * kUm), 2e-3 * kUm) << x0;
    }
    // A start on the level gives itself twice.
    Location on(0.5 * kUm + 0.1 * kUm, kUm, 0);
    Location end = Walk(on, n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(end.x, on.x);
}

TEST_F(Trace, WalksThatCannotReachTheLevelEndInsideTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<double(const Location&)> phi;
    } cases[] = {
        {"level above the grid", [](const Location& p) { return 10 * kUm - p.x; }},
        {"no gradient", [](const Location&) { return 1.0; }},
        {"not a number", [nan](const Location&) { return nan; }},
    };
    Location lo, hi;
    grid->BoundingBox(lo, hi);
    for (const Case& c : cases) {
        Fill(c.phi);
        int n = 0;
        Location end = Walk(Location(0.5 * kUm, kUm, 0), n);
        EXPECT_TRUE(grid->InBounds(end)) << c.what << " " << end;
        EXPECT_LT(n, 100000) << c.what;
    }
}

TEST_F(Trace, CrossingAndClip) {
    Fill([](const Location& p) { return 0.3 * kUm - p.x; });
    Location x = Crossing(*grid, *values, Location(0.1 * kUm, kUm, 0), 0.2 * kUm, Location(0.6 * kUm, kUm, 0),
                          -0.3 * kUm, 0.0);
    EXPECT_NEAR(x.x, 0.3 * kUm, 1e-12);
    Location p(-1 * kUm, 3 * kUm, 0);
    Clip(*grid, p);
    EXPECT_EQ(p.x, -1 * kUm);
    EXPECT_EQ(p.y, 2 * kUm);
}

// The level (x - 0.4)(y - 1) um^2 is above zero in two opposite quadrants
// about (0.4, 1): the cells of both go, the two between them stay, and the
// gas would touch itself at that one point. The etch decides the point for
// all its cells and leaves a gas whose boundary passes every point once.
TEST_F(Trace, RemovedCellsNeverMeetAtOnePointOnly) {
    Fill([](const Location& p) { return (p.x - 0.4 * kUm) * (p.y - kUm) / kUm; });
    EXPECT_NO_THROW(InternalEtch(*grid, *values));
    ElementSeq surface(64);
    static_cast<GasMesh&>(fs->gas()).SurfaceElements(surface);
    std::map<const Coordinate*, int> ends;
    for (Element* e : surface) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes) ++ends[n->point()];
    }
    ASSERT_FALSE(ends.empty());
    for (const auto& [point, count] : ends) EXPECT_LE(count, 2) << *point;
}

}  // namespace
