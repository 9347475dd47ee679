#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../mesh/MeshTestSupport.h"
#include "adapt/GridOps.h"
#include "adapt/Smooth.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

using meshtest::NodeAt;
using meshtest::Rect;

// Twice the signed area of every triangle of the mesh is positive (they
// are all made counter-clockwise); returns the area.
double CheckedArea(Mesh& m) {
    double area = 0.0;
    for (Face* f : m.Faces()) {
        NodeSeq n;
        f->nodes(n);
        Location a = *n[0]->point(), b = *n[1]->point(), c = *n[2]->point();
        double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GT(twice, 0.0);
        area += 0.5 * twice;
    }
    return area;
}

// Gas over x in [-1, 0], oxide over [0, 1] and silicon over [1, 2], y in
// [0, 2], with the inner nodes of the bulk regions jittered by up to 30 %
// of the spacing.
class Smoothing : public ::testing::Test {
protected:
    Smoothing() : f_("smooth") {
        f_.SetDimension(2);
        gas_ = &f_.MakeGas(*MakeMaterial("Gas"));
        oxide_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
        si_ = &f_.MakeBulk(*MakeMaterial("Silicon"));
        Rect(*gas_, -1, 0, 2, 0, 2, 4);
        Rect(*oxide_, 0, 1, 4, 0, 2, 8);
        Rect(*si_, 1, 2, 4, 0, 2, 8);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const double h = 0.25;
        for (Coordinate* c : f_.coordinates()) {
            bool inner = c->x() > 1e-9 && c->x() < 2 - 1e-9 && std::fabs(c->x() - 1) > 1e-9 && c->y() > 1e-9 &&
                         c->y() < 2 - 1e-9;
            if (!inner) continue;
            double r = 0.3 * h * std::sqrt(u(rng)), a = 2 * M_PI * u(rng);
            c->setnodirty({c->x() + r * std::cos(a), c->y() + r * std::sin(a), 0});
        }
        f_.MakeInterfaces();
        f_.BuildReflectInfo();
    }

    out::Capture quiet_;
    FieldServer f_;
    Mesh* gas_;
    Mesh* oxide_;
    Mesh* si_;
};

TEST_F(Smoothing, JitteredMeshGetsBetterAndKeepsItsRegions) {
    double before[3] = {CheckedArea(*gas_), CheckedArea(*oxide_), CheckedArea(*si_)};
    double joint = ReportQual(f_, kReportJoint, nullptr);
    SmoothCmd(f_, nullptr);
    double after[3] = {CheckedArea(*gas_), CheckedArea(*oxide_), CheckedArea(*si_)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-12 * before[i]) << i;
    EXPECT_GT(ReportQual(f_, kReportJoint, nullptr), joint);
    for (Node* n : gas_->Nodes()) {
        if (n->point()->nodes().count() == 1 && n->point()->x() < -1 + 1e-9) {
            EXPECT_EQ(n->point()->x(), -1.0);
        }
    }
    int top = 0;
    for (Coordinate* c : f_.coordinates()) top += c->x() == -1.0 ? 1 : 0;
    EXPECT_EQ(top, 5);
    // The box is kept: the reflecting sides hold their nodes.
    Location lo, hi;
    f_.BoundingBox(lo, hi);
    EXPECT_EQ(lo.y, 0.0);
    EXPECT_EQ(hi.y, 2.0);
}

TEST_F(Smoothing, OneMaterialLeavesTheOthers) {
    std::vector<Location> gasPoints;
    for (Node* n : gas_->Nodes()) gasPoints.push_back(*n->point());
    double joint = ReportQual(f_, kReportJoint, &FieldServer::RegionOf(*si_));
    SmoothCmd(f_, &FieldServer::RegionOf(*si_));
    EXPECT_GT(ReportQual(f_, kReportJoint, &FieldServer::RegionOf(*si_)), joint);
    int i = 0;
    for (Node* n : gas_->Nodes()) EXPECT_EQ(*n->point() - gasPoints[i++], Location());
}

TEST_F(Smoothing, StepIsPrintedAtVerbosityTwo) {
    int old = simopts.verbosity;
    simopts.verbosity = 2;
    out::Capture cap;
    MeshAverage(*si_);
    simopts.verbosity = old;
    EXPECT_EQ(cap.out.rfind("Stepsize in smooth ", 0), 0u) << cap.out;
}

TEST(QualityHelp, GradientMatchesDifferences) {
    FieldServer f("help");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 2, 2, 0, 2, 2);
    RealData* field = new RealData(f, Element::kNode, nullptr);
    Node& centre = NodeAt(m, 1, 1);
    long before = QualityHelp::count;
    QualityHelp help(centre, *field);
    EXPECT_EQ(QualityHelp::count, before + 1);
    Location p(1.1, 0.93, 0), g;
    double q = help.Quality(p, g);
    const double h = 1e-6;
    Location gx, gy;
    double qx = help.Quality(p + Location(h, 0, 0), gx);
    double qy = help.Quality(p + Location(0, h, 0), gy);
    EXPECT_NEAR(g.x, (qx - q) / h, 1e-4);
    EXPECT_NEAR(g.y, (qy - q) / h, 1e-4);
    // Six triangles around the centre, each at least S / h = 2 sqrt 3 (the
    // equilateral value); the quality sum is larger at a worse position.
    Location g0;
    EXPECT_LT(help.Quality({1, 1, 0}, g0), q);
    // Moving right by 1 reaches the border: the collapse is at 0.95 of it.
    EXPECT_NEAR(help.Distance({1, 1, 0}, {1, 0, 0}), 0.95 * 0.95, 1e-9);
}

}  // namespace
