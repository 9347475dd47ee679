// Chemical-mechanical polishing speed: a pad of normally distributed
// asperity heights presses on the surface; the mean pad distance that
// carries the pressure comes from the asperity contact integral (Newton's
// method), and each front node's removal rate from the contact integral
// above its local gap, scaled by random factors and normalised to 1.
#ifndef TERVAN_LEVELSET_CMPVELOCITY_H
#define TERVAN_LEVELSET_CMPVELOCITY_H

#include <cstdint>
#include <random>

#include "levelset/VelocityLevel.h"

// The random seeds of the speed models.
namespace levelset_debug {

// "LevelSet" "debug" "setSeeds" (0 when absent) and "printSeeds".
long SetSeeds();
bool PrintSeeds();

}  // namespace levelset_debug

namespace cmp {

// The contact law (metres): density-weighted (z - w)^1.5 and its w
// derivative, their Simpson integrals over [w, b], the pad distance of a
// pressure (Pa) and the removal kernel.
double f(double z, double w);
double fDot(double z, double w);
double IntegrateSimpson(double w, double b, int flag);
double ComputeDist(double pressure);
double K(double a, double b);
// The same with the kernel's standard deviation given.
double K(double a, double b, double s);

}  // namespace cmp

class CMPVelocity : public VelocityLevel {
public:
    CMPVelocity(LevelSet& ls, int i);
    void FindCMPDistance(const double& pressure) { padDistance = cmp::ComputeDist(pressure); }
    double TopNode() const;
    double MaterialRemovalRate(std::minstd_rand& gen, const Location& p) const;
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;

    const Material* material = nullptr;
    double surfaceTop = 0;
    double rate = 0;
    double padSpeed = 0;
    double padDistance = 0;
    uint64_t seed = 0;
    RealData* rateField;

private:
    double s_ = 3e-6;
    double sd_ = 0.02;
};

#endif
