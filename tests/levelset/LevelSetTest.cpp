/*
 * Checks the level-set code against shapes with known answers: planes, circles, a sphere and a
 * trench. A typical test makes a grid on a new level structure, fills a field with signed
 * distance, gives a LevelSet its band and speed, advances it, and then compares node values or the
 * zero contour with the exact result. The field is negative inside the material, so a positive
 * speed makes the material grow. The tests work on the global fs and fslist, and read printed
 * messages from quiet_. Later tests cover contour plotting, resampling of contours and surfaces,
 * and a level set whose structure has been deleted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LevelSetTestSupport.h"
#include "levelset/Contour.h"
#include "structure/FsCommand.h"

namespace {

using leveltest::ConstSpeed;

class Levels : public leveltest::LevelTest {};

TEST_F(Levels, PointCountsFollowTheNearestEvenCount) {
    AniMesh& g = Grid(3, Location(0, 0, 0), Location(1.0, 0.75, 0.65), 0.1);
    EXPECT_EQ(g.nx(), 10);
    EXPECT_EQ(g.ny(), 8);
    EXPECT_EQ(g.nz(), 8);
    // Ten points make nine intervals, so the real spacing is 1/9 and not the 0.1 asked for. This
    // is why other tests take their tolerances and bands from MinGridSpace.
    EXPECT_DOUBLE_EQ(g.Lines(0)[1] - g.Lines(0)[0], 1.0 / 9);
    // Compared exactly: the last line must lie on the edge of the box, with no rounding built up
    // from adding spacings.
    EXPECT_EQ(g.Lines(0).back(), 1.0);
    EXPECT_EQ(g.Lines(2).back(), 0.65);
    // 10 * 8 * 8 points.
    EXPECT_NE(quiet_.out.find("Levelset mesh contains 640 points\n"), std::string::npos);
    // A flat box has one z line, at hi.z.
    AniMesh& flat = Grid(2, Location(0, 0, 0.3), Location(1.0, 1.0, 0.3), 0.1);
    EXPECT_EQ(flat.nz(), 1);
    EXPECT_EQ(flat.Nodes().count(), 100);
}

TEST_F(Levels, ThreeStepsLeaveTheLevelAndTheOldLevel) {
    fs->SetDimension(2);
    FieldServer* first = FSLVL(*fs);
    EXPECT_EQ(GetOldFSLVL(*fs), nullptr);
    FieldServer* second = FSLVL(*fs);
    EXPECT_EQ(GetOldFSLVL(*fs), first);
    // The third level structure pushes out the first: the second becomes the old level, and the
    // list keeps three entries instead of four.
    FieldServer* third = FSLVL(*fs);
    std::vector<std::string> names;
    for (FieldServer* f : *fslist) names.push_back(f->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Main", "MainLevelOld", "MainLevel"}));
    EXPECT_EQ(GetFSLVL(*fs), third);
    EXPECT_EQ(GetOldFSLVL(*fs), second);
    // Making level structures must not change which structure is current.
    EXPECT_EQ(fs, findfs("Main"));
}

TEST_F(Levels, FieldsAreFoundOnTheCurrentStructuresLevelAndMadeWhenMissing) {
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.25);
    // The last argument picks the field by suffix: 2 gives "Prev" and 1 gives "Mid". A missing
    // field is made on the first call and the same one is returned afterwards.
    RealData* prev = GetLvlRealData(g, "Top", 2);
    EXPECT_EQ(prev->name(), "TopPrev");
    EXPECT_EQ(GetLvlRealData(g, "Top", 2), prev);
    EXPECT_EQ(GetLvlRealData(g, "Top", 1)->name(), "TopMid");
    EXPECT_EQ(&prev->server(), GetFSLVL(*fs));
    // Only one grid has been made here, so there is no old level to take the field from.
    EXPECT_THROW(GetOldLvlRealData(g, "Top", 0), LevelSetError);
    EXPECT_FALSE(IsInterpolationEnabled());
}

// A plane phi = x0 - x moved at F = 0.2 for T = 1 is the signed distance to
// x0 - 0.2 at every node, to rounding.
TEST_F(Levels, PlaneMovesByTheSpeedTimesTheTime) {
    double x0 = 0.51;
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 0.5, 0), 0.02);
    RealData& top = Fill(g, "Top", [&](const Location& p) { return x0 - p.x; });
    double h = g.MinGridSpace();
    {
        LevelSet ls(g, top, 0);
        // The front travels 0.2, about twice this band of 5 * 0.02, so the final check on all
        // nodes also covers places that lay outside the band at the start.
        ls.band = 5 * h;
        ConstSpeed sp(ls, 0.2);
        ls.speed = &sp;
        ls.AdvanceTo(1.0);
        EXPECT_NE(quiet_.out.find("        Levelset operation complete!       \n"), std::string::npos);
    }
    for (Node* n : g.Nodes()) EXPECT_NEAR(top[*n], x0 - 0.2 - n->position().x, 1e-9 * h);
}

TEST_F(Levels, AdvanceTakesFullStepsThenTheRemainder) {
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 0.2, 0), 0.1);
    RealData& top = Fill(g, "Top", [](const Location& p) { return 0.5 - p.x; });
    // Half a spacing is the distance the front moves in one step. With the speed h / 0.1 set
    // below, a step lasts h / (h / 0.1) = 0.1.
    double h = 0.5 * g.MinGridSpace();
    LevelSet ls(g, top, 0);
    // Far wider than the grid, so the band takes in every node.
    ls.band = 1e3;
    ConstSpeed sp(ls, h / 0.1);  // a constant step of 0.1
    ls.speed = &sp;
    // Drops the messages from making the grid, leaving only the trace of the advance to search.
    quiet_.out.clear();
    ls.AdvanceTo(0.3);
    // Full steps start at 0 and 0.1; at 0.2 the 0.1 still missing is run as the remainder.
    EXPECT_NE(quiet_.out.find("\nTime: 0\nTime: 0.1\nTime: 0.2\n\nRemaining time: 0.1\n"), std::string::npos)
        << quiet_.out;
}

struct DiscResult {
    // The least and greatest radius of the contour points, the area they enclose, and the largest
    // departure of the field's gradient length from 1, its value for a true distance.
    double rmin, rmax, area, gradWorst;
};

class Disc : public leveltest::LevelTest {
protected:
    // A disc of material of radius r0 on a 2D grid of spacing h moved at F
    // for T = 1.
    DiscResult Run(double r0, double F, double h) {
        AniMesh& g = Grid(2, Location(-0.6, -0.6, 0), Location(0.6, 0.6, 0), h);
        RealData& top = Fill(g, "Top", [&](const Location& p) { return std::hypot(p.x, p.y) - r0; });
        double hh = g.MinGridSpace();
        {
            // The level set ends with this block, while the field stays on the level structure and
            // is measured afterwards.
            LevelSet ls(g, top, 0);
            ls.band = 5 * hh;
            ConstSpeed sp(ls, F);
            ls.speed = &sp;
            ls.AdvanceTo(1.0);
        }
        // The radius limits start at opposite extremes so that the first contour point replaces
        // both.
        DiscResult r{1e9, -1e9, 0, 0};
        Contour c(g, top, 0.0);
        const LocationSeq& p = c.points();
        for (int i = 0; i < p.count(); ++i) {
            double rad = std::hypot(p[i].x, p[i].y);
            r.rmin = std::min(r.rmin, rad);
            r.rmax = std::max(r.rmax, rad);
            const Location& a = p[i];
            // The index wraps, so the last point is joined to the first and the polygon is closed.
            const Location& b = p[(i + 1) % p.count()];
            r.area += 0.5 * (a.x * b.y - b.x * a.y);
        }
        // The sum is positive or negative depending on the direction in which the contour is
        // traced.
        r.area = std::fabs(r.area);
        // Border nodes are left out, because the central differences need a neighbour on both
        // sides.
        for (int i = 1; i + 1 < g.nx(); ++i)
            for (int j = 1; j + 1 < g.ny(); ++j) {
                double v = top[*g.At(i, j, 0)];
                // Looks only at nodes between two and five spacings from the front: past the cells
                // next to it, but still inside the band.
                if (std::fabs(v) < 2 * hh || std::fabs(v) > 5 * hh) continue;
                double gx = (top[*g.At(i + 1, j, 0)] - top[*g.At(i - 1, j, 0)]) / (2 * hh);
                double gy = (top[*g.At(i, j + 1, 0)] - top[*g.At(i, j - 1, 0)]) / (2 * hh);
                r.gradWorst = std::max(r.gradWorst, std::fabs(std::hypot(gx, gy) - 1));
            }
        return r;
    }
};

TEST_F(Disc, GrowsAndShrinksToTheMovedRadius) {
    struct Case {
        double F, radius;
    };
    // The radius after T = 1 is 0.3 + F: 0.4 when growing and 0.2 when shrinking.
    for (Case c : {Case{0.1, 0.4}, Case{-0.1, 0.2}}) {
        double h = 0.01;
        DiscResult r = Run(0.3, c.F, h);
        EXPECT_GT(r.rmin, c.radius - h) << c.F;
        EXPECT_LT(r.rmax, c.radius + h) << c.F;
        EXPECT_NEAR(r.area, M_PI * c.radius * c.radius, 0.02 * M_PI * c.radius * c.radius) << c.F;
        EXPECT_LT(r.gradWorst, 0.05) << c.F;
    }
}

TEST_F(Disc, SphereOnAThreeDimensionalGrid) {
    double h = 0.02;
    for (double F : {0.1, -0.1}) {
        AniMesh& g = Grid(3, Location(-0.6, -0.6, -0.6), Location(0.6, 0.6, 0.6), h);
        RealData& top = Fill(g, "Top", [](const Location& p) { return p.Length() - 0.3; });
        {
            LevelSet ls(g, top, 0);
            ls.band = 5 * g.MinGridSpace();
            ConstSpeed sp(ls, F);
            ls.speed = &sp;
            ls.AdvanceTo(1.0);
        }
        double want = 0.3 + F, lo = 1e9, hi = -1e9;
        int crossings = 0;
        for (Node* n : g.Nodes())
            for (Node* m : {g.XNext(*n), g.YNext(*n), g.ZNext(*n)}) {
                Location p;
                if (m == nullptr || !Crossing(top, n, m, p)) continue;
                ++crossings;
                lo = std::min(lo, p.Length());
                hi = std::max(hi, p.Length());
            }
        // Without any crossing, lo and hi would keep their starting values and pass both checks
        // below.
        EXPECT_GT(crossings, 1000);
        EXPECT_GT(lo, want - h) << F;
        EXPECT_LT(hi, want + h) << F;
    }
}

class March : public leveltest::LevelTest {
protected:
    // The largest error of the marched distance within 0.1 of a circle of
    // radius 0.25, at spacing h.
    double CircleError(double h) {
        AniMesh& g = Grid(2, Location(-0.5, -0.5, 0), Location(0.5, 0.5, 0), h);
        RealData& top = Fill(g, "Top", [](const Location& p) { return std::hypot(p.x, p.y) - 0.25; });
        {
            LevelSet ls(g, top, 0);
            // An infinite width marches over the whole grid. No speed is set, as only the distance
            // is wanted.
            ls.ExtVelocity(std::numeric_limits<double>::infinity());
        }
        double worst = 0;
        for (Node* n : g.Nodes()) {
            double exact = std::hypot(n->position().x, n->position().y) - 0.25;
            // Staying within 0.1 of the circle keeps clear of its centre, where the distance has a
            // kink.
            if (std::fabs(exact) <= 0.1) worst = std::max(worst, std::fabs(top[*n] - exact));
        }
        return worst;
    }
};

TEST_F(March, DistanceToACircleConvergesAtFirstOrder) {
    double e1 = CircleError(0.02), e2 = CircleError(0.01);
    EXPECT_LE(e1, 0.02);
    EXPECT_LE(e2, 0.01);
    // Halving the spacing should about halve the error. The bounds 0.3 and 0.7 surround that 0.5;
    // a second-order method would give about 0.25 and fail the lower one.
    EXPECT_LT(e2, 0.7 * e1);
    EXPECT_GT(e2, 0.3 * e1);
}

TEST_F(March, ExtendedSpeedIsConstantAlongTheNormal) {
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.05);
    RealData& top = Fill(g, "Top", [](const Location& p) { return 0.43 - p.x; });
    LevelSet ls(g, top, 0);
    // A speed that changes along the front but not across it. The front is the line x = 0.43, so
    // the extended value at any node must depend on its y alone.
    struct Lateral : VelocityLevel {
        explicit Lateral(LevelSet& l) : VelocityLevel(l, 0) {}
        void Precompute() override {}
        double Velocity(const Location& p, const Node&, const Node&) override { return 1 + p.y; }
    } sp(ls);
    ls.speed = &sp;
    double vmax = ls.ExtVelocity(0.2);
    // The return value is the largest speed, 1 + y at y = 1.
    EXPECT_NEAR(vmax, 2.0, 1e-12);
    for (Node* n : g.Nodes()) {
        // Stays inside the marched width of 0.2.
        if (std::fabs(n->position().x - 0.43) < 0.15) {
            EXPECT_NEAR(ls.vel()[*n], 1 + n->position().y, 1e-12);
        }
    }
    // The front crosses each y line once, so there is one front node for each of them.
    EXPECT_EQ(ls.frontNodes().size(), static_cast<size_t>(g.ny()));
    EXPECT_NEAR(ls.frontPoints()[0].x, 0.43, 1e-12);
}

// Curvature of phi = r - R is 1/r; a plane has none.
TEST_F(Levels, CurvatureOfCirclesAndPlanes) {
    double h = 0.01;
    AniMesh& g = Grid(2, Location(-0.6, -0.6, 0), Location(0.6, 0.6, 0), h);
    RealData& top = Fill(g, "Top", [](const Location& p) { return std::hypot(p.x, p.y) - 0.3; });
    double hh = g.MinGridSpace();
    int checked = 0;
    {
        LevelSet ls(g, top, 0);
        for (Node* n : g.Nodes()) {
            double r = std::hypot(n->position().x, n->position().y);
            // Skips the centre, where 1/r grows without bound, and the border, where a neighbour
            // is missing.
            if (r < 10 * hh || !g.XPrev(*n) || !g.XNext(*n) || !g.YPrev(*n) || !g.YNext(*n)) continue;
            ++checked;
            EXPECT_NEAR(ls.GetCurvature(*n), 1 / r, 0.02 / r) << r;
        }
    }
    // The grid has about 120 * 120 nodes, so this fails if the conditions above skip far more than
    // the centre and the border.
    EXPECT_GT(checked, 10000);
    // The field "Curvature" holds the line ix = nx/2 after the level set goes.
    RealData* kappa = GetFSLVL(*fs)->RealFindMatch("Curvature");
    ASSERT_NE(kappa, nullptr);
    Node* mid = g.At(g.nx() / 2, g.ny() - 2, 0);
    EXPECT_NEAR((*kappa)[*mid], 1 / std::hypot(mid->position().x, mid->position().y), 0.02);
    // The gradient (-1, 0.3) is not of unit length; the curvature of a plane must be zero all the
    // same.
    RealData& flat = Fill(g, "Flat", [](const Location& p) { return 0.2 - p.x + 0.3 * p.y; });
    LevelSet plane(g, flat, 0);
    for (Node* n : g.Nodes()) EXPECT_NEAR(plane.GetCurvature(*n), 0.0, 1e-9);
}

// A trench of half-width 0.15 and depth 0.3 grown by d = F*T = 0.1: every
// contour point lies d from the old surface, over the top, walls and floor
// within a spacing.
TEST_F(Levels, TrenchGrowsByTheSameDistanceEverywhere) {
    // The old surface: x = 0 outside |y| < w, walls at |y| = w down to x = D,
    // floor x = D. Material below (larger x).
    const double w = 0.15, D = 0.3, d = 0.1;
    // The ends lie at |y| = 1, well beyond the grid's 0.5, so the old surface does not stop within
    // the grid.
    std::vector<Location> poly = {Location(0, -1, 0), Location(0, -w, 0), Location(D, -w, 0), Location(D, w, 0),
                                  Location(0, w, 0), Location(0, 1, 0)};
    auto dist = [&](const Location& p) {
        double best = 1e9;
        for (size_t i = 0; i + 1 < poly.size(); ++i) {
            Location a = poly[i], e = poly[i + 1] - a;
            // The projection onto the segment is clamped to 0..1, so a point past an end is
            // measured to that end.
            double t = std::max(0.0, std::min(1.0, (p - a).Dot(e) / e.Dot(e)));
            best = std::min(best, (p - (a + e * t)).Length());
        }
        return best;
    };
    auto inside = [&](const Location& p) { return std::fabs(p.y) < w ? p.x > D : p.x > 0; };
    double h = 0.005;
    AniMesh& g = Grid(2, Location(-0.4, -0.5, 0), Location(0.7, 0.5, 0), h);
    // dist has no sign; inside supplies it, negative in the material.
    RealData& top = Fill(g, "Top", [&](const Location& p) { return inside(p) ? -dist(p) : dist(p); });
    {
        LevelSet ls(g, top, 0);
        ls.band = 5 * g.MinGridSpace();
        ConstSpeed sp(ls, d);
        ls.speed = &sp;
        ls.AdvanceTo(1.0);
    }
    Contour c(g, top, 0.0);
    int onTop = 0, onWall = 0, onFloor = 0;
    for (int i = 0; i < c.count(); ++i) {
        const Location& p = c.points()[i];
        // Around the two convex corners the front is a growing arc of
        // radius up to d, rounded off by the first-order re-distancing
        // within two spacings; elsewhere within one.
        bool arc = p.x < 0 && std::fabs(p.y) > w - d && std::fabs(p.y) < w;
        EXPECT_NEAR(dist(p), d, arc ? 2 * h : h) << p;
        // The grown surface should lie at x = -0.1 on top, at |y| = 0.05 on the walls and at x =
        // 0.2 on the floor. The counts make sure that each part really occurs in the contour,
        // since the distance check alone would pass if one were absent.
        if (p.x < -d / 2) ++onTop;
        if (std::fabs(p.y) < w - d - 2 * h && p.x > D - d - 2 * h) ++onFloor;
        // Wall points count only for x between 0.05 and 0.15, away from the corners at either end.
        if (std::fabs(std::fabs(p.y) - (w - d)) < 2 * h && p.x > 0.05 && p.x < D - d - 0.05) ++onWall;
    }
    EXPECT_GT(onTop, 10);
    EXPECT_GT(onWall, 5);
    EXPECT_GT(onFloor, 1);
}

TEST_F(Levels, AVanishedFrontAndANonFiniteSpeedAreRefused) {
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.1);
    RealData& top = Fill(g, "Top", [](const Location& p) { return 0.5 - p.x; });
    LevelSet ls(g, top, 0);
    ls.band = 0.5;
    ConstSpeed nan(ls, std::numeric_limits<double>::quiet_NaN());
    ls.speed = &nan;
    // Marching accepts the NaN speed without an error; it is DoStep that refuses it.
    ls.ExtVelocity(ls.band);
    // Saved after the march, because marching itself may rewrite the field.
    std::vector<double> before;
    for (Node* n : g.Nodes()) before.push_back(top[*n]);
    try {
        ls.DoStep(0.01);
        FAIL() << "a NaN speed stepped";
    } catch (const LevelSetError& e) {
        EXPECT_NE(std::string(e.what()).find("at time 0"), std::string::npos) << e.what();
    }
    size_t k = 0;
    // Compared exactly: the refused step must not have changed a single node.
    for (Node* n : g.Nodes()) EXPECT_EQ(top[*n], before[k++]);
    // Material removed everywhere: no front.
    for (Node* n : g.Nodes()) top[*n] = 1.0;
    try {
        ls.ExtVelocity(ls.band);
        FAIL() << "no front marched";
    } catch (const LevelSetError& e) {
        EXPECT_EQ(std::string(e.what()), kSurfaceLeftGrid);
    }
    EXPECT_THROW(Contour(g, top, 0.0), LevelSetError);
}

}  // namespace

#include "plot/PlotWindow.h"
#include "plot/XSection.h"

namespace {

// The contour graph is found by name at every draw and shows the level
// structure current then; the one a later step deletes leaves no graph.
TEST_F(Levels, ContourPlotFollowsTheLevelStructure) {
    NOPLOT = false;
    PlotWindow* saved = plw;
    // A window of its own stands in for the global one, which is put back at the end.
    plw = new PlotWindow(2, 2, 200, 200, PlotWindow::kNull);
    plw->Initialize(true);
    LocationSeq pts;
    pts.append(Location(0.1, 0, 0));
    pts.append(Location(0.1, 1, 0));
    Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.25);
    PlotContour(pts, 2);
    auto* first = dynamic_cast<XSection*>(plw->Find("Default2DWin"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->structure(), GetFSLVL(*fs));
    // The first of these two grids turns the plotted level structure into the old level, and the
    // second removes it.
    Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.25);
    Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.25);  // the first level structure goes
    PlotContour(pts, 2);
    // Looked up by name again, because the earlier graph belonged to a structure that is gone.
    auto* again = dynamic_cast<XSection*>(plw->Find("Default2DWin"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->structure(), GetFSLVL(*fs));
    delete plw;
    plw = saved;
}

}  // namespace

namespace {

TEST_F(Levels, ContourInterpolationByIndexAndByY) {
    LocationSeq pts;
    // The points are (0, 0, 5), (2, 1, 6) and (6, 3, 8), so x = 2y along the whole contour and y
    // rises unevenly with the index.
    for (double y : {0.0, 1.0, 3.0}) pts.append(Location(y * 2, y, 5 + y));
    Contour c(pts);
    // The argument is a fraction of the index range: 0.25 of 0..2 is 0.5, halfway between the
    // first two points.
    Location m = c.Interpolate(0.25);
    EXPECT_DOUBLE_EQ(m.y, 0.5);
    EXPECT_DOUBLE_EQ(m.x, 1.0);
    EXPECT_DOUBLE_EQ(m.z, 5.0);  // z of the lower point
    EXPECT_DOUBLE_EQ(c.Interpolate(1.0).y, 3.0);
    // Past the end the last point is returned.
    EXPECT_DOUBLE_EQ(c.Interpolate(1.00001).y, 3.0);
    LocationSeq at = c.InterpolateFromY({-1, 0.5, 2.0, 7});
    // -1 and 7 lie outside the contour's y range, so only the two middle results are compared with
    // the values asked for.
    ASSERT_EQ(at.count(), 4);
    EXPECT_NEAR(at[1].y, 0.5, 1e-4);
    EXPECT_NEAR(at[2].y, 2.0, 1e-4);
    // A contour whose y falls gives the values in reverse order.
    LocationSeq rev;
    for (int i = pts.count() - 1; i >= 0; --i) rev.append(pts[i]);
    LocationSeq back = Contour(rev).InterpolateFromY({0.5, 2.0});
    // Two values in range give four points, with the values themselves in the two middle places.
    ASSERT_EQ(back.count(), 4);
    EXPECT_NEAR(back[1].y, 2.0, 1e-4);
    EXPECT_NEAR(back[2].y, 0.5, 1e-4);
}

TEST_F(Levels, SurfaceResamplesEveryPlaneAndRefusesBrokenPlanes) {
    struct Case {
        double depth;
        int n;
    };
    // A depth of 0.3 at spacing 0.05 has 6 planes and all are used; a depth of 2.0 has more than
    // 15 and is cut to that limit.
    for (Case c : {Case{0.3, 6}, Case{2.0, 15}}) {
        AniMesh& g = Grid(3, Location(0, 0, 0), Location(0.5, 0.5, c.depth), 0.05);
        RealData& f = Fill(g, "Top", [](const Location& p) { return 0.21 - p.x + 0.1 * p.y; });
        Surface s(g, f, 0.0);
        EXPECT_EQ(s.n(), std::min(g.nz(), 15)) << c.depth;
        EXPECT_EQ(s.n(), c.n);
        // Each of the n planes is resampled to n points.
        EXPECT_EQ(s.points().count(), c.n * c.n);
        for (int i = 0; i < s.points().count(); ++i) {
            const Location& p = s.points()[i];
            // The field is linear, so interpolation along a grid edge is exact and the tolerance
            // can be near rounding.
            EXPECT_NEAR(p.x, 0.21 + 0.1 * p.y, 1e-12);
        }
        EXPECT_EQ(s.GetReflect(ReflectFront).count(), c.n);
    }
    // A sphere: the planes beyond it hold no level line.
    AniMesh& g = Grid(3, Location(-0.5, -0.5, -0.5), Location(0.5, 0.5, 0.5), 0.1);
    RealData& f = Fill(g, "Top", [](const Location& p) { return p.Length() - 0.3; });
    // The sphere reaches only to |z| = 0.3 in a box that goes to 0.5; one plane without a line
    // refuses the whole surface.
    EXPECT_THROW(Surface(g, f, 0.0), LevelSetError);
}

}  // namespace

namespace {

// A script may delete the level structure while a level set on it lives:
// the level set then refuses work and goes without touching it.
TEST_F(Levels, ALevelSetOutlivingItsStructure) {
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.1);
    RealData& top = Fill(g, "Top", [](const Location& p) { return 0.5 - p.x; });
    // Made with new so that the test decides when they go: after the structure, and the speed
    // before the level set it refers to.
    auto* ls = new LevelSet(g, top, 0);
    auto* sp = new leveltest::ConstSpeed(*ls, 1.0);
    ls->speed = sp;
    // Taking the structure off the list deletes it, so g and top must not be used from here on.
    fslist->subtract(GetFSLVL(*fs));
    EXPECT_THROW(ls->ExtVelocity(0.5), LevelSetError);
    EXPECT_THROW(ls->DoStep(0.1), LevelSetError);
    delete sp;
    delete ls;
}

}  // namespace
