#include <gtest/gtest.h>

#include "Peer.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "shell/Error.h"
#include "topography/GmshInterface.h"
#include "topography/WorkDir.h"

namespace {

LocationSeq Locs(const std::vector<Location>& v) {
    LocationSeq s;
    for (const Location& p : v) s.append(p);
    return s;
}

// The structure tolerance of a micrometre-scaled structure, for the test.
struct Tolerance {
    Tolerance() : saved(Location::epsilon) { Location::epsilon = 1e-12; }
    ~Tolerance() { Location::epsilon = saved; }
    double saved;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(GmshInterface, PointsReusedSizedAndExact) {
    Tolerance tol;
    std::ostringstream geo;
    GmshInterface g(geo, 2);
    // 17 digits: a coordinate one ulp off a round value is written as such
    // and a point nearer than epsilon is the same point.
    const double x = std::nextafter(1e-4, 1.0);
    std::vector<int> p = g.locsToPoints(Locs({{x, 0, 0}, {x, 3e-4, 7}, {x, 3e-4 + 1e-13, 7}}), false);
    EXPECT_EQ(p, (std::vector<int>{1, 2, 2}));
    std::vector<std::string> l = Lines(geo.str());
    ASSERT_EQ(l.size(), 2u);
    std::ostringstream want;
    want.precision(17);
    want << "Point(1) = {" << x << ", 0, 0, " << 6e-4 << "};";
    EXPECT_EQ(l[0], want.str());  // size from the x-y distance only
    EXPECT_EQ(std::strtod(l[0].c_str() + l[0].find('{') + 1, nullptr), x);  // read back exactly
    // Forced: a new point at the same place; the last takes the size
    // before it.
    std::vector<int> f = g.locsToPoints(Locs({{0, 0, 0}, {0, 1e-4, 0}}), true);
    EXPECT_EQ(f, (std::vector<int>{3, 4}));
    l = Lines(geo.str());
    EXPECT_EQ(l[2], "Point(3) = {0, 0, 0, 0.00020000000000000001};");
    EXPECT_EQ(l[3], "Point(4) = {0, 0.0001, 0, 0.00020000000000000001};");
    EXPECT_EQ(g.getPoint(Location(x, 0, 5e-13)), 1);
    EXPECT_EQ(g.getPoint(Location(9, 9, 9)), -1);
}

TEST(GmshInterface, SignedCurveNumbersIncludingTheFirstCurve) {
    Tolerance tol;
    std::ostringstream geo;
    GmshInterface g(geo, 2);
    std::vector<int> p = g.locsToPoints(Locs({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), true);
    std::vector<int> c = g.sequentialPointsToSeqCurves(p);
    EXPECT_EQ(c, (std::vector<int>{1, 2, 3}));
    // The closing line found backwards, then the first curve backwards:
    // both keep their minus sign.
    EXPECT_EQ(g.connectTwoPointsWithLine(p[1], p[0], false), -1);
    EXPECT_EQ(g.sequentialPointsToSeqCurves({p[3], p[0]}), (std::vector<int>{4}));
    EXPECT_EQ(g.sequentialPointsToSeqCurves({p[1], p[0]}), (std::vector<int>{-1}));
    EXPECT_EQ(g.sequentialCurvesToLoopAndSurface({-4, -3, -2, -1}, "Silicon"), 1);
    EXPECT_NE(geo.str().find("Curve Loop(1) = {-4,-3,-2,-1};\nPlane Surface(1) = {1};\n"), std::string::npos);
    // Unsigned chain: signs come from the joints.
    EXPECT_EQ(g.curvesToLoopAndSurface({1, 4, 3, 2}), 2);
    EXPECT_NE(geo.str().find("Curve Loop(2) = {1,-4,-3,-2};"), std::string::npos);
    EXPECT_EQ(g.getCurvesFromLocs(Locs({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}})), (std::vector<int>{1, 4}));
    EXPECT_THROW(g.getCurvesFromLocs(Locs({{1, 0, 0}, {0, 1, 0}})), TervanError);
    EXPECT_THROW(g.getCurvesFromLocs(Locs({{5, 0, 0}, {0, 1, 0}})), TervanError);
}

// A loop whose curves were made in both directions: each curve's sign
// follows from where the one before it ends, also where its neighbours on
// both sides are themselves reversed (an old surface's chain closing a
// side of a 3D layer, which Gmsh refused as "Curve Loop is wrong").
TEST(GmshInterface, LoopSignsFollowTheChain) {
    Tolerance tol;
    std::ostringstream geo;
    GmshInterface g(geo, 3);
    std::vector<int> p = g.locsToPoints(Locs({{0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 3, 0}, {0, 2, -1}}), false);
    const int a = g.connectTwoPointsWithLine(p[0], p[1], false);
    const int b = g.connectTwoPointsWithLine(p[2], p[1], false);
    const int c = g.connectTwoPointsWithLine(p[2], p[3], false);
    const int d = g.connectTwoPointsWithLine(p[4], p[3], false);
    const int e = g.connectTwoPointsWithLine(p[4], p[0], false);
    const int n = g.curvesToLoopAndSurface({a, b, c, d, e});
    const std::string want = "Curve Loop(" + std::to_string(n) + ") = {" + std::to_string(a) + "," +
                             std::to_string(-b) + "," + std::to_string(c) + "," + std::to_string(-d) + "," +
                             std::to_string(e) + "};";
    EXPECT_NE(geo.str().find(want), std::string::npos) << geo.str();
}

TEST(GmshInterface, NamesStatementsAndRefusedNames) {
    std::ostringstream geo;
    GmshInterface g(geo, 2, {"Oxide"});
    MeshNames m;
    m.dimension = 2;
    m.Append("Silicon", 1);
    m.Append("Oxide", 2);
    m.Append("Silicon", 5);
    EXPECT_EQ(m.dump(),
              "Physical Surface(\"Silicon\") = {1};\nPhysical Surface(\"Oxide\") = {2};\n"
              "Physical Surface(\"Silicon\") += {5};\n");
    m.dimension = 3;
    EXPECT_EQ(Lines(m.dump())[0], "Physical Volume(\"Silicon\") = {1};");

    g.nameCurves("top", {1, -2, 3, 4});
    g.sequentialLinesToLoopAndSurface(1, 3, "Oxide");
    g.sequentialLinesToLoopAndSurface(4, 5, "Nitride");
    g.transfiniteCurves({-2, 3}, 0);
    g.compoundCurves({-1, 2});
    g.nameSurfaces("a", {1});
    g.nameSurfaces("gate", {4, 5});
    EXPECT_EQ(geo.str(),
              "Physical Curve(\"top\") = {2,3};\n"
              "Curve Loop(1) = {1,2,3};\nPlane Surface(1) = {1};\nPhysical Surface(\"Oxide\") += {1};\n"
              "Curve Loop(2) = {4,5};\nPlane Surface(2) = {2};\nPhysical Surface(\"Nitride\") = {2};\n"
              "Transfinite Curve {2,3} = 0;\nCompound Curve {1,2} ;\n");
    EXPECT_EQ(g.pendingNames(), "Physical Surface(\"gate\") = {4,5};\n");

    // A name that would break out of the quoted string is refused before
    // anything reaches the script.
    const std::string before = geo.str();
    const std::vector<std::string> bad = {"a\"b", "", "x\ny", "a b"};
    for (const std::string& name : bad) {
        EXPECT_THROW(g.nameCurves(name, {1, 2, 3}), TervanError) << name;
        EXPECT_THROW(g.nameSurfaces(name, {1}), TervanError) << name;
        EXPECT_THROW(g.sequentialCurvesToLoopAndSurface({1, 2, 3}, name), TervanError) << name;
        EXPECT_THROW(g.sequentialLinesToLoopAndSurface(1, 3, name), TervanError) << name;
        EXPECT_THROW(g.surfacesToVolume({1}, name), TervanError) << name;
        EXPECT_THROW(GmshInterface::CheckNames({"Oxide", name}), TervanError) << name;
    }
    EXPECT_EQ(geo.str(), before);
    EXPECT_EQ(g.pendingNames(), "Physical Surface(\"gate\") = {4,5};\n");
    EXPECT_EQ(g.surfaceCount(), 3);
    EXPECT_EQ(g.volumeCount(), 0);
}

TEST(GmshInterface, EndPointsAndClosingTwoChains) {
    Tolerance tol;
    struct Case {
        bool reversed;  // the second chain runs the other way
    } cases[] = {{false}, {true}};
    for (const Case& cs : cases) {
        std::ostringstream geo;
        GmshInterface g(geo, 3);
        std::vector<int> a = g.locsToPoints(Locs({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}), true);
        std::vector<Location> lower = {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}};
        if (cs.reversed) std::swap(lower[0], lower[2]);
        std::vector<int> b = g.locsToPoints(Locs(lower), true);
        std::vector<int> k = g.sequentialPointsToSeqCurves(a), l = g.sequentialPointsToSeqCurves(b);
        EXPECT_EQ(g.getEndPoints(k), std::make_pair(a[2], a[0]));
        int s = g.ConnectBoundaryCurves(k, l);
        EXPECT_EQ(s, 1);
        // The two new lines join corresponding ends (x = 0 to x = 1 at the
        // same y), so the loop does not cross itself.
        auto y = [&](int point) { return point <= 3 ? point - 1 : cs.reversed ? 2 - (point - 4) : point - 4; };
        ASSERT_EQ(g.curveCount(), 6);
        for (int c = 5; c <= 6; ++c) {
            const GmshInterface::Curve& line = g.curve(c);
            EXPECT_EQ(y(line.points.front()), y(line.points.back())) << line.points[0] << " " << line.points[1];
        }
        EXPECT_NE(geo.str().find("Curve Loop(1) = {1,2,"), std::string::npos) << geo.str();
    }
    std::ostringstream geo;
    GmshInterface g(geo, 3);
    std::vector<int> a = g.locsToPoints(Locs({{0, 0, 0}, {0, 1, 0}}), true);
    std::vector<int> b = g.locsToPoints(Locs({{0, 2, 0}, {0, 3, 0}}), true);
    EXPECT_THROW(g.ConnectBoundaryCurves(g.sequentialPointsToSeqCurves(a), g.sequentialPointsToSeqCurves(b)),
                 TervanError);
    EXPECT_THROW(g.getEndPoints({}), TervanError);
    EXPECT_THROW(g.connectSlices({1, 2}, {1}, {3}, {}), TervanError);
}

// The scripts run through the packaged Gmsh and the meshes it writes
// carry the physical names written.
TEST(GmshInterface, GasBandTopInPiecesNoLongerThanTwiceTheBand) {
    // A wide surface finely divided (200 um at 0.02 um) once got a top of
    // ten pieces 20 um long, each a single edge 200 times as long as the
    // band is high, which Gmsh could not recover. Surfaces: width (cm),
    // intervals; expected pieces of the top.
    struct Case {
        double width;
        int intervals, pieces;
    } cases[] = {{2e-2, 10000, 1000}, {2e-4, 20, 10}, {2e-3, 1000, 100}, {2e-2, 4, 10}, {2e-2, 400, 400}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        LocationSeq surface;
        for (int i = 0; i <= k.intervals; ++i) surface.append(Location(-1e-5, k.width * i / k.intervals, 0));
        LocationBag gas = GasRegion(surface, 0.0, k.width);
        const int first = k.intervals + 1;
        ASSERT_EQ(gas.count(), first + k.pieces + 1);
        EXPECT_EQ(gas[first].y, k.width);
        EXPECT_EQ(gas[gas.count() - 1].y, 0.0);
        for (int i = first; i < gas.count(); ++i) {
            EXPECT_EQ(gas[i].x, -2e-5);
            if (i > first) {
                EXPECT_LT(gas[i].y, gas[i - 1].y);
            }
        }
        const double piece = k.width / k.pieces;
        EXPECT_NEAR(gas[first].y - gas[first + 1].y, piece, 1e-9 * piece);
    }
}

class GmshRun : public ::testing::Test {
protected:
    void SetUp() override {
        TERVAN_NEED_PEER(std::system("gmsh --version >/dev/null 2>&1") == 0, "gmsh", "gmsh");
        std::string templ = ::testing::TempDir() + "gmshgeo-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -r '" + dir_ + "'").c_str());
    }
    std::string Mesh(const std::string& script, const std::vector<std::string>& opts) {
        std::string geo = dir_ + "/s.geo", msh = dir_ + "/s.msh";
        std::ofstream(geo) << script;
        std::vector<std::string> argv = {"gmsh"};
        argv.insert(argv.end(), opts.begin(), opts.end());
        argv.insert(argv.end(), {"-format", "msh22", "-o", msh, geo});
        RunProgram(argv, dir_ + "/gmsh.log");
        std::ifstream in(msh);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Elements of that type whose physical tag is `phys` (MSH 2.2).
    static int Count(const std::string& msh, int type, int phys) {
        std::istringstream in(msh.substr(msh.find("$Elements")));
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        int n = 0;
        for (int i = std::stoi(line); i > 0 && std::getline(in, line); --i) {
            std::istringstream e(line);
            int id, t, tags, p;
            e >> id >> t >> tags >> p;
            if (t == type && p == phys) ++n;
        }
        return n;
    }
    std::string dir_;
    Tolerance tol_;
};

TEST_F(GmshRun, LayerUnderGasIn2D) {
    // A 0.1 um layer on a flat surface at x = 0 of 2 um width, the gas band
    // above it, as the deposition road writes them.
    std::ostringstream geo;
    GmshInterface g(geo, 2);
    const double t = 1e-5, w = 2e-4;
    LocationSeq contour, old;
    for (int i = 0; i <= 20; ++i) contour.append(Location(-t, i * w / 20, 0));
    for (int i = 0; i <= 20; ++i) old.append(Location(0, i * w / 20, 0));
    LocationBag gas = GasRegion(contour, 0.0, w);
    ASSERT_EQ(gas.count(), 32);
    EXPECT_EQ(gas[21].x, -t - 1e-5);
    EXPECT_EQ(gas[21].y, w);
    EXPECT_EQ(gas[31].y, 0.0);
    // Two points kept inside the gas band.
    EXPECT_EQ(g.OutputRegion(gas, Locs({{-t - 5e-6, w / 3, 0}, {-t - 5e-6, w / 2, 0}}), "Gas", true), 1);
    EXPECT_NE(geo.str().find("Point{33,34} In Surface{1};\n"), std::string::npos);
    EXPECT_THROW(g.OutputRegion(Locs({{0, 0, 0}, {1, 0, 0}}), {}, "Gas", false), TervanError);
    std::vector<int> p = g.locsToPoints(contour, true);
    std::vector<int> c = g.sequentialPointsToSeqCurves(p);
    g.transfiniteCurves(c, 0);
    g.nameCurves("gate", c);
    old.Reverse();
    std::vector<int> chain = {p.back()};
    std::vector<int> q = g.locsToPoints(old, true);
    chain.insert(chain.end(), q.begin(), q.end());
    chain.push_back(p.front());
    std::vector<int> d = g.sequentialPointsToSeqCurves(chain);
    g.transfiniteCurves(std::vector<int>(d.begin() + 1, d.end() - 1), 0);
    g.transfiniteCurves({d.front(), d.back()}, 10);
    std::vector<int> loop = c;
    loop.insert(loop.end(), d.begin(), d.end());
    g.sequentialCurvesToLoopAndSurface(loop, "Oxide");
    geo << g.meshNames().dump();
    g.Tmp();
    std::string msh = Mesh(geo.str(), {"-algo", "del2d", "-2", "-clmin", "1e-07", "-clscale", "1", "-smooth", "1"});
    EXPECT_NE(msh.find("$Elements"), std::string::npos);
    EXPECT_NE(msh.find("\"Oxide\""), std::string::npos);
    EXPECT_NE(msh.find("\"Gas\""), std::string::npos);
    // Physical tags follow the order of the statements: the contact first.
    EXPECT_NE(msh.find("1 1 \"gate\"\n2 2 \"Gas\"\n2 3 \"Oxide\""), std::string::npos) << msh.substr(0, 300);
    EXPECT_GT(Count(msh, 2, 2), 20);  // Gas triangles
    EXPECT_GT(Count(msh, 2, 3), 20);  // Oxide triangles
    EXPECT_EQ(Count(msh, 1, 1), 18);
    // Coherence joins the gas outline's and the layer's points along the
    // contour: no two nodes at one place.
    std::istringstream nodes(msh.substr(msh.find("$Nodes")));
    std::string line;
    std::getline(nodes, line);
    std::getline(nodes, line);
    std::set<std::tuple<double, double, double>> seen;
    const int n = std::stoi(line);
    for (int i = 0; i < n && std::getline(nodes, line); ++i) {
        std::istringstream e(line);
        int id;
        double x, y, z;
        e >> id >> x >> y >> z;
        EXPECT_TRUE(seen.insert({x, y, z}).second) << line;
    }  // the contact's inner curves, one segment each
}

TEST_F(GmshRun, BandBetweenSlicesClosedIn3D) {
    // Two slices of a flat surface, the band between them and a box above
    // closed by chains: one gas volume.
    std::ostringstream geo;
    GmshInterface g(geo, 3);
    const double s = 1e-4;
    std::vector<int> p0 = g.locsToPoints(Locs({{0, 0, 0}, {0, s, 0}, {0, 2 * s, 0}}), true);
    std::vector<int> p1 = g.locsToPoints(Locs({{0, 0, s}, {0, s, s}, {0, 2 * s, s}}), true);
    std::vector<int> c0 = g.sequentialPointsToSeqCurves(p0), c1 = g.sequentialPointsToSeqCurves(p1);
    auto [lines, band] = g.connectSlices(p0, c0, p1, c1);
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(band.size(), 4u);
    std::vector<int> t = g.locsToPoints(Locs({{-s, 0, 0}, {-s, 2 * s, 0}, {-s, 0, s}, {-s, 2 * s, s}}), true);
    std::vector<int> surfaces = band;
    // Sides of slice 0 and slice 1, the two ends and the top.
    surfaces.push_back(g.ConnectBoundaryCurves(c0, g.sequentialPointsToSeqCurves({t[0], t[1]})));
    surfaces.push_back(g.ConnectBoundaryCurves(c1, g.sequentialPointsToSeqCurves({t[2], t[3]})));
    surfaces.push_back(g.ConnectBoundaryCurves({lines.front()}, g.sequentialPointsToSeqCurves({t[0], t[2]})));
    surfaces.push_back(g.ConnectBoundaryCurves({lines.back()}, g.sequentialPointsToSeqCurves({t[1], t[3]})));
    surfaces.push_back(g.ConnectBoundaryCurves(g.getCurvesFromLocs(Locs({{-s, 0, 0}, {-s, 2 * s, 0}})),
                                               g.getCurvesFromLocs(Locs({{-s, 0, s}, {-s, 2 * s, s}}))));
    g.nameSurfaces("surface", band);
    g.surfacesToVolume(surfaces, "Gas");
    geo << g.meshNames().dump() << g.pendingNames();
    std::string msh = Mesh(geo.str(), {"-3", "-clmin", "1e-07", "-clscale", "1", "-smooth", "1"});
    EXPECT_NE(msh.find("3 1 \"Gas\""), std::string::npos) << msh.substr(0, 400);
    EXPECT_NE(msh.find("2 2 \"surface\""), std::string::npos);
    EXPECT_GT(Count(msh, 4, 1), 0);  // Gas tetrahedra
    EXPECT_GT(Count(msh, 2, 2), 3);  // triangles of the band
}

}  // namespace
