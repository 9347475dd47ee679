// Analytic implant profile models. A model gives the vertical (depth)
// distribution, scaled so that it integrates to its effective dose over
// [0, maximum depth], and the lateral distribution across the beam. Lengths
// are centimetres, energies keV, doses cm-2, vertical values cm-3.
//
// Gaussian and Pearson read their moments from the material's moment file;
// DualPearson and Tasch (ImplantTables.h) sum two Pearson components whose
// moments come from gridded tables.
#ifndef TERVAN_DOPING_IMPLANT_H
#define TERVAN_DOPING_IMPLANT_H

#include <memory>
#include <string>

class ImpData;
class Material;

// The five moments of a profile: lengths in cm.
struct Moments {
    double range = 0.0;
    double spread = 0.0;
    double skewness = 0.0;
    double kurtosis = 0.0;
    double lateral = 0.0;
    // No moments exist for the material: the ions stop at its surface.
    bool denseMask = false;
};

class Implant {
public:
    Implant(const Material* m, double energy, double dose) : material_(m), energy_(energy), dose_(dose), eff_(dose) {}
    virtual ~Implant() = default;
    // A copy of the same kind (owned by the caller).
    virtual std::unique_ptr<Implant> Clone() const = 0;
    // 1 Gaussian, 2 Pearson, 3 Tasch, 4 dual Pearson.
    virtual int Type() const = 0;

    // The dose the vertical profile integrates to, and the depth subtracted
    // from every depth before evaluation.
    virtual void SetEffective(double effective, double offset) {
        eff_ = effective;
        offset_ = offset;
    }
    // The concentration at a depth (all components).
    virtual double Vertical(double x) const = 0;
    // The lateral weight at a distance from the beam axis (1/cm).
    virtual double Lateral(double y) const;
    // The point response: the concentration at (depth, lateral, front)
    // from a unit source point, summed over the components, each with its
    // own lateral spread; lateral factors as many as dim - 1.
    virtual double Response(double depth, double lat, double front, int dim) const;
    // The point response at a depth integrated over lateral distances from
    // a to b, in two dimensions (closed form: error functions).
    virtual double LateralIntegral(double depth, double a, double b) const;
    // The largest lateral spread of any component (cm).
    virtual double LateralMax() const { return latSpread_; }
    // The smallest lateral spread of any component at a depth, and the
    // smallest vertical spread: the scales the source integration resolves.
    virtual double LateralAt(double) const { return latSpread_; }
    virtual double SpreadMin() const { return spread_; }

    // The integral of Vertical over [a, b].
    double IntegrateDose(double a, double b) const;
    // The depth at which the integral of Vertical from 0 reaches the dose.
    double DepthEquivalent(double dose) const;

    virtual double PeakDepth() const { return range_; }
    virtual double Spread() const { return spread_; }
    double PeakConc() const { return Vertical(PeakDepth()); }
    virtual double Maxdepth() const { return maxDepth_; }

    const Material* mater() const { return material_; }
    double energy() const { return energy_; }
    double dose() const { return dose_; }
    double effective() const { return eff_; }
    double offset() const { return offset_; }
    double lateralSpread() const { return latSpread_; }
    // Built without moments ("a very dense mask"): every ion the layer
    // takes stays at its surface, far below any grid's resolution, so the
    // implantation places the layer's dose on the surface nodes instead of
    // sampling the profile.
    bool denseMask() const { return denseMask_; }

protected:
    // Scales the model so that its integral over [0, maximum depth] equals
    // the effective dose; a zero or non-finite integral is refused.
    void Normalize();
    // The unscaled shape (times effective dose / norm in Vertical).
    virtual double Shape(double x) const = 0;
    void SetLateral(double s);
    // Adaptive Simpson of Vertical, to a relative tolerance.
    double Integrate(double a, double b) const;

    const Material* material_;
    double energy_;
    double dose_;
    double range_ = 0.0;
    double spread_ = 0.0;
    double maxDepth_ = 0.0;
    double norm_ = 1.0;
    double latNorm_ = 0.0;
    double latSpread_ = 0.0;
    double eff_;
    double offset_ = 0.0;
    bool denseMask_ = false;
};

class Gaussian : public Implant {
public:
    // Moments from the table's moment file for the material.
    Gaussian(const Material* m, double energy, double dose, const ImpData& table);
    // From given moments (range, spread, lateral spread).
    Gaussian(const Material* m, double energy, double dose, const Moments& mo);
    std::unique_ptr<Implant> Clone() const override { return std::make_unique<Gaussian>(*this); }
    int Type() const override { return 1; }
    double Vertical(double x) const override;

protected:
    double Shape(double x) const override;

private:
    void Build(const Moments& mo);
};

class Pearson : public Implant {
public:
    Pearson(const Material* m, double energy, double dose, const ImpData& table);
    // From given moments; the dual-Pearson and Tasch components.
    Pearson(const Material* m, double energy, double dose, const Moments& mo);
    std::unique_ptr<Implant> Clone() const override { return std::make_unique<Pearson>(*this); }
    int Type() const override { return 2; }
    double Vertical(double x) const override;
    // 4 type IV, 5 type V, 6 type VI (bounded types included).
    int shapeType() const { return shape_; }
    double skewness() const { return skew_; }
    double kurtosis() const { return kurt_; }

protected:
    double Shape(double x) const override;

private:
    void Build(const Moments& mo);
    double LogValue(double x) const;

    double c0_ = 0.0, c1_ = 0.0, c2_ = 0.0;
    double logPeak_ = 0.0;
    double t_ = 0.0;
    double expFactor_ = 0.0;
    double lower_ = 0.0, upper_ = 0.0;
    int shape_ = 4;
    double skew_ = 0.0, kurt_ = 0.0;
};

// The integral of the unit normal density of spread s over [a, b],
// without cancellation in the tails.
double NormalMass(double a, double b, double s);

// Checks moments: finite, spreads above 0, kurtosis above skewness^2 + 1;
// TervanError naming the moments (lengths in um) and `what` otherwise.
void CheckMoments(const Moments& mo, bool pearson, const std::string& what);

// Moment file reader: interpolates the row of the energy. 0 found, -1 the
// file cannot be opened, -4 no row reaches the energy, -2 a malformed row
// (its line number in `line`). Lengths in the file's micrometres.
int fgtmom(const std::string& file, double energy, Moments& out, int* line = nullptr);

// The moments of a material at the energy, in cm: from its moment file
// (a file that cannot be read, has a malformed row or has no row reaching
// the energy is refused with TervanError naming the file and the energy),
// or, without a file, the "very dense mask" fallback with its messages.
Moments ReadImpDataFile(const ImpData& table, const Material* m, double energy);

#endif
