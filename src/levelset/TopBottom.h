// The set-up of one level-set topography step: the level structure and
// grid, the fields "Top" and "Bottom", the top level set initialised from
// the structure's surface (or from the previous step's level set when
// interpolation is enabled), an optional bottom level set, and the
// lockstep advance of both.
#ifndef TERVAN_LEVELSET_TOPBOTTOM_H
#define TERVAN_LEVELSET_TOPBOTTOM_H

#include <memory>

#include "levelset/LevelSet.h"
#include "mesh/Location.h"
#include "mesh/MeshContainers.h"

class TopBottomLevelSet {
public:
    TopBottomLevelSet(ElementSeq& surface, double spacing, Location lo, Location hi);
    ~TopBottomLevelSet();
    TopBottomLevelSet(const TopBottomLevelSet&) = delete;
    TopBottomLevelSet& operator=(const TopBottomLevelSet&) = delete;

    // Made on the first call.
    LevelSet* GetBottomLS();
    LevelSet* top() const { return top_.get(); }
    // Advances top (and bottom) from t0 to T; the top set's final
    // extension over the whole grid.
    double Run(double T, double t0, bool plot);

    AniMesh* grid() const { return grid_; }
    RealData* topValues() const { return topValues_; }
    RealData* bottomValues() const { return bottomValues_; }
    FieldServer* levelStructure() const { return level_; }

private:
    void PlotContours() const;

    AniMesh* grid_ = nullptr;
    RealData* topValues_ = nullptr;
    RealData* bottomValues_ = nullptr;
    std::unique_ptr<LevelSet> top_;
    FieldServer* level_ = nullptr;
    std::unique_ptr<LevelSet> bottom_;
};

#endif
