/*
 * Moves one or two level-set fronts over a shared grid through a time interval, in steps sized
 * from their speeds. The constructor fills the top values, either carried over from the previous
 * level structure or computed from the surface elements, then copies them into the bottom values.
 * Run limits its step by the smaller allowance of the two fronts. The grid and value fields are
 * held as raw pointers and are not deleted here.
 */
#include "levelset/TopBottom.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "mesh/Node.h"
#include "shell/Output.h"

namespace {

std::string Str(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace

TopBottomLevelSet::TopBottomLevelSet(ElementSeq& surface, double spacing, Location lo, Location hi) {
    // Refused before the level structures are renamed and made.
    CheckLevelGridMemory("level set", "the level-set spacing", fs->dimension(), lo, hi, spacing);
    grid_ = NewLevelGrid(*fs, lo, hi, spacing);
    level_ = GetFSLVL(*fs);
    topValues_ = GetLvlRealData(*grid_, "Top", 0);
    bottomValues_ = GetLvlRealData(*grid_, "Bottom", 0);
    top_ = std::make_unique<LevelSet>(*grid_, *topValues_, 0);
    FieldServer* old = GetOldFSLVL(*fs);
    bool done = false;
    if (old != nullptr && IsInterpolationEnabled()) {
        AniMesh* oldGrid = old->bulkMeshes().count() > 0 ? dynamic_cast<AniMesh*>(old->bulkMeshes()[0]) : nullptr;
        if (oldGrid != nullptr) {
            RealData* oldTop = GetOldLvlRealData(*oldGrid, "Top", 0);
            Contour c(*oldGrid, *oldTop, 0.0);
            LocationSeq pts;
            // Samples half as many points as the contour has, at equal fractions between its ends:
            // a count of 20 gives m = 9, so eight interpolated points plus the two ends.
            int m = c.count() / 2 - 1;
            pts.append(c.points()[0]);
            for (int i = 1; i < m; ++i) pts.append(c.Interpolate(static_cast<double>(i) / m));
            pts.append(c.points()[c.count() - 1]);
            level_->InterpolateFrom(old);
            topValues_ = GetLvlRealData(*grid_, "Top", 0);
            for (Node* n : grid_->Nodes()) {
                double& v = (*topValues_)[*n];
                // A practically zero value after the interpolation counts as unset and becomes the
                // signed distance to the nearest sample, negative where the node has the larger x.
                // Other nodes keep their interpolated value.
                if (std::fabs(v) >= 1e-20) continue;
                v = std::numeric_limits<double>::infinity();
                Location g = n->position();
                for (int i = 0; i < pts.count(); ++i) {
                    double d = g.Distance(pts[i]);
                    if (std::fabs(v) > d) {
                        double dx = g.x - pts[i].x;
                        // A node level with the point takes the + side.
                        v = dx > 0 ? -d : d;
                    }
                }
            }
            done = true;
        }
    }
    if (!done) top_->InitializeLevel(*fs, surface);
    *bottomValues_ = *topValues_;
}

TopBottomLevelSet::~TopBottomLevelSet() {
    top_.reset();
    bottom_.reset();
}

LevelSet* TopBottomLevelSet::GetBottomLS() {
    // The bottom set starts from the values copied in the constructor; until it exists, Run moves
    // the top alone.
    if (!bottom_) bottom_ = std::make_unique<LevelSet>(*grid_, *bottomValues_, 0);
    return bottom_.get();
}

void TopBottomLevelSet::PlotContours() const {
    top_->PlotZero(2);
    if (bottom_) bottom_->PlotZero(2);
}

double TopBottomLevelSet::Run(double T, double t0, bool plot) {
    const double inf = std::numeric_limits<double>::infinity();
    double h = 0.5 * grid_->MinGridSpace();
    top_->ClearRates();
    if (bottom_) bottom_->ClearRates();
    double dt = h / top_->ExtVelocity(top_->band);
    if (bottom_) dt = std::min(dt, h / bottom_->ExtVelocity(bottom_->band));
    double t = t0;
    // With spacing 0.02 and a steady speed of 0.1, dt is 0.1: a run from 0 to 0.25 takes two steps
    // here and leaves 0.05 for the last one. A zero speed makes dt infinite, so the loop is
    // skipped.
    while (T > t + dt) {
        if (plot) PlotContours();
        out::Write("Time: " + Str(t) + "\n");
        top_->time = t;
        if (bottom_) bottom_->time = t;
        top_->DoStep(dt);
        double dtTop = h / top_->ExtVelocity(top_->band), dtBottom = inf;
        if (bottom_) {
            bottom_->DoStep(dt);
            dtBottom = h / bottom_->ExtVelocity(bottom_->band);
        }
        t += dt;
        dt = std::min(dtTop, dtBottom);
    }
    out::Write("Time: " + Str(T) + "\n");
    top_->time = t;
    if (std::fabs(T - t) > 1e-20) top_->DoStep(T - t);
    if (plot) PlotContours();
    const double v = top_->ExtVelocity(inf);
    top_->ClearRates();
    if (bottom_) bottom_->ClearRates();
    return v;
}
