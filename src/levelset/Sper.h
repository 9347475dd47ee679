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

    // Starts the level from a node field of a structure (the field's own):
    // every grid node gets its signed distance to the contour where the
    // field equals `threshold`, positive where the field is above it (the
    // layer still to regrow), negative elsewhere; a point outside every
    // material mesh of that structure, or in a mesh without the field,
    // counts as below. The field is compared in single precision.
    // Refused (LevelSetError, the level unchanged) when the field is above
    // the threshold at every grid node: the front would lie below the grid.
    // With no node above, every value is the negative grid diagonal.
    void Initializer(const RealData* concentration, float threshold);
    // Whether some grid node still has a positive level (regrowth left).
    // Refused (LevelSetError) once the level structure is gone.
    bool AnyPositive() const;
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
