// Surface-speed models: a level set asks its model for the normal speed of
// its zero level where it crosses a grid edge next to the front. Precompute
// runs once per extension (after the front is collected), Velocity per
// crossing. Positive speeds grow material, negative ones remove it.
//
// VelocityLevel is the base and, with a machine, the machine-driven model;
// the simple models follow it here.
#ifndef TERVAN_LEVELSET_VELOCITYLEVEL_H
#define TERVAN_LEVELSET_VELOCITYLEVEL_H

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
    // for models that only know speeds on the front.
    virtual bool NodeSpeed(const Node& n, double& v);
    // True for speeds that do not depend on the front's direction: the
    // level set then moves by second-order differences and keeps the
    // values next to a curved front through re-distancing.
    virtual bool SecondOrder() const { return false; }

    // Attaches a machine; rates other than isotropic and anisotropic are
    // refused (TervanError, nothing attached).
    void SetMachine(Machine* m);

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
    // The materials at p and a little off it on either side of every axis:
    // a point on a border sees the materials on both sides.
    std::vector<int> MaterialsAround(const Location& p) const;

    LevelSet* ls_;
    Machine* machine_ = nullptr;
    AniMesh* grid_;
    RealData* values_;
    int integer_;
    int isoFlag_ = 0;
    int anisoFlag_ = 0;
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
