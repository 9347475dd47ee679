/*
 * Computes hole energies of the light, heavy and split-off valence bands against wave vector and
 * strain, and derives band tables, effective masses and band weights from them. findEigenStrain
 * passes each request to the model chosen at construction, and every model returns the slot order
 * LH, LH, HH, HH, SO, SO, on which the later steps rely when they read slots 0, 2 and 4. Wave
 * vectors arrive in reduced units and the models divide them by par.a0; energies change sign when
 * they are tabulated or written out. The constructor computes the unstrained results and nvTotal,
 * the divisor of the weights in getParams. getBandStructureStrain and getParams overwrite the
 * strained members, so the object holds the last strain asked for.
 */
#include "device/KP.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>

#include "device/Lapack.h"
#include "math/SpecialFunctions.h"
#include "shell/Error.h"

namespace {

using cplx = std::complex<double>;

[[noreturn]] void Refuse(const std::string& why) { throw TervanError(why, {"TERVAN", "KP"}); }

enum Model { kLK, kXYZPauli, kXYZ, kBirPikus, kCreemer };

// A name that matches none of the four tested, a misspelt one included, selects the LK model
// without an error. The match is exact, capitals included.
int ModelOf(const std::string& solver) {
    if (solver == "Creemer") return kCreemer;
    if (solver == "BirPikus") return kBirPikus;
    if (solver == "XYZ") return kXYZ;
    if (solver == "XYZPauli") return kXYZPauli;
    return kLK;
}

// The eigenvalues of the Hermitian 6 x 6 matrix whose upper triangle is
// given (column-major), ascending; no allocation.
void Eigen6(cplx (&m)[36], double (&w)[6]) {
    // LAPACK's zheev needs at least 2n - 1 = 11 complex and 3n - 2 = 16 real work entries for n =
    // 6. The matrix m is overwritten by the call, so callers build a fresh one each time.
    const int n = 6, lwork = 11;
    cplx work[11];
    double rwork[16];
    int info = 0;
    zheev_("N", "U", &n, m, &n, w, work, &lwork, rwork, &info);
    if (info != 0) Refuse("Eigensolver error!");
}

// The orbital matrix entries of the XYZ models.
struct Orbital {
    double xx, yy, zz, xy, xz, yz;
};

// The XYZ models work in hole energies, the Creemer electron matrix with
// its sign turned, so the strain terms turn sign with the k terms. The
// deformation potentials a, b, d then mean in every model what they mean
// in the LK form: under hydrostatic strain the valence-band edge moves by
// +a tr(e) in electron energy (up under tension for a > 0).
Orbital XYZEntries(const KPParameters& p, double A, double kx, double ky, double kz, const VoigtStrain& s) {
    // Strain components run xx, yy, zz, yz, xz, xy, as the uses of e[3] to e[5] below show; the
    // other models read them in the same order.
    const double* e = s.e.data();
    const double Lp = (p.g1 + 4 * p.g2) * A, Mp = (p.g1 - 2 * p.g2) * A, Np = 6 * p.g3 * A;
    // Equal strain e on the three axes adds lp + 2 * mp = -3a times e to each diagonal entry,
    // which is the shift -a tr(e) in hole energy; b drops out.
    const double lp = -(p.a + 2 * p.b), mp = -(p.a - p.b), np = -std::sqrt(3.0) * p.d;
    Orbital o;
    o.xx = Lp * kx * kx + Mp * (ky * ky + kz * kz) + lp * e[0] + mp * (e[1] + e[2]);
    o.yy = Lp * ky * ky + Mp * (kx * kx + kz * kz) + lp * e[1] + mp * (e[0] + e[2]);
    o.zz = Lp * kz * kz + Mp * (kx * kx + ky * ky) + lp * e[2] + mp * (e[0] + e[1]);
    o.xy = Np * kx * ky + np * e[5];
    o.xz = Np * kx * kz + np * e[4];
    o.yz = Np * ky * kz + np * e[3];
    return o;
}

double Length(const Kvec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Cubic interpolation in a table whose xs must ascend strictly, since equal neighbours would
// divide by zero. The scan stops with xs[b] < x <= xs[b + 1], so x equal to xs[0] is refused like
// any x below it, while x equal to the last entry is accepted. A NaN x fails the first comparison
// and is refused too.
double interpolate(double x, int n, const double* xs, const double* ys) {
    int b = -1;
    while (b + 1 < n && x > xs[b + 1]) ++b;
    if (b == -1 || b == n - 1 || n < 4) {
        std::printf("location %d xval %g xvec[0] %g yvec[0] %g %g %g\n", b, x, xs[0], ys[0], xs[n - 1], ys[n - 1]);
        Refuse("KP Failure, out of interpolation space");
    }
    // Four points around the interval, moved inside the table at its ends.
    int s = b - 2;
    if (s < 0) s = 0;
    if (s > n - 4) s = n - 4;
    // Lagrange form of the cubic through the four points.
    double v = 0.0;
    for (int i = s; i < s + 4; ++i) {
        double l = 1.0;
        for (int j = s; j < s + 4; ++j)
            if (j != i) l *= (x - xs[j]) / (xs[i] - xs[j]);
        v += l * ys[i];
    }
    return v;
}

// Calls f for 31 polar times 61 azimuth angles, 1891 unit vectors in all, with the azimuth weight
// and the polar weight of each. Both angles step by pi / 30, so the cosine and sine tables made
// for the azimuth serve the polar angle as well. At j = 30 the polar weight is negative, about
// -0.023; findNvstrain takes the absolute value of its product.
void radialKSpaceSweep(const std::function<void(const Kvec&, double, double)>& f) {
    const double pi = 3.141592653589793;
    double c[61], s[61];
    for (int m = 0; m <= 60; ++m) {
        c[m] = std::cos(m * pi / 30);
        s[m] = std::sin(m * pi / 30);
    }
    for (int j = 0; j <= 30; ++j) {
        const double theta = j * pi / 30;
        const double polar = std::cos(theta) - std::cos(theta + 2 * pi / 29);
        for (int m = 0; m <= 60; ++m) f(Kvec{s[j] * c[m], s[j] * s[m], c[j]}, pi / 29, polar);
    }
}

// Reads a plane normal n and an in-plane direction u from text such as (001)<110>. The closing
// bracket decides which one a group sets, and a later group of the same kind replaces an earlier
// one.
void ParseMiller(const std::string& text, Kvec& n, Kvec& u) {
    bool haveN = false, haveU = false;
    std::vector<double> comp;
    bool inGroup = false;
    char prev = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        if (!inGroup) {
            if (c == '(' || c == '<' || c == '[') {
                inGroup = true;
                comp.clear();
            }
        } else if (c == '0') {
            comp.push_back(0.0);
        } else if (c == '1') {
            // A minus sign matches no branch but is kept in prev, so (1-10) gives 1, -1, 0. Blanks
            // are skipped before prev is updated, so "- 1" is also -1. Other digits add no
            // component, and the count of three then usually fails.
            comp.push_back(prev == '-' ? -1.0 : 1.0);
        } else if (c == ')' || c == '>' || c == ']') {
            // A square bracket may open a group but not close one.
            if (comp.size() != 3 || c == ']') Refuse("Bad Miller index");
            Kvec v{comp[0], comp[1], comp[2]};
            if (c == ')') {
                n = v;
                haveN = true;
            } else {
                u = v;
                haveU = true;
            }
            inGroup = false;
        }
        prev = c;
    }
    if (inGroup || !haveN || !haveU) Refuse("Bad Miller index");
    if (std::fabs(n.x * u.x + n.y * u.y + n.z * u.z) > 1e-10) Refuse("Miller indicies are not orthogonal");
}

KP::KP(double Vt, const KPParameters& p, const std::string& millerText, const std::string& solverName, int width,
       int height)
    : par(p),
      kPath(kPoints, 0.0),
      bandLH(kPoints, 0.0),
      bandHH(kPoints, 0.0),
      bandSO(kPoints, 0.0),
      kPathStrain(kPoints, 0.0),
      bandLHStrain(kPoints, 0.0),
      bandHHStrain(kPoints, 0.0),
      bandSOStrain(kPoints, 0.0),
      miller(millerText),
      solver(solverName),
      plotWidth(width),
      plotHeight(height),
      model_(ModelOf(solverName)) {
    // Written as a negated comparison so that NaN is refused as well; the finite test then catches
    // infinity.
    if (!(Vt > 0.0) || !std::isfinite(Vt)) Refuse("kp: Vt must be positive");
    if (!(p.a0 > 0.0) || !std::isfinite(p.a0)) Refuse("kp: kp_a0 must be positive");
    if (width < 1 || height < 1 || width > 10000 || height > 10000)
        Refuse("kp: width and height must be between 1 and 10000 pixels");
    const VoigtStrain zero;
    setBands(false);
    setEffectiveMass(zero, true);
    // setEffectiveMass fills only columns 0 to 2 of valley, so the other three are set here.
    for (auto& row : valley)
        for (int k = 3; k < 6; ++k) row[k] = 1.0;
    const BandEnergies Nv = findNvstrain(Vt, zero);
    const BandEnergies E = findEigenStrain(Kvec{}, zero);
    nv[0] = Nv[0];
    nv[1] = Nv[2];
    nv[2] = Nv[4];
    // The same sum of f12 times state count as in getParams, taken without strain. At this Vt and
    // zero strain the three weights of getParams therefore add up to 1.
    nvTotal = Nv[2] * f12(-E[2] / Vt) + Nv[0] * f12(-E[0] / Vt) + Nv[4] * f12(-E[4] / Vt);
}

BandEnergies KP::findEigenStrain(const Kvec& k, const VoigtStrain& e) const {
    switch (model_) {
        case kCreemer:
            return findEigenStrainCreemer(k, e);
        case kBirPikus:
            return findEigenStrainBirPikus(k, e);
        case kXYZ:
            return findEigenStrainXYZ(k, e);
        case kXYZPauli:
            return findEigenStrainXYZPauli(k, e);
        default:
            return findEigenStrain_LK(k, e);
    }
}

// Builds the 6 x 6 matrix in hole energies. Without strain at k = 0 only par.delta is left on the
// diagonal, so the levels are 0 four times and par.delta twice.
BandEnergies KP::findEigenStrain_LK(const Kvec& K, const VoigtStrain& s) const {
    const double* e = s.e.data();
    const double kx = K.x / par.a0, ky = K.y / par.a0, kz = K.z / par.a0, k2 = kx * kx + ky * ky + kz * kz;
    const double A = hb2m, A3 = hb2mSqrt3, r2 = std::sqrt(2.0), r32 = std::sqrt(1.5);
    const double P = par.g1 * A * k2 - par.a * (e[0] + e[1] + e[2]);
    const double Q = par.g2 * A * (kx * kx + ky * ky - 2 * kz * kz) - (par.b / 2) * (e[0] + e[1] - 2 * e[2]);
    const cplx R(-par.g2 * A3 * (kx * kx - ky * ky) + std::sqrt(3.0) / 2 * par.b * (e[0] - e[1]),
                 par.d * e[5] - 2 * par.g3 * A3 * kx * ky);
    const cplx S(par.d * e[4] - 2 * par.g3 * A3 * kx * kz, par.d * e[3] - 2 * par.g3 * A3 * ky * kz);
    // Only the upper triangle is filled, because Eigen6 reads nothing else; entries not assigned
    // below stay zero.
    cplx m[36] = {};
    auto at = [&m](int r, int c) -> cplx& { return m[c * 6 + r]; };
    at(0, 0) = P + Q, at(0, 1) = S, at(0, 2) = R, at(0, 4) = S / r2, at(0, 5) = r2 * R;
    at(1, 1) = P - Q, at(1, 3) = R, at(1, 4) = -r2 * Q, at(1, 5) = -r32 * S;
    at(2, 2) = P - Q, at(2, 3) = -S, at(2, 4) = -r32 * std::conj(S), at(2, 5) = r2 * Q;
    at(3, 3) = P + Q, at(3, 4) = -r2 * std::conj(R), at(3, 5) = std::conj(S) / r2;
    at(4, 4) = P + par.delta;
    at(5, 5) = P + par.delta;
    double w[6];
    Eigen6(m, w);
    // Eigenvalues ascend, so the lowest pair goes to the HH slots and the next to the LH slots.
    // The labels follow energy order, not the character of the states, and can change over where
    // bands cross.
    return {w[2], w[3], w[0], w[1], w[4], w[5]};
}

// The spin-orbit entries have no diagonal part, so at k = 0 without strain the levels are
// -par.delta / 3 four times and 2 * par.delta / 3 twice. With par.delta = 0.3 that is -0.1 and
// 0.2: the same spacing as in the LK model, but 0.1 lower.
BandEnergies KP::findEigenStrainXYZPauli(const Kvec& K, const VoigtStrain& s) const {
    const Orbital o = XYZEntries(par, hb2m, K.x / par.a0, K.y / par.a0, K.z / par.a0, s);
    const double so = par.delta / 3;
    const cplx i(0.0, 1.0);
    cplx m[36] = {};
    auto at = [&m](int r, int c) -> cplx& { return m[c * 6 + r]; };
    // Basis X, X, Y, Y, Z, Z of the two spins: the orbital couplings join
    // equal spins only; the spin-flip entries hold the spin-orbit terms.
    at(0, 0) = o.xx, at(0, 2) = o.xy - i * so, at(0, 4) = o.xz, at(0, 5) = -so;
    at(1, 1) = o.xx, at(1, 2) = 0.0, at(1, 3) = o.xy + i * so, at(1, 4) = so, at(1, 5) = o.xz;
    at(2, 2) = o.yy, at(2, 4) = o.yz, at(2, 5) = -i * so;
    at(3, 3) = o.yy, at(3, 4) = -i * so, at(3, 5) = o.yz;
    at(4, 4) = o.zz;
    at(5, 5) = o.zz;
    double w[6];
    Eigen6(m, w);
    return {w[2], w[3], w[0], w[1], w[4], w[5]};
}

// Leaves out spin and par.delta, so a real 3 x 3 matrix is enough and all three levels meet at k =
// 0 without strain. Readers of slots 0, 2 and 4 get w[1], w[0] and w[2].
BandEnergies KP::findEigenStrainXYZ(const Kvec& K, const VoigtStrain& s) const {
    const Orbital o = XYZEntries(par, hb2m, K.x / par.a0, K.y / par.a0, K.z / par.a0, s);
    double m[9] = {o.xx, 0.0, 0.0, o.xy, o.yy, 0.0, o.xz, o.yz, o.zz};
    double w[3], work[8];
    const int n = 3, lwork = 8;
    int info = 0;
    dsyev_("N", "U", &n, m, &n, w, work, &lwork, &info);
    if (info != 0) Refuse("Eigensolver error!");
    return {w[1], w[0], w[0], w[1], w[2], w[2]};
}

BandEnergies KP::findEigenStrainBirPikus(const Kvec& K, const VoigtStrain& s) const {
    const double* e = s.e.data();
    const double kx = K.x / par.a0, ky = K.y / par.a0, kz = K.z / par.a0, k2 = kx * kx + ky * ky + kz * kz;
    const double A = hb2m;
    const double Ln = -(par.g1 + 4 * par.g2) * A, Mn = -(par.g1 - 2 * par.g2) * A;
    const double Nn = -6 * par.g3 * A / std::sqrt(3.0);
    // 2 * Mn + Ln comes to -3 * par.g1 * A, so Ak is the mean electron energy -par.g1 * A * k2 and
    // Rz is the split of the two bands about it.
    const double Ak = (2 * Mn + Ln) / 3 * k2, Bk = (Ln - Mn) / 3;
    // The radicand equals 12 * A * A * (g3 * g3 - g2 * g2), so Ck is real only when par.g3 is at
    // least as large as par.g2 in magnitude.
    const double Ck = std::sqrt(Nn * Nn - 3 * Bk * Bk);
    const double b = par.b, d = par.d;
    const double Z = Bk * Bk * k2 * k2 + Ck * Ck * (kx * kx * ky * ky + ky * ky * kz * kz + kz * kz * kx * kx) +
                     2 * Nn * d * (kx * ky * e[5] + kx * kz * e[4] + ky * kz * e[3]) +
                     b * Bk * (3 * (e[0] * kx * kx + e[1] * ky * ky + e[2] * kz * kz) - k2 * (e[0] + e[1] + e[2])) +
                     (b * b / 2) * ((e[0] - e[1]) * (e[0] - e[1]) + (e[1] - e[2]) * (e[1] - e[2]) +
                                    (e[2] - e[0]) * (e[2] - e[0])) +
                     d * d * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]);
    const double Rz = std::sqrt(Z);
    // The lower pair is HH, as in the other models; no split-off band, its
    // slots repeat LH.
    const double lh = -(Ak - Rz), hh = -(Ak + Rz);
    return {lh, lh, hh, hh, lh, lh};
}

// Solves the cubic of the spin-orbit matrix in closed form, in electron energies, and negates the
// roots on return. J, L and D are its coefficients. At k = 0 without strain and with par.delta >
// 0, J = 0, Qc = so * so and t = -1, so theta is pi: r0 and r1 are 0, r2 is -3 * so, and the
// result is 0 four times and par.delta twice, as in the LK model.
BandEnergies KP::findEigenStrainCreemer(const Kvec& K, const VoigtStrain& s) const {
    const double* e = s.e.data();
    const double kx = K.x / par.a0, ky = K.y / par.a0, kz = K.z / par.a0;
    const double A = hb2m;
    const double Lc = -(par.g1 + 4 * par.g2) * A, Mc = -(par.g1 - 2 * par.g2) * A, Nc = -6 * par.g3 * A;
    const double lc = par.a + 2 * par.b, mc = par.a - par.b, nc = std::sqrt(3.0) * par.d;
    const double T = Lc * kx * kx + Mc * (ky * ky + kz * kz) + lc * e[0] + mc * (e[1] + e[2]);
    const double I = Lc * ky * ky + Mc * (kx * kx + kz * kz) + lc * e[1] + mc * (e[0] + e[2]);
    const double H = Lc * kz * kz + Mc * (kx * kx + ky * ky) + lc * e[2] + mc * (e[0] + e[1]);
    const double Cxy = Nc * kx * ky + nc * e[5], Cyz = Nc * ky * kz + nc * e[3], Cxz = Nc * kx * kz + nc * e[4];
    const double so = par.delta / 3, J = T + I + H;
    const double L = T * I + I * H + T * H - 3 * so * so - (Cxy * Cxy + Cyz * Cyz + Cxz * Cxz);
    const double D = -T * I * H + J * so * so + 2 * so * so * so + T * Cyz * Cyz + I * Cxz * Cxz + H * Cxy * Cxy -
                     2 * Cxy * Cyz * Cxz;
    const double Qc = (J * J - 3 * L) / 9;
    // Needs Qc above zero. Qc vanishes when the three roots coincide, as they would at k = 0
    // without strain if par.delta were zero.
    const double t = -(27 * D - 2 * J * J * J + 9 * J * L) / (54 * std::pow(Qc, 1.5));
    // At a double upper root t is -1, and rounding can take it slightly below, where acos gives
    // NaN; such values are taken as pi.
    const double theta = 1 + t <= 1e-10 ? pi : std::acos(t);
    const double r = 2 * std::sqrt(Qc);
    const double r0 = r * std::cos(theta / 3) - so + J / 3;
    const double r1 = r * std::cos((theta - 2 * pi) / 3) - so + J / 3;
    const double r2 = r * std::cos((theta + 2 * pi) / 3) - so + J / 3;
    // r0 >= r1 >= r2: the smallest hole energy is HH.
    return {-r1, -r1, -r0, -r0, -r2, -r2};
}

// Fills entries 0 to 20 of each vector, which must already be that long. Entries 0 to 10 are
// solved from k = 10 * pi / 45 down to 0, and the rest are mirrored, since the energies are the
// same at k and -k. The path is kept in units of pi, from -0.2222 to 0.2222.
void KP::FillTable(bool alongY, const VoigtStrain& e, std::vector<double>& path, std::vector<double>& lh,
                   std::vector<double>& hh, std::vector<double>& so) const {
    for (int i = 0; i <= 10; ++i) {
        const double kk = (10 - i) * pi / 45;
        const Kvec k = alongY ? Kvec{0.0, kk, 0.0} : Kvec{kk, 0.0, 0.0};
        const BandEnergies E = findEigenStrain(k, e);
        // Averages the two slots of a pair and turns hole energy into electron energy.
        lh[i] = -(E[0] + E[1]) / 2;
        hh[i] = -(E[2] + E[3]) / 2;
        so[i] = -(E[4] + E[5]) / 2;
        path[i] = (i - 10) / 45.0;
    }
    for (int m = 1; m <= 10; ++m) {
        lh[10 + m] = lh[10 - m];
        hh[10 + m] = hh[10 - m];
        so[10 + m] = so[10 - m];
        path[10 + m] = -path[10 - m];
    }
}

void KP::setBands(bool alongY) { FillTable(alongY, VoigtStrain{}, kPath, bandLH, bandHH, bandSO); }

void KP::setBandsStrain(bool alongY, const VoigtStrain& e) {
    FillTable(alongY, e, kPathStrain, bandLHStrain, bandHHStrain, bandSOStrain);
}

// Returns for LH, HH and SO the inverse of the curvature along dir, a quantity proportional to the
// effective mass: a band rising as c * t^2 gives 1 / |c|. The sign is dropped, so a band that
// bends the other way also gets a positive value. dir must not be zero, because it is divided by
// its length.
BandTriple KP::BandQuadraticFit(const Kvec& dir, const VoigtStrain& e) const {
    const BandEnergies E0 = findEigenStrain(Kvec{}, e);
    const double len = Length(dir);
    double stt = 0.0, sy[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 300; ++i) {
        const double t = 0.05 * pi * i / 299;
        const BandEnergies E = findEigenStrain(Kvec{t * dir.x / len, t * dir.y / len, t * dir.z / len}, e);
        const double t2 = t * t;
        stt += t2 * t2;
        sy[0] += t2 * (E[0] - E0[0]);
        sy[1] += t2 * (E[2] - E0[2]);
        sy[2] += t2 * (E[4] - E0[4]);
    }
    // The least-squares slope of E - E0 against t^2 through the origin.
    return {std::fabs(stt / sy[0]), std::fabs(stt / sy[1]), std::fabs(stt / sy[2])};
}

// Averages the fits along the seven non-zero corners of the unit cube, each weighted by its
// projection on the axis concerned. One call costs 7 * 301 = 2107 eigenvalue solves.
std::array<BandTriple, 3> KP::AvgMass(const VoigtStrain& e, const Kvec& u, const Kvec& v, const Kvec& w) const {
    const double lu = Length(u), lv = Length(v), lw = Length(w);
    double su = 0, sv = 0, sw = 0;
    BandTriple au{}, av{}, aw{};
    for (int dx = 0; dx <= 1; ++dx)
        for (int dy = 0; dy <= 1; ++dy)
            for (int dz = 0; dz <= 1; ++dz) {
                if (dx + dy + dz == 0) continue;
                const Kvec dd{double(dx), double(dy), double(dz)};
                const double ld = Length(dd);
                auto proj = [&](const Kvec& a, double la) {
                    // Magnitudes are taken component by component, so the signs of an axis do not
                    // matter: (1, -1, 0) projects on (1, 1, 0) with 2 / sqrt(2) / sqrt(2) = 1,
                    // just as (1, 1, 0) does.
                    return (std::fabs(a.x * dx) + std::fabs(a.y * dy) + std::fabs(a.z * dz)) / ld / la;
                };
                const double cu = proj(u, lu), cv = proj(v, lv), cw = proj(w, lw);
                su += cu, sv += cv, sw += cw;
                const BandTriple m = BandQuadraticFit(dd, e);
                for (int b = 0; b < 3; ++b) {
                    au[b] += cu * m[b];
                    av[b] += cv * m[b];
                    aw[b] += cw * m[b];
                }
            }
    for (int b = 0; b < 3; ++b) {
        au[b] /= su;
        av[b] /= sv;
        aw[b] /= sw;
    }
    // The order is reversed from the arguments: the average for w comes first.
    return {aw, av, au};
}

void KP::setEffectiveMass(const VoigtStrain& e, bool alsoUnstrained) {
    Kvec n, u;
    ParseMiller(miller, n, u);
    // The third axis has the component magnitudes of the cross product of n and u. Its signs may
    // differ, which has no effect because AvgMass uses magnitudes only.
    const Kvec t{n.z * u.y - n.y * u.z, n.z * u.x - n.x * u.z, n.y * u.x - n.x * u.y};
    std::array<BandTriple, 3> m = AvgMass(e, u, t, n);
    // The fits run over reduced wave numbers, which the models divide by par.a0; the division by
    // its square here brings the result back to physical ones.
    const double cm = hbar * hbar * 0.5 / 9.109383e-31 / (par.a0 * par.a0) / 1.602e-19;
    const BandTriple& an = m[0];
    const BandTriple& at = m[1];
    const BandTriple& au = m[2];
    for (int b = 0; b < 3; ++b) {
        // Rows are LH, HH, SO; columns 0 to 2 are the masses along u, the third axis and the
        // normal n. valleyStrain is overwritten even when the call is for the unstrained masses.
        valleyStrain[b][0] = au[b] * cm;
        valleyStrain[b][1] = at[b] * cm;
        valleyStrain[b][2] = an[b] * cm;
        if (alsoUnstrained)
            for (int c = 0; c < 3; ++c) valley[b][c] = valleyStrain[b][c];
    }
}

void KP::verifyBrillouinZone(double energy, int n, double k, const double* energies, const double* ks) const {
    // NaN fails both comparisons and so goes on to the refusal.
    if (k >= 0.0 && k <= 0.5 * pi) return;
    std::printf("Bad k value interpolated %g\nWhen used energy %g\nk values used:\n", k, energy);
    for (int i = 0; i < n; ++i) std::printf(" %g", ks[i]);
    std::printf("\nE values used:\n");
    for (int i = 0; i < n; ++i) std::printf(" %g", energies[i]);
    std::printf("\n");
    Refuse("KP Failure at Nv interpolate, out of Brillouin Zone");
}

// Measures for each band the volume of k space within 2 * Vt of the band edge, adding k^3 / 3
// times the polar weight for each direction. One call makes 54840 eigenvalue solves.
BandEnergies KP::findNvstrain(double Vt, const VoigtStrain& e) const {
    double kgrid[30], table[3][30];
    for (int i = 0; i < 30; ++i) kgrid[i] = 0.5 * pi * i / 29;
    const BandEnergies E0 = findEigenStrain(Kvec{}, e);
    // The k = 0 energies are the same for every direction, so they are set once and the sweep
    // rewrites only entries 1 to 29.
    for (int b = 0; b < 3; ++b) table[b][0] = E0[2 * b];
    double acc[3] = {0.0, 0.0, 0.0};
    // The azimuth weight is ignored. It is the same for every direction, so it would cancel in the
    // ratio to nvTotal, but the counts in nv do not contain it.
    radialKSpaceSweep([&](const Kvec& u, double, double w) {
        for (int i = 1; i < 30; ++i) {
            const BandEnergies E = findEigenStrain(Kvec{kgrid[i] * u.x, kgrid[i] * u.y, kgrid[i] * u.z}, e);
            for (int b = 0; b < 3; ++b) table[b][i] = E[2 * b];
        }
        for (int b = 0; b < 3; ++b) {
            const double target = 2 * Vt + table[b][0];
            // Inverse interpolation: the energies serve as abscissae and the wave numbers as
            // values, so the energies must rise along the ray. A band that does not reach 2 * Vt
            // above its edge by k = pi / 2 is refused in interpolate.
            const double k = interpolate(target, 30, table[b], kgrid);
            verifyBrillouinZone(target, 30, k, table[b], kgrid);
            acc[b] += std::fabs(k * k * k / 3 * w);
        }
    });
    return {acc[0], acc[0], acc[1], acc[1], acc[2], acc[2]};
}

namespace {

// Writes four brace-enclosed groups, which Tcl reads as a list of four lists: path, LH, HH, SO.
std::string TableText(const std::vector<double>* cols[4]) {
    std::string s;
    char buf[48];
    for (int c = 0; c < 4; ++c) {
        s += c == 0 ? "{" : "} {";
        for (double v : *cols[c]) {
            std::snprintf(buf, sizeof buf, "%f ", v);
            s += buf;
        }
    }
    return s + "}";
}

}  // namespace

std::string KP::getBandStructure() const {
    const std::vector<double>* cols[4] = {&kPath, &bandLH, &bandHH, &bandSO};
    return TableText(cols);
}

std::string KP::getBandStructureStrain(const VoigtStrain& e) {
    setBandsStrain(false, e);
    const std::vector<double>* cols[4] = {&kPathStrain, &bandLHStrain, &bandHHStrain, &bandSOStrain};
    return TableText(cols);
}

// Returns one group each for LH, HH and SO: the band edge as electron energy, six valleyStrain
// entries and the weight. The strained tables and masses are replaced before findNvstrain runs, so
// a refusal there leaves them at the new strain with the old weights.
std::string KP::getParams(double Vt, const VoigtStrain& e) {
    if (!(Vt > 0.0) || !std::isfinite(Vt)) Refuse("kp: Vt must be positive");
    const BandEnergies E = findEigenStrain(Kvec{}, e);
    setBandsStrain(false, e);
    setEffectiveMass(e, false);
    for (auto& row : valleyStrain)
        for (int k = 3; k < 6; ++k) row[k] = 1.0;
    const BandEnergies Nv = findNvstrain(Vt, e);
    // nvTotal was computed with the constructor's Vt, so a different Vt here changes the weights
    // even without strain.
    for (int b = 0; b < 3; ++b) weight[b] = f12(-E[2 * b] / Vt) * Nv[2 * b] / nvTotal;
    std::ostringstream os;
    for (int b = 0; b < 3; ++b) {
        os << (b == 0 ? "{" : "} {") << -E[2 * b] << " ";
        for (int k = 0; k < 6; ++k) os << valleyStrain[b][k] << " ";
        os << weight[b];
    }
    os << "}";
    return os.str();
}
