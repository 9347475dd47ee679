#include "levelset/VelocityLevel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "doping/SurfaceMask.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelSet.h"
#include "levelset/Machine.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {
const long kExposed = 1;
const long kVisible = 2;
}  // namespace

VelocityLevel::VelocityLevel(LevelSet& ls, int i)
    : ls_(&ls), grid_(&ls.grid()), values_(&ls.values()), integer_(i), watch_(*ls.levelStructure()) {
    FieldServer& lvl = *ls.levelStructure();
    marks_ = new IntData(lvl, Element::kNode, nullptr);
    slots_ = GridSlots(*grid_);
    markv_ = IntView(*marks_, *grid_, slots_);
}

VelocityLevel::~VelocityLevel() {
    if (watch_.get() != nullptr) marks_->deleteme();
}

Location VelocityLevel::UnitNormal(const Location& p) const {
    double v = 0;
    Location g = Grad(*grid_, *values_, p, v);
    double l = g.Length();
    return l > 0 ? g / l : Location(0, 0, 0);
}

int VelocityLevel::MatAt(const Location& p) const {
    if (fs == nullptr) return -1;
    const int m = fs->MatIDNum(p);
    if (m < 0 || m >= RegList().count()) return m;
    // The structure's tree also holds the interface meshes, so a point on
    // the surface (the front before it has moved, or a level-set line that
    // falls on it) can find an interface edge or face. Its speed is that of
    // a material: the one beside the gas, or between two materials the one
    // under the front.
    const Interface* border = dynamic_cast<const Interface*>(RegList()[m]);
    if (border == nullptr || border->number() != m || border->first() == nullptr || border->second() == nullptr)
        return m;
    const int a = border->first()->number(), b = border->second()->number();
    if (IsGas(a)) return b;
    if (IsGas(b)) return a;
    const int under = fs->MatIDNum(p - UnitNormal(p) * (1e-3 * grid_->MinGridSpace()));
    return under == a || under == b ? under : a;
}

bool VelocityLevel::IsGas(int material) const {
    if (fs == nullptr || fs->gasMesh() == nullptr) return material < 0;
    return material == FieldServer::RegionOf(*fs->gasMesh()).number() || material < 0;
}

void VelocityLevel::Exposed() {
    long N = ls_->nodeCount();
    RealView phi(*values_, *grid_, slots_);
    for (long i = 0; i < N; ++i) markv_[i] &= ~kExposed;
    long nx = grid_->nx(), ny = grid_->ny(), nz = grid_->nz();
    for (long i = 0; i < N; ++i) {
        if (!(phi[i] >= 0)) continue;
        markv_[i] |= kExposed;
        long ix = i % nx, iy = (i / nx) % ny, iz = i / (nx * ny);
        if (ix > 0) markv_[i - 1] |= kExposed;
        if (ix + 1 < nx) markv_[i + 1] |= kExposed;
        if (iy > 0) markv_[i - nx] |= kExposed;
        if (iy + 1 < ny) markv_[i + nx] |= kExposed;
        if (iz > 0) markv_[i - nx * ny] |= kExposed;
        if (iz + 1 < nz) markv_[i + nx * ny] |= kExposed;
    }
}

bool VelocityLevel::Exposed(const Location&, const Node& n, const Node& nb) const {
    return (markv_[ls_->Index(n)] & kExposed) != 0 || (markv_[ls_->Index(nb)] & kExposed) != 0;
}

void VelocityLevel::Visibility() {
    RealView phi(*values_, *grid_, slots_);
    long nx = grid_->nx(), ny = grid_->ny(), nz = grid_->nz();
    const std::vector<double>& xs = grid_->Lines(0);
    for (long iy = 0; iy < ny; ++iy)
        for (long iz = 0; iz < nz; ++iz) {
            long base = nx * (iy + ny * iz);
            double top = std::numeric_limits<double>::infinity();
            for (long ix = 0; ix + 1 < nx; ++ix) {
                double a = phi[base + ix], b = phi[base + ix + 1];
                if ((a == 0 && b == 0) || a * b > 0) continue;
                double w = b / (b - a);
                double x = xs[static_cast<size_t>(ix)] * w + xs[static_cast<size_t>(ix + 1)] * (1 - w);
                top = std::min(top, x);
            }
            for (long ix = 0; ix < nx; ++ix) {
                long i = base + ix;
                bool vis = xs[static_cast<size_t>(ix)] - top <= Location::epsilon;
                if (vis && mask != nullptr && mask->Masked(ls_->NodeAt(i)->position())) vis = false;
                if (vis)
                    markv_[i] |= kVisible;
                else
                    markv_[i] &= ~kVisible;
            }
        }
}

bool VelocityLevel::Visibility(const Node& n) const {
    long i = ls_->Index(n);
    if ((markv_[i] & kVisible) != 0) return true;
    long nx = grid_->nx(), ny = grid_->ny();
    long ix = i % nx, iy = (i / nx) % ny;
    if (ix > 0 && (markv_[i - 1] & kVisible) != 0) return true;
    if (ix + 1 < nx && (markv_[i + 1] & kVisible) != 0) return true;
    if (iy > 0 && (markv_[i - nx] & kVisible) != 0) return true;
    if (iy + 1 < ny && (markv_[i + nx] & kVisible) != 0) return true;
    return false;
}

void VelocityLevel::TopExposed() {
    long N = ls_->nodeCount();
    for (long i = 0; i < N; ++i) markv_[i] &= ~kExposed;
    RealView phi(*values_, *grid_, slots_);
    long nx = grid_->nx(), ny = grid_->ny();
    for (long iy = 0; iy < ny; ++iy)
        for (long ix = 0; ix + 1 < nx; ++ix) {
            long i = ix + nx * iy;
            double a = phi[i], b = phi[i + 1];
            if ((a == 0 && b == 0) || a * b > 0) continue;
            markv_[i] |= kExposed;
            markv_[i + 1] |= kExposed;
        }
}

void VelocityLevel::SetMachine(Machine* m) {
    int iso = 0, aniso = 0;
    if (m != nullptr)
        for (const auto& r : m->rates()) {
            if (r->Type() == kIsotropicRate)
                iso = 1;
            else if (r->Type() == kAnisotropicRate)
                aniso = 1;
            else
                throw TervanError("machine " + m->name() +
                                  " holds a rate that cannot drive an etch step; only isotropic and anisotropic "
                                  "rates can");
        }
    machine_ = m;
    isoFlag_ = iso;
    anisoFlag_ = aniso;
}

void VelocityLevel::Precompute() {
    if (machine_ == nullptr) return;
    if (isoFlag_) Exposed();
    if (anisoFlag_) Visibility();
}

double VelocityLevel::SpeedBound() const {
    if (machine_ == nullptr || machine_->type() == kDepositMachine) return 0.0;
    return (isoFlag_ ? machine_->MaxRate(kIsotropicRate) : 0.0) + (anisoFlag_ ? machine_->MaxRate(kAnisotropicRate) : 0.0);
}

double VelocityLevel::Reach(const Location& p, const Location& ahead, int from, double r,
                            const std::function<double(int)>& rateOf) const {
    const double cell = grid_->MinGridSpace();
    // Probes an eighth of a cell apart find a border; halving places it.
    const double probe = cell / 8;
    auto other = [&](double at, int cur, int& found) {
        const int m = MatAt(p + ahead * at);
        // The gas is no border: a front that reaches a hollow goes on.
        if (m < 0 || m == cur || IsGas(m)) return false;
        found = m;
        return true;
    };
    double s = 0, left = horizon_;
    int cur = from;
    // A front crosses a few layers within a step at most; the bound only
    // keeps a grid of borders finer than the probes from looping long.
    for (int borders = 0; borders < 16 && left > 0 && r > 0; ++borders) {
        const double end = s + r * left;
        double lo = s, hi = -1;
        int next = cur;
        while (lo < end) {
            const double at = std::min(lo + probe, end);
            if (other(at, cur, next)) {
                hi = at;
                break;
            }
            lo = at;
        }
        if (hi < 0) return end;
        for (int k = 0; k < 60 && hi - lo > 1e-9 * cell; ++k) {
            const double mid = 0.5 * (lo + hi);
            int m = next;
            (other(mid, cur, m) ? hi : lo) = mid;
            if (hi == mid) next = m;
        }
        left -= (hi - s) / r;
        s = hi;
        cur = next;
        r = rateOf(cur);
    }
    return s;
}

double VelocityLevel::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (machine_ == nullptr) VESK_panic("VelocityLevel::Precompute - Calling velocity base class for levelset");
    const bool exposed = isoFlag_ && Exposed(p, n, nb);
    const bool visible = anisoFlag_ && Visibility(n);
    const Location normal = UnitNormal(p);
    const double down = std::max(0.0, -normal.x);
    // The material the front is in where it crosses the edge; a crossing
    // on the border of the gas (the front before it has moved) is in the
    // material under it.
    int at = MatAt(p);
    if (IsGas(at)) at = MatAt(p - normal * (1e-3 * grid_->MinGridSpace()));
    double iso = 0, aniso = 0;
    if (exposed) {
        // The rate of that material, the same for the two grid points of
        // the edge. Taken at a grid point instead, a point just past an
        // interface with a material the machine has no rate for holds its
        // value while the point on the other side moves: the crossing
        // between them then only creeps towards the interface, and a layer
        // etched for its thickness keeps a film of a fifth of a cell.
        if (!IsGas(at)) {
            iso = machine_->MaxRate(at, kIsotropicRate);
        } else {
            // No material under the crossing either (a front in the gas
            // over a grid line): the fastest material that touches the
            // point, else the one across the front from it.
            std::vector<int> around = MaterialsAround(n);
            if (around.empty()) around.push_back(MatAt(nb.position()));
            for (int k : around) iso = std::max(iso, machine_->MaxRate(k, kIsotropicRate));
        }
    }
    if (visible) {
        // As the isotropic part: a crossing on the border of the gas goes
        // at the rate of the material under it. The largest rate only where
        // the front lies in the gas on both sides (a hollow); taken on the
        // border too, a slowly etched layer on a faster one went at the
        // faster rate in every step whose crossings fell on the gas side.
        const double amp = IsGas(at) ? machine_->MaxRate(kAnisotropicRate) : machine_->MaxRate(at, kAnisotropicRate);
        aniso = amp * down;
    }
    double v = iso + aniso;
    // Taken at the start of a step, the rate would carry the front on at
    // the layer's rate into the material under it for the rest of the
    // step, up to half a cell too deep under a slowly etched material each
    // time a front crosses a border. Over a known step the front instead
    // covers the distance the rates of the materials on its way give.
    if (horizon_ > 0 && v > 0 && !IsGas(at) && machine_->type() != kDepositMachine && normal.Length() > 0) {
        auto rateOf = [&](int m) {
            return (exposed ? machine_->MaxRate(m, kIsotropicRate) : 0.0) +
                   (visible ? machine_->MaxRate(m, kAnisotropicRate) * down : 0.0);
        };
        v = Reach(p, normal * -1.0, at, v, rateOf) / horizon_;
    }
    return machine_->type() == kDepositMachine ? v : -v;
}

bool VelocityLevel::NodeSpeed(const Node& n, double& v) {
    if (!SecondOrder()) return false;
    const std::vector<int> around = MaterialsAround(n);
    double r = around.empty() ? machine_->MaxRate(kIsotropicRate) : 0.0;
    for (int m : around) r = std::max(r, machine_->MaxRate(m, kIsotropicRate));
    v = machine_->type() == kDepositMachine ? r : -r;
    return true;
}

std::vector<int> VelocityLevel::MaterialsAround(const Node& n) const {
    const Location p = n.position();
    const double d = 1e-3 * grid_->MinGridSpace();
    const int axes = grid_->nz() > 1 ? 3 : 2;
    // A point on a border sees the materials on both sides.
    std::vector<Location> probes(1, p);
    for (int a = 0; a < axes; ++a)
        for (double by : {-d, d}) {
            Location q = p;
            (a == 0 ? q.x : a == 1 ? q.y : q.z) += by;
            probes.push_back(q);
        }
    std::vector<int> found;
    for (const Location& q : probes) {
        const int m = MatAt(q);
        if (!IsGas(m)) found.push_back(m);
    }
    return found;
}

// ---------------------------------------------------------------- simple models

void IsoVelocity::Precompute() { Exposed(); }

bool IsoVelocity::NodeSpeed(const Node& n, double& v) {
    if (!selective) return false;
    bool found = false;
    double best = 0;
    for (int m : MaterialsAround(n)) {
        double s = material != nullptr && m == material->number() ? rate : rate * otherFactor;
        if (!found || std::fabs(s) > std::fabs(best)) best = s;
        found = true;
    }
    v = found ? best : rate;
    return true;
}

double IsoVelocity::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (!selective) return Exposed(p, n, nb) ? rate : 0.0;
    int m = MatAt(p);
    // A crossing on the surface itself (the front before it has moved)
    // lies on the border of the gas: an etch there goes at the rate of the
    // material it meets, the one just under the surface.
    if (IsGas(m) && rate < 0) {
        const int under = MatAt(p - UnitNormal(p) * (1e-3 * grid_->MinGridSpace()));
        if (!IsGas(under)) m = under;
    }
    if (IsGas(m) || (material != nullptr && m == material->number())) return rate;
    return rate * otherFactor;
}

void AnisoVelocity::Precompute() { Visibility(); }

double AnisoVelocity::Velocity(const Location& p, const Node& n, const Node&) {
    if (!Visibility(n)) return 0.0;
    int m = MatAt(p);
    double amp = (IsGas(m) || (material != nullptr && m == material->number())) ? rate : rate * otherFactor;
    return amp * std::max(0.0, -UnitNormal(p).x);
}

double FacetVelocity::Factor(double d) { return 0.05 + 0.95 * (1 - 16 * d * d + 32 * d * d * d - 16 * d * d * d * d); }

double FacetVelocity::Velocity(const Location& p, const Node&, const Node&) {
    double v = 0;
    Location g = Grad(*grid_, *values_, p, v);
    double len = std::sqrt(g.x * g.x + g.y * g.y);
    double c = len > 0 ? std::fabs(g.x) / len : 1.0;
    c = std::min(1.0, c);
    double d = 2 * std::acos(c) / M_PI;
    return rate * Factor(d);
}

void MetalOxidVel::Precompute() {
    Exposed();
    long nx = grid_->nx(), ny = grid_->ny();
    long iy = ny / 2;
    RealView phi(*values_, *grid_, slots_);
    RealView ref(*reference_, *grid_, slots_);
    for (long ix = 0; ix + 1 < nx; ++ix) {
        long i = ix + nx * iy;
        double a = phi[i], b = phi[i + 1];
        if ((a == 0 && b == 0) || a * b > 0) continue;
        std::ostringstream os;
        os << "Oxide Thickness(cm): " << std::fabs(ref[i] - phi[i]) << ", ";
        out::Write(os.str());
        return;
    }
}

double MetalOxidVel::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (!Exposed(p, n, nb)) return 0.0;
    if (fs != nullptr) {
        std::string a = fs->MaterName(p), b = fs->MaterName(n.position());
        if (a == "Oxide" || a == "Nitride" || b == "Oxide" || b == "Nitride") return 0.0;
    }
    double t = std::fabs((*reference_)[n] - (*values_)[n]);
    return A * std::exp(-B * t);
}

AnodVel::AnodVel(LevelSet& ls, AniMesh& grid, RealData*, bool inward, double ratio, const Material* m)
    : VelocityLevel(ls, 0), inwardFlag_(inward), material_(m) {
    if (ratio - 1 < 1e-6) {
        outward_ = 0;
        inward_ = 1;
    } else {
        outward_ = 1 / (1 / (ratio - 1) + 1);
        inward_ = 1 / ratio;
    }
    rate_ = GridRealData(grid, "rate");
}

void AnodVel::Precompute() { Exposed(); }

// The rate is the oxide's: the node of the crossing edge on the oxide's
// side of this front (above the inward front, below the outward one).
// The rate field holds the oxide's growth rate only at the nodes inside the
// oxide; a node on the other side, in the metal or the ambient, holds the
// rate of a field-free medium, and a front that took it from there would
// stop short of every grid node it meets. Both fronts thus read the same
// rate, and their distances keep the expansion's shares.
double AnodVel::Velocity(const Location& p, const Node& n, const Node& nb) {
    if (!Exposed(p, n, nb)) VESK_panic("VelLvl - How did this node pass crossing test?");
    const double a = (*values_)[n], b = (*values_)[nb];
    const Node& oxide = (inwardFlag_ ? a >= b : a <= b) ? n : nb;
    return std::fabs((*rate_)[oxide]) * (inwardFlag_ ? -inward_ : outward_);
}
