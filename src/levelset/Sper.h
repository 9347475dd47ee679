// The level set of solid-phase epitaxial regrowth: the interface between
// crystal and amorphised layer moves at a speed set by the orientation of
// its normal, the dopant concentration and its curvature.
#ifndef TERVAN_LEVELSET_SPER_H
#define TERVAN_LEVELSET_SPER_H

#include <utility>

#include "levelset/LevelSet.h"

class SPER : public LevelSet {
public:
    SPER(AniMesh& grid, RealData& values, int i) : LevelSet(grid, values, i) {}

    // Starting the level from a concentration threshold is not available:
    // refused with LevelSetError.
    void Initializer(const RealData* concentration, float threshold);
    // Backward and forward differences, the curvature of the level line and
    // the central gradient at n.
    virtual void SPERNeighHam(const Node& n, Location& back, Location& fwd, double& kappa, Location& central);
    void NodeHamiltonian(const Node& n) override;

    // The orientation factor of an angle in degrees.
    static double OrientationFactor(double theta);

private:
    bool curvRead_ = false;
    double curvK_ = 0;
};

// The distance from q to the segment p0-p1 (+infinity when the foot lies
// outside it by more than epsilon) and the foot's parameter.
std::pair<double, double> Edge2Pt_Sper(const Location& p1, const Location& p0, const Location& q);

#endif
