// The k.p valence-band model of a cubic semiconductor with strain: five
// band models (LK, XYZPauli, XYZ, BirPikus, Creemer) that turn a wave
// vector and a strain into the LH, HH and SO hole energies (eV, positive
// away from the band edge; HH always the lower J = 3/2 pair), band tables
// along x, masses fitted along the axes of a Miller text and averaged over
// lattice directions, and the k-space volumes and occupations of the three
// bands a few thermal voltages below the edge.
#ifndef TERVAN_DEVICE_KP_H
#define TERVAN_DEVICE_KP_H

#include <array>
#include <functional>
#include <string>
#include <vector>

// A wave vector in units of the inverse lattice constant.
struct Kvec {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A strain in Voigt order: xx, yy, zz, yz, xz, xy.
struct VoigtStrain {
    std::array<double, 6> e{};
};

// LH, LH, HH, HH, SO, SO.
using BandEnergies = std::array<double, 6>;
// LH, HH, SO.
using BandTriple = std::array<double, 3>;

struct KPParameters {
    double a0 = 5.431e-10;  // lattice constant (m)
    double g1 = 4.285, g2 = 0.339, g3 = 1.446;
    double a = 2.46, b = -2.10, d = -4.85;  // deformation potentials (eV)
    double delta = 0.044;                   // spin-orbit splitting (eV)
};

class KP {
public:
    static constexpr int kPoints = 500;
    static constexpr int kTable = 21;

    // Builds the unstrained band table, masses, k-space volumes and the
    // reference state density at thermal voltage Vt. Refused with
    // TervanError: Vt or a0 not positive, a bad Miller text.
    KP(double Vt, const KPParameters& p, const std::string& miller, const std::string& solver, int width,
       int height);

    // The band model named by the solver at k under strain e.
    BandEnergies findEigenStrain(const Kvec& k, const VoigtStrain& e) const;
    BandEnergies findEigen(const Kvec& k) const { return findEigenStrain(k, VoigtStrain{}); }
    BandEnergies findEigenStrain_LK(const Kvec& k, const VoigtStrain& e) const;
    BandEnergies findEigenStrainXYZPauli(const Kvec& k, const VoigtStrain& e) const;
    BandEnergies findEigenStrainXYZ(const Kvec& k, const VoigtStrain& e) const;
    BandEnergies findEigenStrainBirPikus(const Kvec& k, const VoigtStrain& e) const;
    BandEnergies findEigenStrainCreemer(const Kvec& k, const VoigtStrain& e) const;

    // The 21-slot band table along x (alongY: along y), unstrained or
    // strained; the abscissa is the wave number over pi.
    void setBands(bool alongY);
    void setBandsStrain(bool alongY, const VoigtStrain& e);

    // Inverse curvatures (K^2 per eV) of LH, HH, SO along a direction.
    BandTriple BandQuadraticFit(const Kvec& direction, const VoigtStrain& e) const;
    // Masses averaged over the seven lattice directions, weighted by their
    // projections on w, v and u; returned in that order.
    std::array<BandTriple, 3> AvgMass(const VoigtStrain& e, const Kvec& u, const Kvec& v, const Kvec& w) const;
    // Masses along the Miller axes into valleyStrain (and valley).
    void setEffectiveMass(const VoigtStrain& e, bool alsoUnstrained);
    // k-space volumes enclosed 2 Vt below each band edge: LH, LH, HH, HH,
    // SO, SO.
    BandEnergies findNvstrain(double Vt, const VoigtStrain& e) const;
    // Refuses a k outside [0, pi/2].
    void verifyBrillouinZone(double energy, int n, double k, const double* energies, const double* ks) const;

    // The texts of the command: the band tables as four lists of 500
    // numbers (15 significant digits; unwritten slots 0), the parameters as
    // three lists {edge, three masses, 1, 1, 1, weight} of LH, HH, SO.
    std::string getBandStructure() const;
    std::string getBandStructureStrain(const VoigtStrain& e);
    std::string getParams(double Vt, const VoigtStrain& e);

    const double pi = 3.141592653589793;
    const double hbar = 1.054571817e-34;
    const double m0 = 9.1093837015e-31;
    const double qe = 1.602176634e-19;
    const double hb2m = 3.8099821114859614e-20;
    const double hb2mSqrt3 = 6.599082593022236e-20;
    KPParameters par;
    std::vector<double> kPath, bandLH, bandHH, bandSO;
    std::vector<double> kPathStrain, bandLHStrain, bandHHStrain, bandSOStrain;
    double nvTotal = 0.0;
    double valley[3][6] = {};
    double nv[3] = {};
    double valleyStrain[3][6] = {};
    double weight[3] = {};
    std::string miller;
    std::string solver;
    bool plotMade = false;
    VoigtStrain plotStrain;
    int plotWidth = 600, plotHeight = 600;

private:
    void FillTable(bool alongY, const VoigtStrain& e, std::vector<double>& path, std::vector<double>& lh,
                   std::vector<double>& hh, std::vector<double>& so) const;
    int model_ = 0;
};

// The cubic through four neighbouring points of the ascending table xs
// (n >= 4), at x; the stencil is clamped into the table. Refused with
// TervanError "KP Failure, out of interpolation space" unless
// xs[0] < x <= xs[n-1].
double interpolate(double x, int n, const double* xs, const double* ys);
// Calls f(direction, azimuthal weight, polar weight) for the 31 x 61
// directions of the sphere sweep.
void radialKSpaceSweep(const std::function<void(const Kvec&, double, double)>& f);
// Plane normal n and direction u of a Miller text "(hkl)<uvw>"; refused
// with TervanError "Bad Miller index" or "Miller indicies are not
// orthogonal".
void ParseMiller(const std::string& text, Kvec& n, Kvec& u);

#endif
