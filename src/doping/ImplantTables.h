// The tabulated two-component profile models. DualPearson (boron, 15 to 80
// keV) reads a moment table with a thickness axis ("/S3iboqz0"), a lateral
// table ("/BoronLat") and the moment file "/BoronOxide"; Tasch reads one
// table per species ("/S3ibfqz0", "/S3iboqz0.LE", "/S3iasqz0",
// "/S3iphqz0"). Both interpolate their table at the implant's energy, tilt
// and rotation for the two tabulated doses that bracket the implant dose,
// and both sum two Pearson components. Table files live in IMPLOC; a file
// that cannot be opened or runs short is refused with TervanError naming it.
#ifndef TERVAN_DOPING_IMPLANTTABLES_H
#define TERVAN_DOPING_IMPLANTTABLES_H

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "doping/Implant.h"

// One tabulated parameter set: range 1, spread 1, skewness 1, kurtosis 1,
// range 2, spread 2, skewness 2, kurtosis 2 (cm), lateral width 1 and 2
// (cm), lateral decay 1 and 2, ratio (the first component's dose share).
using DPRecord = std::array<double, 13>;

// An axis line ("N a1 .. aN") bracketing v: the low and high indices and
// values; values outside extrapolate from the end intervals.
struct AxisBracket {
    int n = 0, lo = 0, hi = 0;
    double vlo = 0.0, vhi = 0.0;
    std::vector<double> values;
    double weight(double v) const { return vhi == vlo ? 0.0 : (v - vlo) / (vhi - vlo); }
};
AxisBracket get_limits(const std::string& line, double v, const std::string& file);

// A rotation in degrees folded into [0, 45].
double FoldRotation(double degrees);

class DualPearson : public Implant {
public:
    // Tilt and rotation in radians.
    DualPearson(const Material* m, const ImpData& table, double energy, double dose, double tilt, double rotation);
    DualPearson(const DualPearson& o);
    std::unique_ptr<Implant> Clone() const override { return std::make_unique<DualPearson>(*this); }
    int Type() const override { return 4; }

    void SetEffective(double effective, double offset) override;
    // Both components together.
    double Vertical(double x) const override;
    // One component (0 the first, 1 the second), interpolated in dose.
    double ComponentVertical(int c, double x) const;
    // The lateral spread of a component at a depth.
    double LatStdDev(int c, double x) const;
    double Response(double depth, double lat, double front, int dim) const override;
    double LateralIntegral(double depth, double a, double b) const override;
    double LateralMax() const override;
    double LateralAt(double depth) const override;
    double SpreadMin() const override;
    double PeakDepth() const override;
    double Spread() const override;
    double Maxdepth() const override;

    // Interpolates the records at the thickness (cm) and rebuilds the four
    // components.
    void SetThickness(double t);
    bool NeedSetThick(double t) const { return std::fabs(t - thickness_) >= 1e-8; }
    bool Set() const { return first_[0] != nullptr; }
    double thickness() const { return thickness_; }
    double doseWeight() const { return weight_; }
    double D0() const { return d0_; }
    double D1() const { return d1_; }
    const std::vector<double>& thicknessAxis() const { return axis_; }
    const DPRecord& record(int k, int j) const { return records_[k][j]; }
    double ratio(int k) const { return ratio_[k]; }

protected:
    double Shape(double x) const override { return Vertical(x); }

private:
    void fetch(const ImpData& table, double tiltDeg, double rotDeg);
    void gtmom(const std::string& path, double tilt, double rot);
    void gtmomlat(const std::string& path, double tilt, double rot);

    double ratio_[2] = {0, 0}, rem_[2] = {0, 0};
    double weight_ = 0.0, d0_ = 0.0, d1_ = 0.0;
    std::vector<DPRecord> records_[2];
    std::vector<double> axis_;
    double thickness_ = -1.0;
    double latWidth_[2] = {0, 0}, latDecay_[2] = {0, 0};
    std::unique_ptr<Pearson> first_[2], second_[2];
};

class Tasch : public Implant {
public:
    Tasch(const Material* m, const ImpData& table, double energy, double dose, double tilt, double rotation);
    Tasch(const Tasch& o);
    std::unique_ptr<Implant> Clone() const override { return std::make_unique<Tasch>(*this); }
    int Type() const override { return 3; }

    void SetEffective(double effective, double offset) override;
    double Vertical(double x) const override;
    double Lateral(double y) const override;
    double LateralIntegral(double depth, double a, double b) const override;
    double LateralMax() const override;
    double LateralAt(double) const override { return LateralMax() > 0 ? MinLat() : 0.0; }
    double SpreadMin() const override;
    double PeakDepth() const override;
    double Spread() const override;
    double Maxdepth() const override;

    double doseWeight() const { return weight_; }
    double D0() const { return d0_; }
    double D1() const { return d1_; }
    const DPRecord& parameters(int k) const { return params_[k]; }
    // The table file name of a species table.
    static std::string TableName(const ImpData& table);

protected:
    double Shape(double x) const override { return Vertical(x); }

private:
    double MinLat() const;

    double ratio_[2] = {0, 0}, rem_[2] = {0, 0};
    double weight_ = 0.0, d0_ = 0.0, d1_ = 0.0;
    DPRecord params_[2] = {};
    std::unique_ptr<Pearson> first_[2], second_[2];
};

// Reads a Tasch table: D0, D1 and their records (ranges and spreads in cm).
void fgtmom_dl1(const std::string& path, double energy, double dose, double tilt, double rotation, double& d0,
                DPRecord& p0, double& d1, DPRecord& p1);

#endif
