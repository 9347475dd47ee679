// Surface-speed models: a level set asks its model for the normal speed of
// its zero level where it crosses a grid edge next to the front. Precompute
// runs once per extension (after the front is collected), Velocity per
// crossing. Positive speeds grow material, negative ones remove it.
//
// VelocityLevel is the base and, with a machine, the machine-driven model;
// the simple models follow it here.
#ifndef TERVAN_LEVELSET_VELOCITYLEVEL_H
#define TERVAN_LEVELSET_VELOCITYLEVEL_H

#include <functional>
#include <vector>

#include "levelset/LevelGrid.h"
#include "mesh/Location.h"

class AniMesh;
class IntData;
class LevelSet;
class Machine;
class Material;
class Node;
class RealData;
class SurfaceMask;

class VelocityLevel {
public:
    VelocityLevel(LevelSet& ls, int i);
    virtual ~VelocityLevel();
    VelocityLevel(const VelocityLevel&) = delete;
    VelocityLevel& operator=(const VelocityLevel&) = delete;

    virtual void Precompute();
    virtual double Velocity(const Location& p, const Node& n, const Node& nb);
    // The rate of the material at the grid point n, for models whose speed
    // is a property of the material the front is in; false (v untouched)
    // for models that only know speeds on the front. A machine of isotropic
    // rates only gives its rate of the fastest material that touches n (its
    // largest rate where only the gas does).
    virtual bool NodeSpeed(const Node& n, double& v);
    // True for speeds that do not depend on the front's direction (here a
    // machine of isotropic rates only): the level set then moves by
    // second-order differences and keeps the values next to a curved front
    // through re-distancing.
    virtual bool SecondOrder() const { return machine_ != nullptr && isoFlag_ && !anisoFlag_; }
    // True (v the speed) for a model that moves every point of the surface
    // at one and the same speed along its normal, whatever the material,
    // the direction and the time: the surface at time t is then the set
    // of points at v t from the starting one.
    virtual bool OneSpeed(double&) const { return false; }

    // Attaches a machine; rates other than isotropic and anisotropic are
    // refused (TervanError, nothing attached).
    void SetMachine(Machine* m);

    // The largest speed magnitude the model can give anywhere, for a level
    // set that takes steps of a fixed length; 0 where it is not known (the
    // step then follows the speeds found on the front). An etch machine
    // gives the sum of its largest isotropic and anisotropic rates.
    virtual double SpeedBound() const;
    // The length of the step the next speeds are asked for (0: unknown).
    // An etch machine's front that reaches another material within the
    // step goes on at that material's rate for the rest of it: its speed is
    // the distance it covers over the step's length.
    void SetHorizon(double t) { horizon_ = t; }

    // Exposed marks: every node with phi >= 0 and its axis neighbours.
    void Exposed();
    bool Exposed(const Location& p, const Node& n, const Node& nb) const;
    // Visible marks: in every column along x the nodes at or above the
    // topmost crossing, less those the mask covers.
    void Visibility();
    bool Visibility(const Node& n) const;
    void TopExposed();

    SurfaceMask* mask = nullptr;
    Machine* machine() const { return machine_; }
    LevelSet& levelSet() const { return *ls_; }

protected:
    // The unit gradient of the level set at p (zero where it has none).
    Location UnitNormal(const Location& p) const;
    bool IsGas(int material) const;
    int MatAt(const Location& p) const;
    // The materials (not the gas) that touch the grid point n: those at n
    // and a little off it on either side along every axis of the grid.
    std::vector<int> MaterialsAround(const Node& n) const;
    // The distance a machine's front starting at p in material `from` at
    // speed `r` covers in the horizon along the unit direction `ahead`,
    // each material it meets on the way moving it at `rateOf` of that
    // material. Never more than r times the horizon past the last border.
    double Reach(const Location& p, const Location& ahead, int from, double r,
                 const std::function<double(int)>& rateOf) const;

    LevelSet* ls_;
    Machine* machine_ = nullptr;
    AniMesh* grid_;
    RealData* values_;
    int integer_;
    int isoFlag_ = 0;
    int anisoFlag_ = 0;
    double horizon_ = 0;
    IntData* marks_;
    IntView markv_;
    StructureWatch watch_;
    std::vector<int> slots_;
};

class IsoVelocity : public VelocityLevel {
public:
    IsoVelocity(LevelSet& ls, int i) : VelocityLevel(ls, i) {}
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;
    // Selective etches only: the rate of the material at n. A point on the
    // border of two materials is reached through the faster one; the gas
    // counts only where no material touches the point.
    bool NodeSpeed(const Node& n, double& v) override;
    bool SecondOrder() const override { return anisotropy == 0; }
    // A deposit on every material alike (not selective, no anisotropy).
    bool OneSpeed(double& v) const override {
        if (selective || anisotropy != 0) return false;
        v = rate;
        return true;
    }
    const Material* material = nullptr;
    double rate = 0;
    double anisotropy = 0;
    double otherFactor = 0.01;
    int selective = 0;
};

class AnisoVelocity : public VelocityLevel {
public:
    AnisoVelocity(LevelSet& ls, int i) : VelocityLevel(ls, i) {}
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;
    const Material* material = nullptr;
    double rate = 0;
    double otherFactor = 0;
};

class FacetVelocity : public VelocityLevel {
public:
    FacetVelocity(LevelSet& ls, AniMesh&, RealData&, int i) : VelocityLevel(ls, i) {}
    void Precompute() override {}
    double Velocity(const Location& p, const Node& n, const Node& nb) override;
    // The factor of the rate for d = 2*acos(|g_x|/|g|)/pi.
    static double Factor(double d);
    double rate = 0;
};

class GasFillVelocity : public VelocityLevel {
public:
    GasFillVelocity(LevelSet& ls, AniMesh&, RealData&, int i) : VelocityLevel(ls, i) {}
    void Precompute() override {}
    double Velocity(const Location& p, const Node&, const Node&) override { return fillLevel - p.x; }
    double fillLevel = 0;
};

class MetalOxidVel : public VelocityLevel {
public:
    MetalOxidVel(LevelSet& ls, RealData& reference) : VelocityLevel(ls, 0), reference_(&reference) {}
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;
    double A = 0;
    double B = 0;
    const Material* material = nullptr;

private:
    RealData* reference_;
};

class AnodVel : public VelocityLevel {
public:
    AnodVel(LevelSet& ls, AniMesh& grid, RealData*, bool inward, double ratio, const Material* m);
    void Precompute() override;
    double Velocity(const Location& p, const Node& n, const Node& nb) override;
    double outwardShare() const { return outward_; }
    double inwardShare() const { return inward_; }

private:
    bool inwardFlag_;
    double outward_;
    double inward_;
    const Material* material_;
    RealData* rate_;
};

#endif
