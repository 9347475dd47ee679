// Sputter deposition speed: a flat target of a given diameter at a given
// height above the surface; each front point receives the direct flux of
// the target parts it can see (cosine or fitted molecular-dynamics
// emission, 2D or axisymmetric quasi-3D weighting), optionally the flux
// re-emitted by the other front points, and a random roughness factor.
#ifndef TERVAN_LEVELSET_SPUTTERVELOCITY_H
#define TERVAN_LEVELSET_SPUTTERVELOCITY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "levelset/VelocityLevel.h"
#include "mesh/ValueSeq.h"

// The sputter model's numeric helpers.
namespace sputter {

// The point of smallest (largest) x; +inf (-inf) for none.
Location FrontMinX(const LocationSeq& s);
Location FrontMaxX(const LocationSeq& s);
// Inverts an n x n matrix in place (LAPACK); refused with LevelSetError.
void MatrixInverse(double* a, int n);

}  // namespace sputter

class SputterVelocity : public VelocityLevel {
public:
    SputterVelocity(LevelSet& ls, double height, double diameter, bool md, bool quasi3d);
    void SetParams(double rate, const Material* m, double pressure, double sp1, double sp2, bool rough);
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;

    void SetTargetSource();
    bool Node2TargetVisibility(const Location& p, const Location& t) const;
    // False when no target point is visible.
    bool VisibleTargetRange(const Location& p, double& start, double& end) const;
    double VisibleTargetLengthZ(double y, double start, double end) const;
    double TargetFluxDistrMolDynm(double c) const;
    double Target2NodeFlux(const Location& p) const;
    bool Node2NodeVisibility(const Location& p, const Location& q) const;
    double Node2NodeAngle(const Location& p, const Location& q) const;
    void PreComputeTotalFlux();
    double ComputeSurfaceRougness(const Location& p);

    bool quasi3d;
    bool md;
    double diameter;
    double height;
    double targetX = 0;
    int surfacePoints = 0;
    bool directOnly = false;
    double targetStep;
    double sp1 = -1, sp2 = -1;
    double surfaceTop = 0;
    std::vector<double> totalFlux;
    LocationSeq targets;
    bool roughness = false;
    double pressure = 0;
    double rate = 0;
    const Material* material = nullptr;
    uint64_t seed = 0;
    std::unique_ptr<double> roughMean;

private:
    double Sum(const Location& p, const Location& n, double start, double end, bool whole) const;
    bool targetPlaced_ = false;
    bool freqRead_ = false;
    double nu0_ = 568000, num_ = 1000;
};

#endif
