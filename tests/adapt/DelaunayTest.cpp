#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "adapt/Delaunay.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/FixedCells.h"
#include "mesh/Quad.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::NodeAt;
using meshtest::TestHost;

int Triangles(Mesh& m) {
    int n = 0;
    for (Face* f : m.Faces()) n += f->IsTriangle() ? 1 : 0;
    return n;
}

int Quads(Mesh& m) {
    int n = 0;
    for (Face* f : m.Faces()) n += f->IsQuad() ? 1 : 0;
    return n;
}

class Flips : public ::testing::Test {
protected:
    Flips() : host_(2), m_(host_.Bulk("Silicon")) {}

    // The triangles H T A1 and T H A2 on the edge H-T, the boundary built.
    void Pair(const Location& h, const Location& t, const Location& a1, const Location& a2) {
        new Tri(m_, N(h), N(t), N(a1));
        new Tri(m_, N(h), N(t), N(a2));
        m_.BuildBoundary();
        m_.geomDirty = 1;
    }
    Node& N(const Location& p) { return NodeAt(m_, p.x, p.y); }
    bool HasEdge(const Location& a, const Location& b) { return N(a).EdgeMatch(N(b)) != nullptr; }

    EpsilonScope eps_{1e-8};
    TestHost host_;
    Mesh& m_;
};

// The far corner A2 inside the circle through H, T and A1 by k R².
TEST_F(Flips, FlipDecisionAtTheTolerance) {
    // The circle through H, T, A1 is the unit circle.
    Location h{-1, 0, 0}, t{1, 0, 0}, a1{0, 1, 0};
    for (double k : {1e-3, 1e-7}) {
        m_.clear();
        double r = std::sqrt(1.0 - k);
        Location a2{r * std::cos(-1.2), r * std::sin(-1.2), 0};
        Pair(h, t, a1, a2);
        int flips = Voronoi(m_);
        EXPECT_EQ(flips, k > 1e-6 ? 1 : 0) << k;
        EXPECT_EQ(HasEdge(a1, a2), k > 1e-6) << k;
        EXPECT_EQ(HasEdge(h, t), k < 1e-6) << k;
        EXPECT_EQ(Triangles(m_), 2);
        EXPECT_EQ(m_.geomDirty, 0);
        // Unchanged since: nothing to do.
        EXPECT_EQ(Voronoi(m_), 0);
    }
}

TEST_F(Flips, CocircularSquareStays) {
    Pair({0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Voronoi(m_), 0);
    EXPECT_TRUE(HasEdge({0, 0, 0}, {1, 1, 0}));
}

// The fan from one corner of a convex polygon on an ellipse flips to the
// Delaunay triangulation; the flipped edges' neighbours are checked again.
TEST_F(Flips, FanBecomesDelaunay) {
    const double theta[] = {0.0, 0.7, 1.3, 2.2, 2.9, 3.6, 4.4, 5.3};
    std::vector<Location> p;
    for (double t : theta) p.push_back({3.0 * std::cos(t), std::sin(t), 0});
    for (int i = 1; i + 1 < static_cast<int>(p.size()); ++i) new Tri(m_, N(p[0]), N(p[i]), N(p[i + 1]));
    m_.BuildBoundary();
    m_.geomDirty = 1;
    EXPECT_GT(Voronoi(m_), 0);
    // Every interior edge is now locally Delaunay.
    m_.geomDirty = 1;
    EXPECT_EQ(Voronoi(m_), 0);
    double area = 0.0;
    for (Face* f : m_.Faces()) area += f->Size();
    double fan = 0.0;
    for (int i = 1; i + 1 < static_cast<int>(p.size()); ++i)
        fan += 0.5 * std::fabs((p[i] - p[0]).Cross(p[i + 1] - p[0]).z);
    EXPECT_NEAR(area, fan, 1e-12 * fan);
    EXPECT_EQ(Triangles(m_), 6);
}

TEST_F(Flips, QuadFlagJoinsCocircularPairsAndSplitsOthers) {
    m_.quad = 1;
    Pair({0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Voronoi(m_), 0);
    EXPECT_EQ(Quads(m_), 1);
    EXPECT_EQ(Triangles(m_), 0);
    EXPECT_FALSE(HasEdge({0, 0, 0}, {1, 1, 0}));

    // A quadrilateral off its circle becomes two triangles.
    m_.clear();
    new Quad(m_, N({0, 0, 0}), N({2, 0, 0}), N({2.5, 1, 0}), N({0, 1, 0}));
    m_.BuildBoundary();
    m_.geomDirty = 1;
    Voronoi(m_);
    EXPECT_EQ(Quads(m_), 0);
    EXPECT_EQ(Triangles(m_), 2);
}

// A non-Delaunay pair (the far corner well inside the circle of the
// other three) stays while a guard holds one of its cells, by the corners'
// positions: the guard is made from another mesh on the same points (a
// structure remeshed into new nodes) and a corner off by less than the
// tolerance still matches. It flips once the guard is gone; a guard
// holding only cells elsewhere, or a pair whose cell it holds on other
// corners, lets it flip.
TEST_F(Flips, HeldCellsAreNotFlipped) {
    const Location h{0, 0, 0}, t{10, 0, 0}, a1{5, 4, 0}, a2{5, -0.5, 0};
    Mesh& old = host_.Bulk("Oxide");
    new Tri(old, NodeAt(old, 0, 0), NodeAt(old, 10, 0), NodeAt(old, 5, -0.5 + 3e-9));
    for (const char* held : {"pair", "elsewhere", "none"}) {
        m_.clear();
        Pair(h, t, a1, a2);
        Mesh& other = host_.Bulk("Nitride");
        new Tri(other, NodeAt(other, 20, 0), NodeAt(other, 30, 0), NodeAt(other, 25, -1));
        int flips = 0;
        {
            std::vector<Mesh*> meshes;
            if (std::string(held) == "pair") meshes.push_back(&old);
            if (std::string(held) == "elsewhere") meshes.push_back(&other);
            FixedCells guard(meshes);
            flips = Voronoi(m_);
        }
        EXPECT_EQ(flips, std::string(held) == "pair" ? 0 : 1) << held;
        EXPECT_EQ(HasEdge(h, t), std::string(held) == "pair") << held;
        m_.geomDirty = 1;
        EXPECT_EQ(Voronoi(m_), std::string(held) == "pair" ? 1 : 0) << held;
        EXPECT_TRUE(HasEdge(a1, a2)) << held;
    }
}

TEST_F(Flips, NonManifoldEdgeIsRefused) {
    Location a{0, 0, 0}, b{1, 0, 0};
    new Tri(m_, N(a), N(b), N({0.5, 1, 0}));
    new Tri(m_, N(a), N(b), N({0.5, -1, 0}));
    new Tri(m_, N(a), N(b), N({0.5, 2, 0}));
    m_.geomDirty = 1;
    try {
        Voronoi(m_);
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Multiple Faces at Edge in 2D");
    }
    // No edge keeps the queued mark.
    for (Edge* e : m_.Edges()) EXPECT_FALSE(e->HasMark(Element::kQueued));
}

// A fan of long triangles from one corner of an ellipse of axes 3 and 1,
// under a Gaussian across x: the Delaunay flips of such a fan move the
// piecewise-linear integral by percents.
RealData& FanUnderAGaussian(FieldServer& f, Mesh& m) {
    const double theta[] = {0.0, 0.7, 1.3, 2.2, 2.9, 3.6, 4.4, 5.3};
    std::vector<Location> p;
    for (double t : theta) p.push_back({3.0 * std::cos(t), std::sin(t), 0});
    for (size_t i = 1; i + 1 < p.size(); ++i)
        new Tri(m, NodeAt(m, p[0].x, p[0].y), NodeAt(m, p[i].x, p[i].y), NodeAt(m, p[i + 1].x, p[i + 1].y));
    m.BuildBoundary();
    RealData& dose = *new RealData(f, Element::kNode, "Dose");
    for (Node* n : m.Nodes()) dose[*n] = 1e18 * std::exp(-n->point()->x() * n->point()->x());
    return dose;
}

double PiecewiseLinearIntegral(Mesh& m, RealData& dose) {
    double total = 0.0;
    NodeSeq corners;
    for (Face* face : m.Faces()) {
        face->nodes(corners);
        double sum = 0.0;
        for (Node* n : corners) sum += dose[*n];
        total += std::fabs(face->Size()) * sum / 3.0;
    }
    return total;
}

// The repair pass of a structure ends with the Delaunay pass. A fan of
// long triangles under a curved profile: its flips move the profile's
// piecewise-linear integral by percents, except while a DoseKeepingFlips
// lives; the pass in place before comes back when the guard goes.
TEST(DoseKeepingFlips, RepairPassKeepsTheIntegralWhileItLives) {
    EpsilonScope eps(1e-8);
    // The structure library's pass as the program installs it, for this
    // test only.
    struct Installed {
        std::function<int(Mesh&)> saved = FieldServer::voronoi;
        Installed() { InstallDelaunayPass(); }
        ~Installed() { FieldServer::voronoi = saved; }
    } installed;
    auto change = [&](bool keep) {
        FieldServer f("flips");
        f.SetDimension(2);
        Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
        RealData& dose = FanUnderAGaussian(f, m);
        auto integral = [&] { return PiecewiseLinearIntegral(m, dose); };
        const double before = integral();
        m.geomDirty = 1;
        int changed = 0;
        if (keep) {
            DoseKeepingFlips flips;
            changed = f.Compute(1);
        } else {
            changed = f.Compute(1);
        }
        EXPECT_EQ(changed, 1) << keep;
        return integral() / before - 1.0;
    };
    EXPECT_NEAR(change(true), 0.0, 1e-12);
    // The guard has gone: the flips no longer keep the integral.
    EXPECT_GT(std::fabs(change(false)), 1e-2);
}

// The adaptation's flips pool their changes of each dose and give them
// back over the whole mesh at the end. A dopant that the solver has taken
// a little below zero at a node (an exchange at an interface that starts
// out of balance) is of both signs: its pooled change, percents of the
// dose for a fan of long triangles under a curved profile, was kept. It
// goes back by one factor on the positive values; the negative one stays.
TEST(PooledFlipDoses, GiveBackKeepsADopantWithAnUndershoot) {
    EpsilonScope eps(1e-8);
    FieldServer f("pooled");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    RealData& dose = FanUnderAGaussian(f, m);
    Node* under = &NodeAt(m, 3.0 * std::cos(2.9), std::sin(2.9));
    dose[*under] = -1e15;
    auto integral = [&] { return PiecewiseLinearIntegral(m, dose); };
    const double before = integral();
    PooledFlipDoses pooled;
    ASSERT_GT(Voronoi(m, true), 0);
    EXPECT_GT(std::fabs(integral() / before - 1.0), 1e-2);
    pooled.GiveBack(f);
    EXPECT_NEAR(integral() / before - 1.0, 0.0, 1e-12);
    EXPECT_EQ(dose[*under], -1e15);
}

TEST(Voronoi, ThreeDimensionsWarnsOnce) {
    EpsilonScope eps(1e-8);
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    meshtest::Cube(m, 0);
    out::Capture cap;
    EXPECT_EQ(Voronoi(m), 0);
    EXPECT_EQ(Voronoi(m), 0);
    EXPECT_EQ(cap.out, "Warning - Mesh::Voronoi 3D disabled\n");
    // A mesh of a lower dimension than its structure is left alone.
    TestHost h2(2);
    Mesh& line = h2.Bulk("Silicon");
    line.SetDim(1);
    EXPECT_EQ(Voronoi(line), 0);
    EXPECT_EQ(line.geomDirty, 1);
}

}  // namespace
