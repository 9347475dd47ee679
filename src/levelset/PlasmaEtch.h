// Plasma-etch speed: for every front point the ion flux (ions accelerated
// by the electrode potential with a Maxwellian angular spread) and the
// neutral flux through the window of directions the point sees, combined
// with the yield of its slope into an etch-rate factor by a coverage rule,
// carried to the material nodes next to the front.
#ifndef TERVAN_LEVELSET_PLASMAETCH_H
#define TERVAN_LEVELSET_PLASMAETCH_H

#include <memory>
#include <vector>

#include "levelset/VelocityLevel.h"
#include "mesh/ValueSeq.h"

class PlasmaEtch {
public:
    PlasmaEtch(double voltage, double ratio, AniMesh& grid, RealData& values, LevelSet& ls);

    // Fluxes, coverage and the etch-rate factor of every front point,
    // carried to the material nodes within five spacings.
    void PreCompute();
    double GetEtchRate(const Node& n) const;

    // Tilt of the outward normal from the upward vertical, at most pi/2.
    double ComputeSurfaceSlope(const Location& p) const;
    // The visible window (left <= 0 <= right, radians from the vertical)
    // of front point i: bounded on each side by the steepest line of sight
    // that clears the front, pi/2 where nothing obstructs.
    void ComputeVisibleAngle(int i, double& left, double& right) const;
    double MaxwellDistributionTerm(double theta) const;
    double IonFluxIntegral(int i, double power, bool print) const;
    double NeutralFluxIntegral(int i) const;
    // Yield factor of a slope: 0.4 (0.001 + sqrt(cos alpha)).
    static double Yield(double alpha);

    void ComputeIonFlux();
    void ComputeNeutralFlux(bool print);
    void ComputeEtchRate();
    void SetSurfaceCoverage();

    SurfaceMask* mask = nullptr;
    double ionEnergyRatio;
    double modelConstant = 0.55;
    double ionNeutralRatio;
    int frontCount = 0;
    double surfaceTop = 0;
    std::vector<double> ion, neutral, coverage, factor;

private:
    template <class F>
    double Simpson(double left, double right, F f) const;
    bool Masked(int i) const;

    RealData* etchRate_;
    RealData* coverageField_;
    RealData* neutralField_;
    RealData* ionField_;
    AniMesh* grid_;
    RealData* values_;
    LevelSet* ls_;
};

class PlasmaEtchVelocity : public VelocityLevel {
public:
    PlasmaEtchVelocity(double voltage, double ratio, LevelSet& ls, int i);
    void SetParams(double rate, const Material* m, SurfaceMask* mask);
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;

    const Material* material = nullptr;
    double rate = 0;
    PlasmaEtch& calculator() { return *calc_; }

private:
    std::unique_ptr<PlasmaEtch> calc_;
};

#endif
