/*
 * Builds implant profiles as the sum of two Pearson curves whose moments come from gridded text
 * tables. get_limits brackets the wanted value on each axis line, and Trilinear blends the rows at
 * the bracket's corners in energy, tilt and rotation. The dose axis is kept apart: one record for
 * each of the two bracketing doses, blended by weight_ when the profile is evaluated. DualPearson
 * has a thickness axis as well, so its constructor only stores records and SetThickness has to
 * build the curves; Tasch has none and builds them in its constructor. SetEffective later rescales
 * either model to another dose.
 */
#include "doping/ImplantTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "batch/SolutionID.h"
#include "doping/ImpData.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Degrees per radian: tilt and rotation come in radians and are looked up in degrees.
constexpr double kDeg = 57.29577951308232;

// A gridded table file held in memory, with a cursor over its lines.
class TableFile {
public:
    // The whole file is held so that rows can be fetched by index in any order, while the cursor
    // moves only forward through the header lines.
    TableFile(const std::string& path, double energy) : path_(path), energy_(energy) {
        std::ifstream in(path);
        if (!in) Fail("cannot open the implant table");
        std::string line;
        while (std::getline(in, line)) lines_.push_back(line);
    }
    [[noreturn]] void Fail(const std::string& what) const {
        char e[64];
        snprintf(e, sizeof e, "%g keV", energy_);
        throw TervanError("implant: " + what + " " + path_ + " (" + e + ")", {"TERVAN", "READ", path_});
    }
    // A blank line counts as a comment too, so NextValid passes over it.
    static bool Comment(const std::string& l) {
        size_t f = l.find_first_not_of(" \t\r");
        return f == std::string::npos || l[f] == '#' || l[f] == '*';
    }
    // The next line that is not a comment; its index in `index`.
    const std::string& NextValid(size_t* index = nullptr) {
        while (pos_ < lines_.size() && Comment(lines_[pos_])) ++pos_;
        // Running off the end throws instead of returning an empty line; gtmomlat uses this to
        // notice the end of its data.
        if (pos_ >= lines_.size()) Fail("the implant table runs short:");
        if (index != nullptr) *index = pos_;
        return lines_[pos_++];
    }
    // The numbers of line i (at least n of them).
    std::vector<double> Numbers(size_t i, size_t n) const {
        // The index counts physical lines, comments included. gtmom and fgtmom_dl1 add a row
        // number to the index of their first data line and so need a data block without comments;
        // gtmomlat takes its indices from a list of valid lines.
        if (i >= lines_.size()) Fail("the implant table runs short:");
        std::istringstream in(lines_[i]);
        std::vector<double> v;
        double x;
        while (in >> x) v.push_back(x);
        // Reading stops at the first word that is not a number, so text behind the n-th value does
        // no harm, while text before it makes the row too short.
        if (v.size() < n || !std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); }))
            Fail("malformed line " + std::to_string(i + 1) + " of the implant table");
        return v;
    }
    const std::string& path() const { return path_; }
    size_t size() const { return lines_.size(); }
    // Refuses axis counts whose grid has more rows than the `rows` the
    // table holds; every row index of the grid then fits a long.
    void CheckRows(std::initializer_list<long> counts, size_t rows) const {
        size_t grid = 1;
        for (long n : counts) {
            // Dividing the rows, rather than multiplying the counts, keeps the test itself from
            // overflowing. With 100 rows and counts 5, 4, 6 the grid grows to 5, then 20, and 6 is
            // refused because only 100 / 20 = 5 more fit.
            if (n < 1 || static_cast<size_t>(n) > rows / grid)
                Fail("axis counts larger than the rows of the table in");
            grid *= static_cast<size_t>(n);
        }
    }

private:
    std::string path_;
    double energy_;
    std::vector<std::string> lines_;
    size_t pos_ = 0;
};

// Trilinear interpolation (extrapolating outside the axes) of a vector
// valued table: get(ie, it, ir) with each index 0 (low) or 1 (high).
template <class Get>
std::vector<double> Trilinear(const Get& get, double we, double wt, double wr) {
    // The eight weights add up to one, also outside the axes, where some are negative; at least
    // one corner is therefore read and the result is not empty.
    std::vector<double> sum;
    for (int ie = 0; ie < 2; ++ie)
        for (int it = 0; it < 2; ++it)
            for (int ir = 0; ir < 2; ++ir) {
                double w = (ie ? we : 1 - we) * (it ? wt : 1 - wt) * (ir ? wr : 1 - wr);
                // A corner without weight is not read at all, so a value lying exactly on a grid
                // point does not need its neighbour's row to be well formed.
                if (w == 0.0) continue;
                std::vector<double> v = get(ie, it, ir);
                if (sum.empty()) sum.assign(v.size(), 0.0);
                for (size_t k = 0; k < v.size(); ++k) sum[k] += w * v[k];
            }
    return sum;
}

// The moment part of a record (nine numbers: ranges and spreads in um).
DPRecord MomentRecord(const std::vector<double>& v) {
    // Entries 0 to 3 are the moments of the first curve, 4 to 7 those of the second, and 12 is the
    // first curve's share of the dose. Entries 8 to 11, the lateral widths and decays, stay zero
    // here; for DualPearson gtmomlat fills them.
    DPRecord r{};
    for (int k = 0; k < 8; ++k) r[k] = v[k];
    r[12] = v[8];
    // Ranges and spreads go from um to cm; skewness and kurtosis have no unit and stay as read.
    for (int k : {0, 1, 4, 5}) r[k] *= 1e-4;
    return r;
}

// The ratio of the D1 record above 8e15 and the choice of the two records.
void ChooseRecords(double dose, double d0, double d1, DPRecord low, DPRecord high, DPRecord& p0, DPRecord& p1) {
    // Above 8e15 the second curve keeps the dose it has at 8e15 and the first takes the rest: at a
    // dose of 1.6e16 a share of 0.6 becomes 1 - 0.4 * 0.5 = 0.8. The records are passed by value,
    // so the caller's copies do not change.
    if (dose > 8e15) high[12] = 1.0 - (1.0 - high[12]) * 8e15 / dose;
    // Outside the bracket both results are the same record, the nearer one. The dose weight is
    // then below 0 or above 1, and blending two different shapes with it could give negative
    // concentrations; with one shape it only scales the dose.
    p0 = dose > d1 ? high : low;
    p1 = dose >= d0 ? high : low;
}

// Curve 0 takes the first four moments of the record and curve 1 the next four; the lateral spread
// is the caller's choice.
Moments Component(const DPRecord& r, int c, double lateral) {
    return c == 0 ? Moments{r[0], r[1], r[2], r[3], lateral} : Moments{r[4], r[5], r[6], r[7], lateral};
}

// The normal density with standard deviation s at distance y; 2.5066... is the square root of 2
// pi, so its integral over y is one and spreading sideways keeps the dose.
double LateralWeight(double s, double y) {
    double v = std::exp(-0.5 * (y / s) * (y / s)) / (2.5066282746310002 * s);
    return v;
}

}  // namespace

// Reads a count and that many values, which must ascend, and picks the two that enclose v. For the
// axis 5 10 20, v = 10 gives the pair 10, 20, since a value on a grid point becomes the lower end.
// Outside the axis, v = 3 gives 5, 10 and v = 25 gives 10, 20, so the caller extrapolates from the
// end pair.
AxisBracket get_limits(const std::string& line, double v, const std::string& file) {
    AxisBracket b;
    std::istringstream in(line);
    // The count is checked against the values that follow it before
    // anything is sized by it.
    if (!(in >> b.n) || b.n < 1) throw TervanError("implant: malformed axis line in " + file, {"TERVAN", "READ", file});
    for (double x; static_cast<int>(b.values.size()) < b.n && in >> x;) b.values.push_back(x);
    if (static_cast<int>(b.values.size()) < b.n)
        throw TervanError("implant: malformed axis line in " + file, {"TERVAN", "READ", file});
    if (b.n == 1) {
        // With a single value both ends are the same entry, so code that forms a weight has to
        // allow for vhi == vlo.
        b.lo = b.hi = 0;
    } else if (b.values[0] > v) {
        b.lo = 0;
        b.hi = 1;
    } else {
        b.lo = b.n - 2;
        b.hi = b.n - 1;
        for (int i = 1; i < b.n; ++i)
            if (v < b.values[i]) {
                b.lo = i - 1;
                b.hi = i;
                break;
            }
    }
    b.vlo = b.values[b.lo];
    b.vhi = b.values[b.hi];
    return b;
}

// Folds an angle in degrees into 0 to 45, repeating every 90 and mirrored about 45: 60 has m = 1
// and rest 15 and gives 30, while 100 has m = 2 and rest 10 and gives 10.
double FoldRotation(double r) {
    r = std::fabs(r);
    int m = static_cast<int>(r / 45.0);
    double rest = r - 45.0 * m;
    return m % 2 == 0 ? rest : 45.0 - rest;
}

// ------------------------------------------------------------ dual Pearson

DualPearson::DualPearson(const Material* m, const ImpData& table, double energy, double dose, double tilt,
                         double rotation)
    : Implant(m, energy, dose) {
    fetch(table, std::fabs(tilt) * kDeg, FoldRotation(std::fabs(rotation) * kDeg));
}

// The curves are owned through unique_ptr and have to be cloned one by one. They are null until
// SetThickness has run, and a copy made before that stays without curves too.
DualPearson::DualPearson(const DualPearson& o)
    : Implant(o), weight_(o.weight_), d0_(o.d0_), d1_(o.d1_), axis_(o.axis_), thickness_(o.thickness_) {
    for (int k = 0; k < 2; ++k) {
        ratio_[k] = o.ratio_[k];
        rem_[k] = o.rem_[k];
        records_[k] = o.records_[k];
        latWidth_[k] = o.latWidth_[k];
        latDecay_[k] = o.latDecay_[k];
        if (o.first_[k]) first_[k] = std::make_unique<Pearson>(*o.first_[k]);
        if (o.second_[k]) second_[k] = std::make_unique<Pearson>(*o.second_[k]);
    }
}

// The order matters: gtmom sizes axis_ and records_ and sets the bracketing doses, gtmomlat fills
// the lateral entries of those records, and only then is the last thickness entry written from the
// oxide table.
void DualPearson::fetch(const ImpData& table, double tiltDeg, double rotDeg) {
    SolutionID* boron = MatchSolutionID("Boron");
    if (boron == nullptr)
        throw TervanError("Building Implants without Boron defined", {"TERVAN", "IMPLANT"});
    if (table.species() != boron || table.massKey() != boron->atomicMass())
        throw TervanError("calling DualPearson on non-Boron species", {"TERVAN", "IMPLANT"});
    gtmom(IMPLOC() + "/S3iboqz0", tiltDeg, rotDeg);
    // The weight is linear in dose, so the blended doses add up to the dose asked for: with d0 =
    // 1e13, d1 = 5e13 and a dose of 2e13 it is 0.25, and 1e13 + 0.25 * 4e13 = 2e13.
    weight_ = d1_ == d0_ ? 0.0 : (dose_ - d0_) / (d1_ - d0_);
    gtmomlat(IMPLOC() + "/BoronLat", tiltDeg, rotDeg);
    int nT = static_cast<int>(axis_.size()) - 1;
    // From angstroms to cm. The last entry is left out because it is still gtmom's placeholder.
    for (int j = 0; j < nT; ++j) axis_[j] *= 1e-8;
    std::string oxide = IMPLOC() + "/BoronOxide";
    Moments mo;
    int line = 0;
    int code = fgtmom(oxide, energy_, mo, &line);
    char e[64];
    snprintf(e, sizeof e, "%g keV", energy_);
    if (code == -1) throw TervanError("implant: cannot open " + oxide + " (" + e + ")", {"TERVAN", "READ", oxide});
    if (code == -2)
        throw TervanError("implant: malformed row at line " + std::to_string(line) + " of " + oxide,
                          {"TERVAN", "READ", oxide});
    if (code == -4)
        throw TervanError("Unable to find ion and material in data file " + oxide + " at " + e,
                          {"TERVAN", "READ", oxide});
    // The end of the thickness axis, 0.15 um, stands for plain oxide. SetThickness caps the
    // thickness at the same value, so the two have to be changed together.
    axis_[nT] = 1.5e-5;
    DPRecord r{};
    r[0] = r[4] = mo.range * 1e-4;
    r[1] = r[5] = mo.spread * 1e-4;
    r[2] = r[6] = mo.skewness;
    r[3] = r[7] = mo.kurtosis;
    r[8] = r[9] = mo.lateral * 1e-4;
    r[10] = r[11] = 40.0;
    // Nearly the whole dose goes to the first curve; the second has the same moments here, so the
    // split does not alter the shape at this end.
    r[12] = 0.999999;
    records_[0][nT] = records_[1][nT] = r;
}

void DualPearson::gtmom(const std::string& path, double tilt, double rot) {
    TableFile f(path, energy_);
    AxisBracket E = get_limits(f.NextValid(), energy_, path);
    AxisBracket T = get_limits(f.NextValid(), tilt, path);
    AxisBracket R = get_limits(f.NextValid(), rot, path);
    AxisBracket D = get_limits(f.NextValid(), dose_, path);
    std::istringstream th(f.NextValid());
    int nT = 0;
    if (!(th >> nT) || nT < 1) f.Fail("malformed thickness axis in");
    axis_.clear();
    for (double x; static_cast<int>(axis_.size()) < nT && th >> x;) axis_.push_back(x);
    if (static_cast<int>(axis_.size()) < nT) f.Fail("malformed thickness axis in");
    // Room for the oxide entry that fetch adds, so axis_ and each records_[k] hold nT + 1 entries
    // of which the table fills the first nT.
    axis_.push_back(0.0);
    f.NextValid();
    size_t data0 = 0;
    f.NextValid(&data0);
    d0_ = D.vlo;
    d1_ = D.vhi;
    const int nt = T.n, nr = R.n, nD = D.n;
    f.CheckRows({E.n, nT, nt, nr, nD + 1}, f.size() - data0);
    for (int k = 0; k < 2; ++k) records_[k].assign(nT + 1, DPRecord{});
    for (int j = 0; j < nT; ++j) {
        DPRecord rec[2];
        for (int di = 0; di < 2; ++di) {
            int d = di ? D.hi : D.lo;
            auto get = [&](int ie, int it, int ir) {
                long e = ie ? E.hi : E.lo, t = it ? T.hi : T.lo, r = ir ? R.hi : R.lo;
                // Rows run fastest in dose, then rotation, tilt, thickness and energy. Each
                // rotation takes nD + 1 lines, but d stops at nD - 1, so the last line of a group
                // is not read as data. With nT = 2, nt = 3, nr = 2, nD = 4 and e = 1, j = 0, t =
                // 1, r = 1, d = 2 the row is 7 * 10 + 5 + 2 = 77.
                long line = ((e * nT + j) * nt + t) * nr * (nD + 1) + r * (nD + 1) + d;
                std::vector<double> v = f.Numbers(data0 + line, 9);
                v.resize(9);
                return v;
            };
            rec[di] = MomentRecord(Trilinear(get, E.weight(energy_), T.weight(tilt), R.weight(rot)));
        }
        DPRecord p0, p1;
        ChooseRecords(dose_, d0_, d1_, rec[0], rec[1], p0, p1);
        records_[0][j] = p0;
        records_[1][j] = p1;
    }
}

// Needs gtmom to have run: the number of thicknesses comes from axis_, not from this file, and the
// results go into the records gtmom made.
void DualPearson::gtmomlat(const std::string& path, double tilt, double rot) {
    TableFile f(path, energy_);
    AxisBracket E = get_limits(f.NextValid(), energy_, path);
    AxisBracket T = get_limits(f.NextValid(), tilt, path);
    AxisBracket R = get_limits(f.NextValid(), rot, path);
    // The lateral data are taken at a fixed dose of 1e13, whatever dose is implanted, which is why
    // both dose records get the same lateral entries below.
    AxisBracket D = get_limits(f.NextValid(), 1e13, path);
    f.NextValid();
    // Data lines are the valid lines from here on, comments not counted.
    std::vector<size_t> data;
    try {
        // Collects lines until NextValid throws at the end of the file; that exception is the
        // normal way out of the loop.
        for (;;) {
            size_t i = 0;
            f.NextValid(&i);
            data.push_back(i);
        }
    } catch (const TervanError&) {
    }
    const int nT = static_cast<int>(axis_.size()) - 1;
    const int nt = T.n, nr = R.n, nD = D.n;
    f.CheckRows({E.n, nT, nt, nr, nD}, data.size());
    // An axis with one value gets weight 1, which avoids 0 / 0; both ends are then the same row,
    // so nothing is lost.
    auto weight = [](const AxisBracket& b, double v) { return b.vhi == b.vlo ? 1.0 : (v - b.vlo) / (b.vhi - b.vlo); };
    double wd = weight(D, 1e13);
    for (int j = 0; j < nT; ++j) {
        std::vector<double> sum(4, 0.0);
        for (int di = 0; di < 2; ++di) {
            int d = di ? D.hi : D.lo;
            auto get = [&](int ie, int it, int ir) {
                long e = ie ? E.hi : E.lo, t = it ? T.hi : T.lo, r = ir ? R.hi : R.lo;
                size_t line = static_cast<size_t>(((e * nT + j) * nt + t) * nr * nD + r * nD + d);
                if (line >= data.size()) f.Fail("the implant table runs short:");
                std::vector<double> v = f.Numbers(data[line], 5);
                // The first column is skipped; the next four are width and decay of curve 0, then
                // width and decay of curve 1.
                return std::vector<double>(v.begin() + 1, v.begin() + 5);
            };
            std::vector<double> v =
                Trilinear(get, weight(E, energy_), weight(T, tilt), weight(R, rot));
            double w = di ? wd : 1.0 - wd;
            for (int k = 0; k < 4; ++k) sum[k] += w * v[k];
        }
        for (int k = 0; k < 2; ++k) {
            records_[k][j][8] = sum[0] * 1e-8;
            records_[k][j][10] = sum[1];
            records_[k][j][9] = sum[2] * 1e-8;
            records_[k][j][11] = sum[3];
        }
    }
}

// Interpolates the records at this thickness and builds the four curves anew, so it may be called
// again for another thickness.
void DualPearson::SetThickness(double t) {
    thickness_ = t;
    const int count = static_cast<int>(axis_.size());
    if (count < 2) throw TervanError("implant: the dual Pearson table has no thickness axis", {"TERVAN", "IMPLANT"});
    // A layer thinner than the first table entry is treated as that entry, and the cap at 1.5e-5
    // below does the same at the thick end, so w does not extrapolate. With entries at 15, 100 and
    // 1500 angstroms, a thickness of 800 falls in the last pair with w = 700 / 1400 = 0.5.
    double x = std::max(axis_[0], t);
    int lo = count - 2, hi = count - 1;
    for (int i = 1; i <= count - 2; ++i)
        if (axis_[i] >= x) {
            lo = i - 1;
            hi = i;
            break;
        }
    double w = (std::min(1.5e-5, x) - axis_[lo]) / (axis_[hi] - axis_[lo]);
    const double D[2] = {d0_, d1_};
    double rmax = 0.0, smax = 0.0, dmax = 0.0;
    for (int k = 0; k < 2; ++k) {
        DPRecord r;
        for (int f = 0; f < 13; ++f) r[f] = records_[k][lo][f] + w * (records_[k][hi][f] - records_[k][lo][f]);
        // A share above one would leave the second curve a negative dose.
        if (r[12] > 1.0) {
            ratio_[k] = 1.0;
            rem_[k] = 0.0;
        } else {
            ratio_[k] = r[12];
            rem_[k] = 1.0 - r[12];
        }
        latWidth_[0] = r[8];
        latWidth_[1] = r[9];
        latDecay_[0] = r[10];
        latDecay_[1] = r[11];
        first_[k] = std::make_unique<Pearson>(material_, energy_, D[k] * ratio_[k], Component(r, 0, r[8]));
        second_[k] = std::make_unique<Pearson>(material_, energy_, D[k] * rem_[k], Component(r, 1, r[9]));
        // The figures reported for the whole implant come from the upper dose record.
        if (k == 1) {
            range_ = r[0];
            spread_ = r[1];
            rmax = std::max(r[0], r[4]);
            smax = std::max(r[1], r[5]);
        }
    }
    for (int k = 0; k < 2; ++k) dmax = std::max({dmax, first_[k]->Maxdepth(), second_[k]->Maxdepth()});
    maxDepth_ = std::max(100.0 * smax + rmax, dmax);
    // The new curves carry the table doses and no offset, so the effective dose and offset set
    // earlier have to be applied again.
    SetEffective(eff_, offset_);
}

void DualPearson::SetEffective(double a, double o) {
    eff_ = a;
    offset_ = o;
    // Before the curves exist the two values are only remembered; SetThickness applies them.
    if (!Set()) return;
    // Each curve is scaled by effective over nominal dose, which leaves weight_ and the shapes as
    // they are. A nominal dose of zero gives zero curves instead of a division by zero.
    double s = dose_ != 0.0 ? a / dose_ : 0.0;
    const double D[2] = {d0_, d1_};
    for (int k = 0; k < 2; ++k) {
        first_[k]->SetEffective(D[k] * s * ratio_[k], o);
        second_[k]->SetEffective(D[k] * s * rem_[k], o);
    }
}

// Concentration of one curve at a depth, blended between the two doses. The curves are kept apart
// because each has its own lateral width.
double DualPearson::ComponentVertical(int c, double x) const {
    if (!Set()) return 0.0;
    const auto& comp = c == 0 ? first_ : second_;
    double p = comp[0]->Vertical(x), q = comp[1]->Vertical(x);
    double v = p + weight_ * (q - p);
    if (!std::isfinite(v)) throw NumericalError("DualPearson computed an invalid result");
    return v;
}

double DualPearson::Vertical(double x) const { return ComponentVertical(0, x) + ComponentVertical(1, x); }

// The lateral width shrinks exponentially with depth, by a factor e over k widths: a width of 1e-6
// cm with decay 40 is down to 1/e at 4e-5 cm. Above the surface the surface width is used. Far
// down it can underflow to zero, which throws.
double DualPearson::LatStdDev(int c, double x) const {
    double w = latWidth_[c], k = latDecay_[c];
    double s = w * std::exp(-std::max(x, 0.0) / (w * k));
    if (!std::isfinite(s) || s <= 0.0) throw NumericalError("DualPearson::LatStdDev computed an invalid result");
    return s;
}

double DualPearson::Response(double depth, double lat, double front, int dim) const {
    double sum = 0.0;
    for (int c = 0; c < 2; ++c) {
        double v = ComponentVertical(c, depth);
        // Besides saving work, skipping a zero concentration keeps LatStdDev from being asked at
        // depths where its width has underflowed and it would throw.
        if (v == 0.0 || dim < 2) {
            sum += v;
            continue;
        }
        double s = LatStdDev(c, depth);
        v *= LateralWeight(s, lat);
        if (dim > 2) v *= LateralWeight(s, front);
        if (!std::isfinite(v)) throw NumericalError("DualPearson::Lateral computed an invalid result");
        sum += v;
    }
    return sum;
}

double DualPearson::LateralIntegral(double depth, double a, double b) const {
    double sum = 0.0;
    for (int c = 0; c < 2; ++c) {
        double v = ComponentVertical(c, depth);
        // The same guard against the vanished width as in Response.
        if (v != 0.0) sum += v * NormalMass(a, b, LatStdDev(c, depth));
    }
    return sum;
}

// The widths at the surface, which are the largest since they decay with depth.
double DualPearson::LateralMax() const { return std::max(latWidth_[0], latWidth_[1]); }

double DualPearson::LateralAt(double depth) const {
    // Holding the depth within maxDepth_ keeps the width from shrinking further below the
    // profile's end.
    double d = std::min(std::max(depth, 0.0), maxDepth_);
    return std::min(LatStdDev(0, d), LatStdDev(1, d));
}

double DualPearson::SpreadMin() const {
    if (!Set()) return spread_;
    double s = spread_;
    for (int k = 0; k < 2; ++k) s = std::min({s, first_[k]->Spread(), second_[k]->Spread()});
    return s;
}

double DualPearson::PeakDepth() const {
    // Until the curves are built the range_ member has to serve, as spread_ does in Spread.
    return Set() ? std::max(second_[0]->PeakDepth(), second_[1]->PeakDepth()) : range_;
}
double DualPearson::Spread() const { return Set() ? std::max(second_[0]->Spread(), second_[1]->Spread()) : spread_; }
double DualPearson::Maxdepth() const { return maxDepth_; }

// ------------------------------------------------------------------- Tasch

void fgtmom_dl1(const std::string& path, double energy, double dose, double tilt, double rotation, double& d0,
                DPRecord& p0, double& d1, DPRecord& p1) {
    // Works like gtmom but without a thickness axis; the bracketing doses and their records go
    // back through the reference arguments.
    TableFile f(path, energy);
    AxisBracket E = get_limits(f.NextValid(), energy, path);
    AxisBracket T = get_limits(f.NextValid(), tilt, path);
    AxisBracket R = get_limits(f.NextValid(), rotation, path);
    AxisBracket D = get_limits(f.NextValid(), dose, path);
    f.NextValid();
    size_t data0 = 0;
    f.NextValid(&data0);
    d0 = D.vlo;
    d1 = D.vhi;
    DPRecord rec[2];
    for (int di = 0; di < 2; ++di) {
        int d = di ? D.hi : D.lo;
        auto get = [&](int ie, int it, int ir) {
            long e = ie ? E.hi : E.lo, t = it ? T.hi : T.lo, r = ir ? R.hi : R.lo;
            // Here a rotation group takes D.n + 2 lines, of which d reaches the first D.n. With
            // T.n = 2, R.n = 3, D.n = 4 and e = 0, t = 1, r = 2, d = 1 the row is 5 * 6 + 1 = 31.
            long line = ((e * T.n + t) * R.n + r) * (D.n + 2) + d;
            std::vector<double> v = f.Numbers(data0 + line, 9);
            v.resize(9);
            return v;
        };
        rec[di] = MomentRecord(Trilinear(get, E.weight(energy), T.weight(tilt), R.weight(rotation)));
    }
    ChooseRecords(dose, d0, d1, rec[0], rec[1], p0, p1);
}

std::string Tasch::TableName(const ImpData& table) {
    SolutionID* boron = MatchSolutionID("Boron");
    SolutionID* arsenic = MatchSolutionID("Arsenic");
    SolutionID* phos = MatchSolutionID("Phosphorus");
    // All three species must be defined whichever table is wanted; after these checks a table
    // without a species cannot match a null pointer by chance.
    if (boron == nullptr) throw TervanError("Building Implants without Boron defined", {"TERVAN", "IMPLANT"});
    if (arsenic == nullptr) throw TervanError("Building Implants without Arsenic defined", {"TERVAN", "IMPLANT"});
    if (phos == nullptr) throw TervanError("Building Implants without Phosphorus defined", {"TERVAN", "IMPLANT"});
    SolutionID* s = table.species();
    // Boron has two tables, told apart by the mass key alone; arsenic and phosphorus are accepted
    // only with their own atomic mass.
    if (s == boron && table.massKey() == 49) return "/S3ibfqz0";
    if (s == boron && table.massKey() == 11) return "/S3iboqz0.LE";
    if (s == arsenic && table.massKey() == arsenic->atomicMass()) return "/S3iasqz0";
    if (s == phos && table.massKey() == phos->atomicMass()) return "/S3iphqz0";
    throw TervanError("trying to build a Tasch implant model for unrecognized species", {"TERVAN", "IMPLANT"});
}

Tasch::Tasch(const Material* m, const ImpData& table, double energy, double dose, double tilt, double rotation)
    : Implant(m, energy, dose) {
    std::string path = IMPLOC() + TableName(table);
    SolutionID* phos = MatchSolutionID("Phosphorus");
    bool phosOwn = table.species() == phos && table.massKey() == phos->atomicMass();
    double tiltDeg = std::fabs(tilt) * kDeg, rotDeg = FoldRotation(std::fabs(rotation) * kDeg);
    fgtmom_dl1(path, energy, dose, tiltDeg, rotDeg, d0_, params_[0], d1_, params_[1]);
    if (phosOwn && energy > 10.0 && energy < 15.0)
        out::Write("\n***********\n*Caution*: Interpolation between 10 and 15keV uses \n"
                   "two different oxide thicknesses (1.0 & 1.5 nm respectively)\n***********\n");
    if (energy >= 1.0 && energy < 5.0)
        out::Write("\n**********\n*Caution*: Profile obtained by interpolation between \n"
                   " SIMS data at 5keV and a Monte Carlo simulation at 0.5 keV.\n**********\n");
    if (phosOwn && energy < 15.0) {
        // Moves the lower dose to the geometric mean of itself and the implanted dose, while its
        // record stays as read. This has to come before weight_ and D are formed: with d0 = 1e13,
        // d1 = 1e14 and a dose of 4e13, d0 becomes 2e13 and the weight 2e13 / 8e13 = 0.25, so the
        // total is still 4e13.
        d0_ = d0_ * std::sqrt(dose / d0_);
        out::Write("The low energy point by point dose interpolation model is being used.\n");
    }
    weight_ = d1_ == d0_ ? 0.0 : (dose - d0_) / (d1_ - d0_);
    const double D[2] = {d0_, d1_};
    for (int k = 0; k < 2; ++k) {
        const DPRecord& r = params_[k];
        ratio_[k] = r[12];
        rem_[k] = 1.0 - r[12];
        // These tables have no lateral columns, so the vertical spread of the first curve serves
        // as lateral spread for both.
        first_[k] = std::make_unique<Pearson>(m, energy, D[k] * ratio_[k], Component(r, 0, r[1]));
        second_[k] = std::make_unique<Pearson>(m, energy, D[k] * rem_[k], Component(r, 1, r[1]));
    }
    range_ = params_[1][0];
    spread_ = params_[1][1];
    maxDepth_ = 100.0 * std::max(params_[1][1], params_[1][5]) + std::max(params_[1][0], params_[1][4]);
    for (int k = 0; k < 2; ++k) maxDepth_ = std::max({maxDepth_, first_[k]->Maxdepth(), second_[k]->Maxdepth()});
    SetLateral(params_[1][1]);
}

Tasch::Tasch(const Tasch& o) : Implant(o), weight_(o.weight_), d0_(o.d0_), d1_(o.d1_) {
    for (int k = 0; k < 2; ++k) {
        ratio_[k] = o.ratio_[k];
        rem_[k] = o.rem_[k];
        params_[k] = o.params_[k];
        // No null test is needed, unlike in DualPearson, because the constructor always builds the
        // curves.
        first_[k] = std::make_unique<Pearson>(*o.first_[k]);
        second_[k] = std::make_unique<Pearson>(*o.second_[k]);
    }
}

void Tasch::SetEffective(double a, double o) {
    eff_ = a;
    offset_ = o;
    double s = dose_ != 0.0 ? a / dose_ : 0.0;
    const double D[2] = {d0_, d1_};
    for (int k = 0; k < 2; ++k) {
        first_[k]->SetEffective(D[k] * s * ratio_[k], o);
        second_[k]->SetEffective(D[k] * s * rem_[k], o);
    }
}

double Tasch::Vertical(double x) const {
    double m = first_[0]->Vertical(x) + second_[0]->Vertical(x);
    double n = first_[1]->Vertical(x) + second_[1]->Vertical(x);
    // The weight is not capped here: above d1 it has to exceed one for the total to reach the
    // implanted dose.
    double v = m + weight_ * (n - m);
    if (!std::isfinite(v)) throw NumericalError("Tasch computed an invalid result");
    return v;
}

double Tasch::Lateral(double y) const {
    // Asking first_ is enough, as both curves of a record were given the same lateral spread.
    double p = first_[0]->Lateral(y), q = first_[1]->Lateral(y);
    // Capped at one because a lateral shape, unlike a concentration, must not grow with the dose
    // beyond the table.
    double v = p + std::min(1.0, weight_) * (q - p);
    if (!std::isfinite(v)) throw NumericalError("Tasch::Lateral computed an invalid result");
    return v;
}

double Tasch::LateralIntegral(double depth, double a, double b) const {
    double v = Vertical(depth);
    if (v == 0.0) return 0.0;
    double p = NormalMass(a, b, first_[0]->lateralSpread()), q = NormalMass(a, b, first_[1]->lateralSpread());
    return v * (p + std::min(1.0, weight_) * (q - p));
}

double Tasch::LateralMax() const { return std::max(first_[0]->lateralSpread(), first_[1]->lateralSpread()); }
double Tasch::MinLat() const { return std::min(first_[0]->lateralSpread(), first_[1]->lateralSpread()); }
double Tasch::SpreadMin() const {
    double s = spread_;
    for (int k = 0; k < 2; ++k) s = std::min({s, first_[k]->Spread(), second_[k]->Spread()});
    return s;
}
double Tasch::PeakDepth() const { return std::max(second_[0]->PeakDepth(), second_[1]->PeakDepth()); }
// PeakDepth and Spread look at the second curves only; SpreadMin takes the first ones into account
// as well.
double Tasch::Spread() const { return std::max(second_[0]->Spread(), second_[1]->Spread()); }
double Tasch::Maxdepth() const { return maxDepth_; }
