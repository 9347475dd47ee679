// Etch and deposit machines: named holders of per-material rate models.
// `etch` with a machine finds it by name, sizes its step with the largest
// rate and moves the level set with the machine-driven speed, which asks
// for the largest isotropic and anisotropic rates per material. The other
// models can be defined, listed and cleared.
#ifndef TERVAN_LEVELSET_MACHINE_H
#define TERVAN_LEVELSET_MACHINE_H

#include <memory>
#include <string>
#include <vector>

#include "mesh/Location.h"

class Edge;
class FieldServer;
class LocationData;
class Material;
class Node;
class Region;
class Visibility;

enum MachineType { kEtchMachine = 0, kDepositMachine = 1 };

enum RateType {
    kBaseRate = 0,
    kIsotropicRate = 1,
    kAnisotropicRate = 2,
    kSputterRate = 3,
    kPhotolithRate = 4,
    kMeanFreePathRate = 5,
    kLongMfpRate = 6,
    kCmpRate = 7,
};

class Rate {
public:
    Rate(const Region& region, double value, MachineType type) : value_(value), region_(&region), type_(type) {}
    virtual ~Rate() = default;
    // The velocity vector of the node-velocity road (no command uses it).
    virtual Location getRate(const Node& n);
    virtual Location getRate(const Node& n, const Edge& e);
    virtual int Type() const { return kBaseRate; }
    // The text the `machine` command lists.
    virtual std::string Info() const;

    double value() const { return value_; }
    void setValue(double v) { value_ = v; }
    const Region& region() const { return *region_; }
    void setRegion(const Region& r) { region_ = &r; }
    MachineType machineType() const { return type_; }
    Visibility* visibility = nullptr;

protected:
    Location FixRate(const Node& n, const Location& v) const;
    double value_;
    const Region* region_;
    MachineType type_;
};

class IsotropicRate : public Rate {
public:
    using Rate::Rate;
    Location getRate(const Node& n) override;
    Location getRate(const Node& n, const Edge& e) override;
    int Type() const override { return kIsotropicRate; }
    std::string Info() const override;
    void setRate(double v) { value_ = v; }
};

class AnisotropicRate : public Rate {
public:
    using Rate::Rate;
    // Stores the unit vector; negated for a deposit machine.
    void setDirection(const Location& d);
    const Location& direction() const { return dir_; }
    Location getRate(const Node& n) override;
    int Type() const override { return kAnisotropicRate; }
    std::string Info() const override;
    void setRate(double v) { value_ = v; }

protected:
    Location dir_{1, 0, 0};
};

class SputterRate : public AnisotropicRate {
public:
    // Six coefficients (missing ones 0).
    SputterRate(const Region& region, double value, const double* coef, int n, MachineType type);
    Location getRate(const Node& n) override;
    int Type() const override { return kSputterRate; }
    std::string Info() const override;
    const double* coefficients() const { return coef_; }

private:
    double coef_[6] = {0, 0, 0, 0, 0, 0};
};

class PhotolithRate : public Rate {
public:
    static constexpr int kMaxRects = 10;
    using Rate::Rate;
    void setSharpness(double s) { sharpness_ = s; }
    // left, right, front, back; refused (TervanError) beyond ten rectangles.
    void setMask(double left, double right, double front, double back);
    void setMaxRate(double v) { value_ = v; }
    double localrate(double y, double z) const;
    Location getRate(const Node& n) override;
    int Type() const override { return kPhotolithRate; }
    std::string Info() const override;
    int rectangles() const { return static_cast<int>(rects_.size()); }

private:
    struct Rect {
        double left, right, front, back;
    };
    double sharpness_ = 0.1;
    std::vector<Rect> rects_;
};

class MeanFreePathRate : public IsotropicRate {
public:
    using IsotropicRate::IsotropicRate;
    int Type() const override { return kMeanFreePathRate; }
    std::string Info() const override;
};

class LongMfpRate : public MeanFreePathRate {
public:
    using MeanFreePathRate::MeanFreePathRate;
    Location getRate(const Node& n) override;
    int Type() const override { return kLongMfpRate; }
    std::string Info() const override;
};

class CMP_Rate : public Rate {
public:
    // The rate value is the length scale of `options`; the double is the
    // polish depth.
    CMP_Rate(const Region& region, double depth, MachineType type);
    Location getRate(const Node& n) override;
    Location getRate(const Node& n, const Edge& e) override;
    int Type() const override { return kCmpRate; }
    std::string Info() const override;
    double depth() const { return depth_; }

private:
    double depth_;
};

class Machine {
public:
    Machine(const std::string& name, MachineType type) : name_(name), type_(type) {}
    const std::string& name() const { return name_; }
    MachineType type() const { return type_; }
    std::vector<std::unique_ptr<Rate>>& rates() { return rates_; }
    const std::vector<std::unique_ptr<Rate>>& rates() const { return rates_; }

    // Largest rate value (from 0): over all rates, of a type, of a type and
    // material number, of a material, of a material number.
    double MaxRate() const;
    double MaxRate(RateType type) const;
    double MaxRate(int material, RateType type) const;
    double MaxRate(const Material& m) const;
    double MaxRate(int material) const;
    void AddRate(Rate& r) { rates_.emplace_back(&r); }
    void ChangeMater(const Material& m);

    // The node-velocity road (no command uses it).
    void ComputeEtchRates(FieldServer& s, LocationData& vel);
    Location ComputeSingleRate2D(const Node& n);
    void CleanRates(FieldServer& s, LocationData& vel);

    Visibility* visibility = nullptr;

private:
    std::string name_;
    MachineType type_;
    std::vector<std::unique_ptr<Rate>> rates_;
};

using MachineList = std::vector<std::unique_ptr<Machine>>;

// A rate the `machine` command defines on a machine. Lengths in cm, rates
// in cm per minute.
struct RateDefinition {
    // isotropic, anisotropic, sputter, photolith, lmfp or cmp; empty for a
    // machine defined without a rate.
    std::string model;
    const Material* material = nullptr;  // not owned; given with a model
    double value = 0;
    std::vector<double> dir;   // the direction's components given (x, y, z)
    std::vector<double> coef;  // sputter: up to six coefficients
    double depth = 0;          // cmp: the polish depth
    // photolith: the edge sharpness and one mask rectangle.
    double sharpness = 0, left = 0, right = 0, front = 0, back = 0;
};

// The process's etch and deposit machines.
namespace machines {

// The etch and deposit machines, in definition order.
MachineList& etchers();
MachineList& dep();

// The first machine of that type and exact name; null for no name, another
// type or no match.
Machine* FindMachine(const char* name, int type);

// With a name, the rates of that machine deleted (TervanError "machine: no
// etch machine is named ..." when there is none); without, every machine
// of the type.
void Clear(MachineType type, const char* name);

// The text `machine list` answers: the named machine and its rates, one
// "{ info }" a line, or the names of every machine of the type.
std::string Listing(MachineType type, const char* name);

// Adds the rate to the machine of that name, made first when there is none
// (a photolith rate of a material the machine has already gains the mask
// rectangle). TervanError (TERVAN MACHINE) for a direction that is not
// finite or, for a directed rate, zero, for a sputter rate without
// coefficients or with more than six, and for an eleventh mask rectangle;
// a refusal leaves the machines as they were.
void Define(MachineType type, const std::string& name, const RateDefinition& def);

}  // namespace machines

#endif
