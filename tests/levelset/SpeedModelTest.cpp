#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "LevelSetTestSupport.h"
#include "doping/SurfaceMask.h"
#include "fields/Region.h"
#include "levelset/CMPVelocity.h"
#include "levelset/Contour.h"
#include "levelset/Machine.h"
#include "levelset/PlasmaEtch.h"
#include "levelset/Sper.h"
#include "levelset/SputterVelocity.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Mesh.h"

namespace {

// Covers every point with y above `edge`.
class HalfMask : public SurfaceMask {
public:
    explicit HalfMask(double edge) : edge_(edge) {}
    bool Masked(const Location& p) const override { return p.y > edge_; }
    const std::string& name() const override { return name_; }

private:
    double edge_;
    std::string name_ = "half";
};

class Models : public leveltest::LevelTest {
protected:
    // Main filled by one mesh of the material over [0,1]x[0,1]; a level
    // grid over the same box at spacing 0.05 with Top = phi.
    AniMesh& Setup(const char* material, const std::function<double(const Location&)>& phi) {
        fs->SetDimension(2);
        std::vector<double> lines = {0.0, 0.5, 1.0};
        auto& m = static_cast<AniMesh&>(fs->MakeBulkAni(*MakeMaterial(material)));
        m.Generate(lines, lines, {0.0});
        AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.05);
        top_ = &Fill(g, "Top", phi);
        return g;
    }
    // The speed of the model at the first crossing of the edge between the
    // grid nodes (i, j) and (i+1, j) after its Precompute.
    double SpeedAt(AniMesh& g, VelocityLevel& v, int i, int j) {
        Node* a = g.At(i, j, 0);
        Node* b = g.At(i + 1, j, 0);
        Location p;
        EXPECT_TRUE(Crossing(*top_, a, b, p));
        return v.Velocity(p, *a, *b);
    }
    RealData* top_ = nullptr;
};

TEST_F(Models, ClosedFormsOfTheSimpleModels) {
    // Facet growth at d = 0, 0.5, 1.
    EXPECT_DOUBLE_EQ(FacetVelocity::Factor(0), 1.0);
    EXPECT_DOUBLE_EQ(FacetVelocity::Factor(0.5), 0.05);
    EXPECT_DOUBLE_EQ(FacetVelocity::Factor(1), 1.0);
    // Regrowth orientation factor.
    EXPECT_DOUBLE_EQ(SPER::OrientationFactor(0), 1.021);
    EXPECT_NEAR(SPER::OrientationFactor(45), 0.0714, 5e-4);
    // Plasma yield facing up and on a wall.
    EXPECT_DOUBLE_EQ(PlasmaEtch::Yield(0), 0.4 * 1.001);
    EXPECT_NEAR(PlasmaEtch::Yield(M_PI / 2), 0.0004, 1e-8);

    AniMesh& g = Setup("Silicon", [](const Location& p) { return 0.51 - p.x; });
    LevelSet ls(g, *top_, 0);
    ls.ExtVelocity(1.0);
    struct Share {
        double ratio, out, in;
    };
    for (Share s : {Share{1, 0, 1}, Share{2.5, 0.6, 0.4}, Share{2, 0.5, 0.5}}) {
        AnodVel inward(ls, g, nullptr, true, s.ratio, nullptr), outward(ls, g, nullptr, false, s.ratio, nullptr);
        EXPECT_NEAR(inward.outwardShare(), s.out, 1e-15) << s.ratio;
        EXPECT_NEAR(inward.inwardShare(), s.in, 1e-15) << s.ratio;
        *GetLvlRealData(g, "rate", 0) = -2.0;
        inward.Precompute();
        outward.Precompute();
        EXPECT_NEAR(SpeedAt(g, inward, 9, 3), -2.0 * s.in, 1e-15);
        EXPECT_NEAR(SpeedAt(g, outward, 9, 3), 2.0 * s.out, 1e-15);
    }
    // Regrowth of a flat interface: speed F R(0) from forward differences.
    {
        RealData& rg = Fill(g, "Regrow", [](const Location& p) { return 0.51 - p.x; });
        SPER flat(g, rg, 0);
        flat.band = 10;
        flat.vel() = 0.5;
        flat.DoStep(0.1);
        for (Node* n : g.Nodes())
            if (g.XNext(*n) != nullptr) {
                EXPECT_NEAR(rg[*n], 0.51 - n->position().x - 0.1 * 0.5 * 1.021, 1e-12);
            }
    }
}

// The regrowth level starts as the signed distance to where a field of
// the structure crosses the threshold, positive above it. Main holds
// bilinear cells on the lines 0, 0.5, 1, so the field's contour is known
// exactly; the level grid's lines (k/19) do not meet it.
TEST_F(Models, RegrowthStartsAtTheFieldsContour) {
    AniMesh& g = Setup("Silicon", [](const Location&) { return 0.0; });
    RealData& damage = *new RealData(*fs, Element::kNode, "Damage");
    auto fill = [&](const std::function<double(const Location&)>& c) {
        for (Mesh* m : fs->meshes()) {
            for (Node* n : m->Nodes()) damage[*n] = c(n->position());
        }
    };
    struct Case {
        const char* what;
        std::function<double(const Location&)> field;
        float threshold;
        std::function<double(const Location&)> distance;
        double tolerance;
        std::function<bool(const Location&)> near = [](const Location&) { return true; };
    };
    const double h = 1.0 / 19;
    const Case cases[] = {
        // Linear in x: the front at x = 0.7, the marching exact for a flat front.
        {"linear", [](const Location& p) { return 1e20 * (1 - p.x); }, 3e19f,
         [](const Location& p) { return 0.7 - p.x; }, 1e-6},
        // Flat to x = 0.5, then falling to 0: the front at 0.505, between the
        // grid lines 9/19 and 10/19, where interpolating the grid's own
        // samples would put it 0.4 spacings too shallow.
        {"kink", [](const Location& p) { return p.x <= 0.5 ? 1e20 : 2e20 * (1 - p.x); }, 9.9e19f,
         [](const Location& p) { return 0.505 - p.x; }, 1e-6},
        // Tilted: x + y = 0.8, first-order marching off the axes.
        {"tilted", [](const Location& p) { return 1e20 * (2 - p.x - p.y); }, 1.2e20f,
         [](const Location& p) { return (0.8 - p.x - p.y) / std::sqrt(2.0); }, 0.3 * h,
         [](const Location& p) { return std::fabs(p.x - p.y) < 0.6; }},
    };
    for (const Case& c : cases) {
        fill(c.field);
        SPER sper(g, *GetLvlRealData(g, "Regrow", 0), 0);
        sper.Initializer(&damage, c.threshold);
        double worst = 0;
        for (Node* n : g.Nodes()) {
            const double want = c.distance(n->position()), got = (*GetLvlRealData(g, "Regrow", 0))[*n];
            if (std::fabs(want) > 1e-9) {
                EXPECT_EQ(got > 0, want > 0) << c.what << " at " << n->position().x;
            }
            // Near the front, where the regrowth reads it, and where the
            // nearest point of the front lies inside the grid.
            if (std::fabs(want) < 3 * h && c.near(n->position())) worst = std::max(worst, std::fabs(got - want));
        }
        EXPECT_LT(worst, c.tolerance) << c.what;
        EXPECT_TRUE(sper.AnyPositive()) << c.what;
    }
    // Nothing above the threshold: all negative. Everything above it: the
    // front would lie below the grid, refused with the level untouched.
    fill([](const Location&) { return 1e18; });
    SPER none(g, *GetLvlRealData(g, "Regrow", 0), 0);
    none.Initializer(&damage, 1e19f);
    EXPECT_FALSE(none.AnyPositive());
    RealData& level = *GetLvlRealData(g, "Regrow", 0);
    const double before = level[*g.At(3, 3, 0)];
    EXPECT_THROW(none.Initializer(&damage, 1e17f), LevelSetError);
    EXPECT_EQ(level[*g.At(3, 3, 0)], before);
}

TEST_F(Models, OxidationDecaysWithThicknessAndStopsOnOxide) {
    for (const char* mat : {"Aluminum", "Oxide"}) {
        AniMesh& g = Setup(mat, [](const Location& p) { return 0.51 - p.x; });
        RealData& ref = Fill(g, "Bottom", [](const Location& p) { return 0.61 - p.x; });
        LevelSet ls(g, *top_, 0);
        ls.ExtVelocity(1.0);
        MetalOxidVel v(ls, ref);
        v.A = 3;
        v.B = 5;
        quiet_.out.clear();
        v.Precompute();
        EXPECT_NE(quiet_.out.find("Oxide Thickness(cm): "), std::string::npos);
        double want = std::string(mat) == "Oxide" ? 0.0 : 3 * std::exp(-5 * 0.1);
        EXPECT_NEAR(SpeedAt(g, v, 9, 4), want, 1e-12) << mat;
        fs->clear();
    }
}

TEST_F(Models, AnisotropicAndMachineSpeeds) {
    AniMesh& g = Setup("Silicon", [](const Location& p) { return 0.51 - p.x; });
    LevelSet ls(g, *top_, 0);
    ls.ExtVelocity(1.0);
    AnisoVelocity up(ls, 0);
    up.material = MakeMaterial("Silicon");
    up.rate = -0.3;
    up.Precompute();
    EXPECT_NEAR(SpeedAt(g, up, 9, 4), -0.3, 1e-12);
    HalfMask half(0.5);
    up.mask = &half;
    up.Precompute();
    EXPECT_EQ(SpeedAt(g, up, 9, 15), 0.0);
    EXPECT_NEAR(SpeedAt(g, up, 9, 4), -0.3, 1e-12);
    // Etch and deposit machines with one isotropic rate of the material.
    Material& si = *MakeMaterial("Silicon");
    for (int type : {0, 1}) {
        Machine m("m1", static_cast<MachineType>(type));
        m.rates().emplace_back(new IsotropicRate(si, 0.25, static_cast<MachineType>(type)));
        m.rates().emplace_back(new IsotropicRate(si, 0.5, static_cast<MachineType>(type)));
        EXPECT_EQ(m.MaxRate(), 0.5);
        VelocityLevel v(ls, 0);
        v.SetMachine(&m);
        v.Precompute();
        EXPECT_NEAR(SpeedAt(g, v, 9, 4), type == 1 ? 0.5 : -0.5, 1e-15);
        m.rates().emplace_back(new SputterRate(si, 0.1, nullptr, 0, static_cast<MachineType>(type)));
        EXPECT_THROW(v.SetMachine(&m), TervanError);
    }
    EXPECT_EQ(IsotropicRate(si, 1e-5, kEtchMachine).Info(), "Isotropic_Rate Silicon 1e-05");
    AnisotropicRate dep(si, 1, kDepositMachine);
    dep.setDirection(Location(2, 0, 0));
    EXPECT_EQ(dep.direction().x, -1.0);
    // A wall (level rising along y) does not move.
    RealData& wall = Fill(g, "Wall", [](const Location& p) { return p.y - 0.52; });
    LevelSet wl(g, wall, 0);
    wl.ExtVelocity(1.0);
    AnisoVelocity side(wl, 0);
    side.rate = -0.3;
    side.Precompute();
    side.material = MakeMaterial("Silicon");
    Node* a = g.At(5, 9, 0);
    Node* b = g.At(5, 10, 0);
    Location p;
    ASSERT_TRUE(Crossing(wall, a, b, p));
    EXPECT_NEAR(side.Velocity(p, *a, *b), 0.0, 1e-12);
}

TEST_F(Models, SputterPolishAndPlasmaOnAFlatSurface) {
    AniMesh& g = Setup("Silicon", [](const Location& p) { return 0.51 - p.x; });
    LevelSet ls(g, *top_, 0);
    SputterVelocity sp(ls, 5.0, 2.0, false, false);
    sp.SetParams(1.0, nullptr, 0.5, 1.0, 1.0, false);
    ls.speed = &sp;
    ls.ExtVelocity(1.0);
    for (int i = 0; i < ls.frontPoints().count(); ++i) EXPECT_NEAR(sp.Target2NodeFlux(ls.frontPoints()[i]), 1.0, 1e-12);

    // Pad distance: the root of the contact integral, by bisection on an
    // independent trapezoid rule.
    auto contact = [](double w) {
        const int n = 200000;
        double h = (9e-6 - w) / n, s = 0;
        for (int i = 0; i <= n; ++i) {
            double z = w + i * h;
            double v = std::exp(-z * z / 1.8e-11) / (std::sqrt(2 * M_PI) * 3e-6) * std::pow(z - w, 1.5);
            s += (i == 0 || i == n) ? v / 2 : v;
        }
        return s * h;
    };
    double target = 18000 / 25522778272986.15, lo = 0, hi = 9e-6;
    for (int k = 0; k < 60; ++k) {
        double mid = (lo + hi) / 2;
        (contact(mid) > target ? lo : hi) = mid;
    }
    double w = cmp::ComputeDist(18000);
    EXPECT_NEAR(w, lo, 1e-3 * lo);
    EXPECT_NEAR(w, 2.04e-6, 0.01e-6);
    EXPECT_LT(cmp::ComputeDist(30000), w);
    // One seed gives one rate field.
    ls.time = 1;
    std::vector<double> fields[2];
    for (auto& f : fields) {
        CMPVelocity cmp(ls, 0);
        cmp.padDistance = w;
        cmp.seed = 12345;
        cmp.Precompute();
        double largest = 0;
        for (Node* n : g.Nodes()) {
            f.push_back((*cmp.rateField)[*n]);
            largest = std::max(largest, f.back());
        }
        EXPECT_EQ(largest, 1.0);
    }
    EXPECT_EQ(fields[0], fields[1]);

    // Plasma: an open flat surface etches at the full rate.
    PlasmaEtchVelocity pl(100, 2.0, ls, 0);
    pl.SetParams(0.2, MakeMaterial("Silicon"), nullptr);
    ls.speed = &pl;
    ls.ExtVelocity(1.0);
    for (double fct : pl.calculator().factor) EXPECT_NEAR(fct, 1.0, 1e-12);
    EXPECT_NEAR(SpeedAt(g, pl, 9, 4), -0.2 * 1.001, 1e-12);
    HalfMask all(-1);
    pl.SetParams(0.2, MakeMaterial("Silicon"), &all);
    EXPECT_THROW(ls.ExtVelocity(1.0), LevelSetError);
}

// In a trench the floor sees less of the target than the open top; the
// emission fit never goes negative.
TEST_F(Models, SputterFluxIsShadowedInATrench) {
    const double w = 0.1, D = 0.4;
    auto phi = [&](const Location& p) {
        bool in = std::fabs(p.y - 0.5) < w ? p.x > 0.2 + D : p.x > 0.2;
        // Distance to the trench outline, near enough for the sign and
        // the crossings.
        double top = 0.2 - p.x, floor = 0.2 + D - p.x, wall = std::fabs(p.y - 0.5) - w;
        double v = std::fabs(p.y - 0.5) < w ? std::max(floor, -wall) : (p.x < 0.2 + D ? std::min(top, wall) : top);
        return in ? -std::fabs(v) : std::fabs(v);
    };
    AniMesh& g = Setup("Silicon", phi);
    LevelSet ls(g, *top_, 0);
    SputterVelocity sp(ls, 1.0, 6.0, false, false);
    sp.SetParams(1.0, nullptr, 0.5, 1.0, 1.0, false);
    ls.speed = &sp;
    ls.ExtVelocity(1.0);
    double open = sp.Target2NodeFlux(Location(sp.surfaceTop, 0.1, 0));
    double floor = sp.Target2NodeFlux(Location(0.2 + D, 0.5, 0));
    EXPECT_NEAR(open, 1.0, 1e-12);
    EXPECT_GT(floor, 0.0);
    EXPECT_LT(floor, 0.6 * open);
    for (double c = 0; c <= 1.0; c += 0.01) EXPECT_GE(sp.TargetFluxDistrMolDynm(c), 0.0) << c;
}

TEST(FaceCross, SaddlesGiveTwoSegmentsAndListedPatternsKeepTheirs) {
    double saved = Location::epsilon;
    Location::epsilon = 1e-12;
    Location p[4] = {Location(0, 0, 0), Location(1, 0, 0), Location(1, 1, 0), Location(0, 1, 0)};
    Location out[4];
    // Mean above the level: corners 0 and 2 stay joined, 1 and 3 cut off.
    double saddle[4] = {1, -1, 2, -1};
    ASSERT_EQ(FaceCrossValues(saddle, p, 0.0, out), 2);
    EXPECT_NEAR(out[0].x, 0.5, 1e-15);  // edge 0
    EXPECT_NEAR(out[1].y, 1.0 / 3, 1e-15);  // edge 1, from corner 1 to 2
    // Mean below: corners 1 and 3 joined.
    double low[4] = {1, -2, 1, -2};
    ASSERT_EQ(FaceCrossValues(low, p, 0.0, out), 2);
    EXPECT_NEAR(out[0].x, 1.0, 1e-15);  // edge 1 first
    // Two cut edges: one segment; one corner touching: none.
    double cut[4] = {1, -1, -1, 1};
    EXPECT_EQ(FaceCrossValues(cut, p, 0.0, out), 1);
    double touch[4] = {0, 1, 1, 1};
    EXPECT_EQ(FaceCrossValues(touch, p, 0.0, out), 0);
    // An edge lying on the level.
    double lie[4] = {0, 0, 1, 1};
    ASSERT_EQ(FaceCrossValues(lie, p, 0.0, out), 1);
    EXPECT_EQ(out[0].x, 0.0);
    EXPECT_EQ(out[1].x, 1.0);
    // Two cut edges with a corner on the level (merging fronts): resolved.
    double merge[4] = {0, -1, 1, -1};
    EXPECT_EQ(FaceCrossValues(merge, p, 0.0, out), 2);
    Location::epsilon = saved;
}

// A corner a rounding off the level (within the tolerance) is on it in
// every pattern, as the neighbouring cells take it: no cut may fall a hair
// beside it, where it would not meet their segments ending on the corner.
TEST(FaceCross, CornersWithinTheToleranceAreOnTheLevel) {
    double saved = Location::epsilon;
    Location::epsilon = 1e-12;
    Location p[4] = {Location(0, 0, 0), Location(1, 0, 0), Location(1, 1, 0), Location(0, 1, 0)};
    struct Case {
        double v[4];
        int segments;  // of nonzero length
        Location a, b;  // the one segment's ends, in either order
    };
    const Case cases[] = {
        // Corners 1 and 3 on the level, 0 above and 2 below: the diagonal.
        {{1, 1e-13, -1, -5e-13}, 1, p[1], p[3]},
        {{1, -5e-13, -1, 1e-13}, 1, p[1], p[3]},
        // Both others above: the level only touches the two corners.
        {{1, 1e-13, 1, -5e-13}, 0, p[0], p[0]},
        // Corner 0 on the level, corner 2 cut off: that cut alone.
        {{-5e-13, 1, -1, 1}, 1, Location(1, 0.5, 0), Location(0.5, 1, 0)},
    };
    for (const Case& c : cases) {
        Location out[4];
        int n = FaceCrossValues(c.v, p, 0.0, out);
        int real = 0;
        for (int s = 0; s < n; ++s) {
            for (int e = 0; e < 2; ++e)
                for (int k = 0; k < 4; ++k) {
                    double d = out[2 * s + e].Distance(p[k]);
                    EXPECT_TRUE(d == 0 || d > 1e-6) << c.v[0] << " " << c.v[1] << " " << c.v[3] << " corner " << k;
                }
            if (out[2 * s].Distance(out[2 * s + 1]) == 0) continue;
            ++real;
            bool same = out[2 * s].Distance(c.a) < 1e-15 && out[2 * s + 1].Distance(c.b) < 1e-15;
            bool swapped = out[2 * s].Distance(c.b) < 1e-15 && out[2 * s + 1].Distance(c.a) < 1e-15;
            EXPECT_TRUE(same || swapped) << c.v[0] << " " << c.v[1] << " " << c.v[3];
        }
        EXPECT_EQ(real, c.segments) << c.v[0] << " " << c.v[1] << " " << c.v[3];
    }
    Location::epsilon = saved;
}

// Oxide under nitride, etched selectively from a cavity that has already
// undercut the nitride: the gas is the quadrant x > 0.5, y > 0.5 (x is the
// depth), nitride lies above x = 0.5 and oxide below. The oxide front keeps
// its rate right up to the nitride (it lagged by a cell along the first
// rows under it), and the nitride's underside stays within a cell.
TEST_F(Models, SelectiveEtchKeepsItsRateBesideASlowMaterial) {
    fs->SetDimension(2);
    static_cast<AniMesh&>(fs->MakeBulkAni(*MakeMaterial("Nitride"))).Generate({0.0, 0.5}, {0.0, 0.5, 1.0}, {0.0});
    const Material* oxide = MakeMaterial("Oxide");
    static_cast<AniMesh&>(fs->MakeBulkAni(*oxide)).Generate({0.5, 1.0}, {0.0, 0.5, 1.0}, {0.0});
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.02);
    RealData& top = Fill(g, "Top", [](const Location& p) {
        double dx = p.x - 0.5, dy = p.y - 0.5;
        if (dx > 0 && dy > 0) return std::min(dx, dy);
        return -std::hypot(std::min(dx, 0.0), std::min(dy, 0.0));
    });
    LevelSet ls(g, top, 0);
    IsoVelocity etch(ls, 0);
    etch.material = oxide;
    etch.rate = -1.0;
    etch.selective = 1;
    ls.speed = &etch;
    const double h = g.MinGridSpace();
    ls.band = 5 * h;
    ls.AdvanceTo(0.2);
    ls.band = std::numeric_limits<double>::infinity();
    // The rate of the material at a grid point: oxide and nitride.
    double rate = 0;
    ASSERT_TRUE(etch.NodeSpeed(*g.At(30, 10, 0), rate));
    EXPECT_EQ(rate, -1.0);
    ASSERT_TRUE(etch.NodeSpeed(*g.At(10, 10, 0), rate));
    EXPECT_EQ(rate, -0.01);

    const int nx = g.nx(), ny = g.ny();
    double front = 0, roof = 0;
    for (int i = 0; i < nx; ++i) {
        double x = g.At(i, 0, 0)->position().x;
        if (x < 0.5) continue;
        // Along the row: the oxide front, expected at y = 0.3.
        for (int j = 0; j + 1 < ny; ++j) {
            Node* a = g.At(i, j, 0);
            Node* b = g.At(i, j + 1, 0);
            Location p;
            if (top[*a] <= 0 && top[*b] > 0 && Crossing(top, a, b, p)) {
                front = std::max(front, std::fabs(p.y - 0.3));
                break;
            }
        }
    }
    for (int j = 0; j < ny; ++j) {
        double y = g.At(0, j, 0)->position().y;
        if (y < 0.3 + 2 * h) continue;
        // Down the column: the nitride's underside, at x = 0.5 less 0.002.
        for (int i = 0; i + 1 < nx; ++i) {
            Node* a = g.At(i, j, 0);
            Node* b = g.At(i + 1, j, 0);
            Location p;
            if (top[*a] <= 0 && top[*b] > 0 && Crossing(top, a, b, p)) {
                roof = std::max(roof, std::fabs(p.x - 0.498));
                break;
            }
        }
    }
    EXPECT_LT(front, 0.75 * h);
    EXPECT_LT(roof, h);
}

// A machine of nitride alone etching a flat nitride layer whose underside
// (x = 0.52) falls between level-set lines 0.05 apart. Etched for exactly
// the layer, the front reaches the oxide everywhere; etched longer, it goes
// no further than the last step carries it.
TEST_F(Models, MachineFrontReachesAnInterfaceBetweenGridLines) {
    fs->SetDimension(2);
    Material& nitride = *MakeMaterial("Nitride");
    static_cast<AniMesh&>(fs->MakeBulkAni(nitride)).Generate({0.0, 0.52}, {0.0, 0.5, 1.0}, {0.0});
    static_cast<AniMesh&>(fs->MakeBulkAni(*MakeMaterial("Oxide"))).Generate({0.52, 1.0}, {0.0, 0.5, 1.0}, {0.0});
    AniMesh& g = Grid(2, Location(0, 0, 0), Location(1, 1, 0), 0.05);
    const double h = g.MinGridSpace();
    Machine m("mn", kEtchMachine);
    m.rates().emplace_back(new IsotropicRate(nitride, 1.0, kEtchMachine));
    for (double depth : {0.32, 0.4}) {
        RealData& top = Fill(g, depth < 0.35 ? "Exact" : "Past", [](const Location& p) { return 0.2 - p.x; });
        LevelSet ls(g, top, 0);
        VelocityLevel v(ls, 0);
        v.SetMachine(&m);
        ls.speed = &v;
        ls.band = 5 * h;
        ls.AdvanceTo(depth);
        ls.band = std::numeric_limits<double>::infinity();
        for (int j = 0; j < g.ny(); ++j) {
            double front = -1;
            for (int i = 0; i + 1 < g.nx() && front < 0; ++i) {
                Location p;
                if (top[*g.At(i, j, 0)] > 0 && top[*g.At(i + 1, j, 0)] <= 0 && Crossing(top, g.At(i, j, 0), g.At(i + 1, j, 0), p))
                    front = p.x;
            }
            if (depth < 0.35)
                EXPECT_NEAR(front, 0.52, 1e-3 * h) << "column " << j;
            else
                EXPECT_TRUE(front >= 0.52 - 1e-3 * h && front <= 0.52 + 0.5 * h) << "column " << j << ": " << front;
        }
    }
}

}  // namespace
