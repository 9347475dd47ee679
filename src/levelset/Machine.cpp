/*
 * Turns rate models into velocity vectors for surface nodes and keeps the process-wide lists of
 * etch and deposit machines. machines::Define checks a definition, builds its rate through
 * MakeRate and stores it in a machine, which owns it. ComputeEtchRates then visits the points of
 * the gas surface: ComputeSingleRate2D adds up the rates of each node's region, and CleanRates
 * gives the nodes of one point a common velocity. A machine's visibility pointer is handed to each
 * rate just before that rate is evaluated, so it has to be set before the velocities are computed.
 */
#include "levelset/Machine.h"

#include "levelset/Visibility.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Shell.h"

namespace {

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, since vsnprintf is bounded by the buffer and its return
// value is not looked at.
std::string Fmt(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// The direction of an isotropic rate at a node: its outward surface
// normal pointing from the gas into the solid.
Location IsoDirection(const Node& n) {
    // A node whose normal cannot be formed gives the zero vector, so a rate scaled by it adds no
    // motion instead of ending the whole computation.
    try {
        return n.SurfaceNormal();
    } catch (const TervanError&) {
        return Location(0, 0, 0);
    }
}

}  // namespace

// ---------------------------------------------------------------- rates

Location Rate::getRate(const Node&) { return Location(value_, 0, 0); }
Location Rate::getRate(const Node&, const Edge&) { return Location(value_, 0, 0); }
std::string Rate::Info() const { return "Null_Etcher"; }

// Takes out the part of v that points against the normal of the gas node at the same point,
// leaving the tangential rest. With normal (1,0,0) and v = (-0.6,0.8,0), d is -0.6 and the result
// is (0,0.8,0); a v with d >= 0 comes back unchanged. The point must have a gas node, otherwise
// this panics.
Location Rate::FixRate(const Node& n, const Location& v) const {
    Mesh* gas = n.mesh() != nullptr ? n.mesh()->server().gasMesh() : nullptr;
    Node* g = (gas != nullptr && n.point() != nullptr) ? n.point()->NodeofRegion(*gas) : nullptr;
    if (g == nullptr) VESK_panic("No gas node at surface for etch - Rate::FixRate");
    Location r = v;
    Location nn = IsoDirection(*g);
    double d = r.Dot(nn);
    if (d < 0) r -= nn * d;
    return r;
}

Location IsotropicRate::getRate(const Node& n) {
    Location r = IsoDirection(n) * value_;
    // At a corner that the rate rounds (an outer one for an etch, an inner
    // one for a deposition) the node moves along the mean of its two
    // surface edges' rates, far enough that both edges move by the rate.
    if (visibility != nullptr && n.mesh() != nullptr && n.mesh()->server().dimension() == 2) {
        const double open = visibility->LocalVisibility(n);
        // An angle of exactly pi is a flat surface and is rounded for neither machine type, so it
        // keeps the plain normal rate.
        const bool rounded = type_ == kDepositMachine ? open < M_PI : open > M_PI;
        Mesh* gas = n.mesh()->server().gasMesh();
        Node* g = (rounded && gas != nullptr && n.point() != nullptr) ? n.point()->NodeofRegion(*gas) : nullptr;
        if (g != nullptr) {
            Location sum(0, 0, 0);
            for (const OEdge& oe : g->edgeList()) {
                ElementSeq same(4);
                oe.edge->ElementMatch(same);
                // Edges with a single match are left out of the sum, so they do not tilt the mean
                // direction.
                if (same.count() > 1) sum += getRate(*g, *oe.edge);
            }
            // The two edge normals each lie |open - pi|/2 away from the mean direction, so a move
            // of value_/c along the mean shifts each edge by value_. For open = 3*pi/2, c =
            // cos(pi/4) = 0.707 and the node moves 1.414 times value_. The edge rates in the sum
            // carry the deposit sign already, hence no negation here. A zero sum falls through to
            // the plain rate.
            const double c = std::cos(0.5 * std::fabs(open - M_PI));
            if (sum.Length() > 0 && c > 0) return sum * (value_ / (c * sum.Length()));
        }
    }
    return type_ == kDepositMachine ? -r : r;
}

Location IsotropicRate::getRate(const Node& n, const Edge& e) {
    (void)n;
    Location r = e.SurfaceNormal() * value_;
    return type_ == kDepositMachine ? -r : r;
}

std::string IsotropicRate::Info() const {
    return Fmt("Isotropic_Rate %s %g", region_->pdbName().c_str(), value_);
}

void AnisotropicRate::setDirection(const Location& d) {
    double l = d.Length();
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(l > 0)) throw TervanError("a rate direction must not be the zero vector");
    dir_ = d / l;
    // getRate negates once more for a deposit, so the motion ends up along the given d while the
    // visibility test and FixRate work with the reversed vector. For d = (3,4,0) an etch stores
    // (0.6,0.8,0) and a deposit (-0.6,-0.8,0).
    if (type_ != kEtchMachine) dir_ = -dir_;
}

Location AnisotropicRate::getRate(const Node& n) {
    // Tested ahead of FixRate, so a covered node stands still without needing a gas node.
    if (visibility != nullptr && visibility->IsCovered(n, dir_)) return Location(0, 0, 0);
    Location r = FixRate(n, dir_) * value_;
    return type_ == kDepositMachine ? -r : r;
}

std::string AnisotropicRate::Info() const {
    return Fmt("Anisotropic_Rate %s %g\tDirection: %g %g %g", region_->pdbName().c_str(), value_, dir_.x, dir_.y,
               dir_.z);
}

SputterRate::SputterRate(const Region& region, double value, const double* coef, int n, MachineType type)
    : AnisotropicRate(region, value, type) {
    // Reads at most six entries, so coef must hold min(n, 6) values; a longer list is cut silently
    // here, whereas machines::Define refuses it beforehand.
    for (int i = 0; i < n && i < 6; ++i) coef_[i] = coef[i];
}

Location SputterRate::getRate(const Node& n) {
    Location nn = IsoDirection(n);
    // The yield is the polynomial p = sum of coef_[k] * c^k, with c the cosine between the stored
    // direction and the surface normal. Coefficients 0, 1, 0.5 at c = 0.5 give 0 + 0.5 + 0.125 =
    // 0.625. Without a normal c is 0 and coef_[0] alone remains.
    double c = dir_.Dot(nn), p = 0, ck = 1;
    for (double a : coef_) {
        p += a * ck;
        ck *= c;
    }
    // The base class supplies the covering test, the tangential correction and the deposit sign; p
    // just scales its result.
    return AnisotropicRate::getRate(n) * p;
}

std::string SputterRate::Info() const {
    return Fmt("Sputter_Rate %s %g\tDirection: %g %g %g\nSputter Coefficients: %g %g %g %g %g %g",
               region_->pdbName().c_str(), value_, dir_.x, dir_.y, dir_.z, coef_[0], coef_[1], coef_[2], coef_[3],
               coef_[4], coef_[5]);
}

void PhotolithRate::setMask(double left, double right, double front, double back) {
    // Checked before the push, so a refusal leaves the stored rectangles as they were. Define
    // makes the same check earlier, before it creates a machine.
    if (static_cast<int>(rects_.size()) >= kMaxRects)
        throw TervanError("a photolithography rate holds at most 10 mask rectangles");
    rects_.push_back({left, right, front, back});
}

// Each rectangle adds a smooth window in y and z. Well inside, both erf differences are 1 - (-1) =
// 2 and the term is 0.25 * value_ * 4 = value_; on one edge, far from the others, one difference
// drops to 1 and the rate is half of value_. Sharpness is the width of the transition. Rectangles
// are summed without a cap, so where they overlap the rate can exceed value_.
double PhotolithRate::localrate(double y, double z) const {
    // With no mask the whole surface gets the full rate.
    if (rects_.empty()) return value_;
    double s = sharpness_, sum = 0;
    for (const Rect& r : rects_)
        sum += 0.25 * value_ * (std::erf((y - r.left) / s) - std::erf((y - r.right) / s)) *
               (std::erf((z - r.front) / s) - std::erf((z - r.back) / s));
    return sum;
}

Location PhotolithRate::getRate(const Node& n) {
    Location p = n.position();
    return IsoDirection(n) * localrate(p.y, p.z);
}

std::string PhotolithRate::Info() const {
    // The listing shows the first rectangle alone, or zeros when there is none, even if the rate
    // holds more.
    Rect r = rects_.empty() ? Rect{0, 0, 0, 0} : rects_[0];
    return Fmt("Photolithography_Rate %s %g\tMask %g %g %g %g", region_->pdbName().c_str(), value_, r.left, r.right,
               r.front, r.back);
}

std::string MeanFreePathRate::Info() const {
    return Fmt("MeanFreePathDeposit_Rate %s %g", region_->pdbName().c_str(), value_);
}

Location LongMfpRate::getRate(const Node& n) {
    // Without a visibility object every direction of the upper half is open.
    Location open(2, 0, 0);
    if (visibility != nullptr) {
        if (visibility->IsCoveredEveryDirection(n)) return Location(0, 0, 0);
        const double lo = visibility->MinAngle(n), hi = visibility->MaxAngle(n);
        // This is the integral of (cos t, -sin t) over the open angles lo to hi. The full range
        // -pi/2 to pi/2 gives (2,0,0), the default above, and the factor 0.5 below turns that into
        // exactly value_. A range of 0 to pi/2 gives (1,-1,0), hence half of value_ along each
        // axis.
        open = Location(std::sin(hi) - std::sin(lo), std::cos(hi) - std::cos(lo), 0);
    }
    Location r = FixRate(n, open) * (0.5 * value_);
    return type_ == kDepositMachine ? -r : r;
}

std::string LongMfpRate::Info() const { return Fmt("LongMfpDeposit_Rate %s %g", region_->pdbName().c_str(), value_); }

// The length scale is read once, at construction, so a later change of the option does not reach
// this rate. MaxRate sees that value, while getRate depends on the depth alone.
CMP_Rate::CMP_Rate(const Region& region, double depth, MachineType type)
    : Rate(region, simopts.lengthScale, type), depth_(depth) {}

// The speed is the distance left to the polish depth: at x = 0.5 with depth 2 it is 1.5 along the
// normal. It falls to zero at the depth and changes sign beyond it.
Location CMP_Rate::getRate(const Node& n) { return IsoDirection(n) * (-(n.position().x - depth_)); }
Location CMP_Rate::getRate(const Node& n, const Edge&) { return getRate(n); }

std::string CMP_Rate::Info() const { return Fmt("CMP Etch to Depth %g", depth_); }

// ---------------------------------------------------------------- machines

double Machine::MaxRate() const {
    double m = 0;
    for (const auto& r : rates_) m = std::max(m, r->value());
    return m;
}

// Matches the exact Type(), not the class hierarchy: a sputter rate is not counted when
// kAnisotropicRate is asked for, although it derives from that class.
double Machine::MaxRate(RateType type) const {
    double m = 0;
    for (const auto& r : rates_)
        if (r->Type() == type) m = std::max(m, r->value());
    return m;
}

double Machine::MaxRate(int material, RateType type) const {
    double m = 0;
    for (const auto& r : rates_)
        if (r->Type() == type && r->region().number() == material) m = std::max(m, r->value());
    return m;
}

// Compares the address of the region object, whereas the overloads taking a material number
// compare number().
double Machine::MaxRate(const Material& mat) const {
    double m = 0;
    for (const auto& r : rates_)
        if (&r->region() == static_cast<const Region*>(&mat)) m = std::max(m, r->value());
    return m;
}

double Machine::MaxRate(int material) const {
    double m = 0;
    for (const auto& r : rates_)
        if (r->region().number() == material) m = std::max(m, r->value());
    return m;
}

// The rates keep a pointer to m, so m must outlive them or be replaced by another call.
void Machine::ChangeMater(const Material& m) {
    for (auto& r : rates_) r->setRegion(m);
}

// Rates of the same region add up as vectors, so an isotropic and an anisotropic rate act
// together. A node without a mesh matches no rate and gets zero.
Location Machine::ComputeSingleRate2D(const Node& n) {
    Location sum(0, 0, 0);
    const Region* reg = n.mesh() != nullptr ? &FieldServer::RegionOf(*n.mesh()) : nullptr;
    for (auto& r : rates_) {
        if (&r->region() != reg) continue;
        r->visibility = visibility;
        sum += r->getRate(n);
    }
    return sum;
}

void Machine::ComputeEtchRates(FieldServer& s, LocationData& vel) {
    // Clears every node first, so nodes off the gas surface, and all nodes when there is no gas
    // mesh, end with zero velocity.
    vel = Location(0, 0, 0);
    auto* gas = dynamic_cast<GasMesh*>(s.gasMesh());
    if (gas == nullptr) return;
    for (NodeIter it = gas->SurfaceNodes(); it++;)
        for (Node* n : it->point()->nodes()) vel[*n] = ComputeSingleRate2D(*n);
    CleanRates(s, vel);
}

void Machine::CleanRates(FieldServer& s, LocationData& vel) {
    auto* gas = dynamic_cast<GasMesh*>(s.gasMesh());
    if (gas == nullptr) return;
    for (NodeIter it = gas->SurfaceNodes(); it++;) {
        std::vector<Node*> at;
        std::vector<const Region*> regions;
        for (Node* n : it->point()->nodes()) {
            // Interface nodes neither count as a bordering material nor receive the common
            // velocity.
            if (n->mesh() == nullptr || n->mesh()->kind() == Mesh::kInterface) continue;
            at.push_back(n);
            if (n->mesh() == gas) continue;
            const Region* r = &FieldServer::RegionOf(*n->mesh());
            // A material can have several nodes at one point, so regions are collected without
            // duplicates; otherwise the count tested below would be too high.
            bool seen = false;
            for (const Region* q : regions) seen = seen || q == r;
            if (!seen) regions.push_back(r);
        }
        // A surface point takes the mean rate of the one material it
        // borders, and stands still where three or more meet. One that
        // borders none, or exactly two (a mask edge on a material
        // boundary), has no rate the etch can give it.
        if (regions.empty() || regions.size() == 2) {
            // Points visited earlier already hold their common velocity when this throws, so vel
            // is then a mix of cleaned and raw values.
            const Location& p = *it->point();
            throw TervanError("etch: the surface point at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                  ", " + std::to_string(p.z) + ") " +
                                  (regions.empty() ? "borders no material"
                                                   : "lies where the surface meets the boundary of " +
                                                         regions[0]->pdbName() + " and " + regions[1]->pdbName()) +
                                  ": its etch rate is undefined",
                              {"TERVAN", "ETCH"});
        }
        Location avg(0, 0, 0);
        if (regions.size() == 1) {
            for (Node* n : at) avg += vel[*n];
            avg /= static_cast<double>(at.size());
        }
        // The gas node is included, so the nodes collected at one point move together and the
        // meshes stay joined there.
        for (Node* n : at) vel[*n] = avg;
    }
}

namespace machines {

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw TervanError("machine: " + message, {"TERVAN", "MACHINE"}); }

std::string Number(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

MachineList& List(MachineType type) { return type == kDepositMachine ? dep() : etchers(); }

// The last photolithography rate of the machine for the material, or null.
PhotolithRate* PhotolithOf(Machine* m, const Material& mat) {
    PhotolithRate* found = nullptr;
    if (m == nullptr) return nullptr;
    // There is no early exit, so a later match replaces an earlier one. The cast relies on
    // PhotolithRate being the one class whose Type() is kPhotolithRate.
    for (auto& r : m->rates())
        if (r->Type() == kPhotolithRate && r->region() == mat) found = static_cast<PhotolithRate*>(r.get());
    return found;
}

// The rate the definition makes, or null when it adds none (no model, or a
// rectangle added to the photolith rate p).
std::unique_ptr<Rate> MakeRate(MachineType type, const RateDefinition& def, const Location& direction, PhotolithRate* p) {
    const std::string& model = def.model;
    const Material& mat = *def.material;
    if (model == "isotropic") return std::make_unique<IsotropicRate>(mat, def.value, type);
    if (model == "anisotropic") {
        auto a = std::make_unique<AnisotropicRate>(mat, def.value, type);
        a->setDirection(direction);
        return a;
    }
    if (model == "sputter") {
        auto s = std::make_unique<SputterRate>(mat, def.value, def.coef.data(), static_cast<int>(def.coef.size()),
                                               type);
        s->setDirection(direction);
        return s;
    }
    if (model == "photolith") {
        std::unique_ptr<PhotolithRate> fresh;
        // The definition's value is used for a new rate alone; an existing one keeps its own. The
        // sharpness, however, is overwritten and then applies to all rectangles the rate already
        // has.
        if (p == nullptr) {
            fresh = std::make_unique<PhotolithRate>(mat, def.value, type);
            p = fresh.get();
        }
        p->setSharpness(def.sharpness);
        p->setMask(def.left, def.right, def.front, def.back);
        return fresh;
    }
    if (model == "lmfp") return std::make_unique<LongMfpRate>(mat, def.value, type);
    if (model == "cmp") return std::make_unique<CMP_Rate>(mat, def.depth, type);
    // An unknown model name ends here as well, so Define makes or keeps the machine without adding
    // a rate and reports nothing.
    return nullptr;
}

}  // namespace

// The list is built on first use. It owns its machines through pointers, so a Machine* stays valid
// while the list grows, until Clear without a name destroys it.
MachineList& etchers() {
    static MachineList list;
    return list;
}

MachineList& dep() {
    static MachineList list;
    return list;
}

Machine* FindMachine(const char* name, int type) {
    // The type is checked as a plain int before the cast, because List would take any value other
    // than deposit for etch.
    if (name == nullptr || (type != kEtchMachine && type != kDepositMachine)) return nullptr;
    for (auto& m : List(static_cast<MachineType>(type)))
        if (m->name() == name) return m.get();
    return nullptr;
}

void Clear(MachineType type, const char* name) {
    if (name == nullptr) {
        List(type).clear();
        return;
    }
    Machine* m = FindMachine(name, type);
    if (m == nullptr)
        Refuse(std::string("no ") + (type == kDepositMachine ? "deposit" : "etch") + " machine is named " + name);
    // The machine itself stays in the list with no rates, so it can still be found and its MaxRate
    // is 0.
    m->rates().clear();
}

std::string Listing(MachineType type, const char* name) {
    std::string text;
    // A name that matches nothing is not refused; it gives the list of names, just as a null name
    // does.
    if (Machine* m = FindMachine(name, type)) {
        text = m->name();
        for (const auto& r : m->rates()) text += "\n\t{ " + r->Info() + " }";
    } else {
        for (const auto& k : List(type)) text += k->name() + " ";
    }
    return text;
}

// All refusals come before the lists are touched, which is what keeps a refused definition from
// leaving a new, empty machine behind. New checks belong above the creation step.
void Define(MachineType type, const std::string& name, const RateDefinition& def) {
    Machine* m = FindMachine(name.c_str(), type);
    Location direction(1, 0, 0);
    const std::vector<double>& d = def.dir;
    // Given components replace the default (1,0,0) from the front: {0,1} becomes (0,1,0), {1,1}
    // becomes (1,1,0), and {0} becomes the zero vector, which a directed model refuses below.
    if (d.size() > 0) direction.x = d[0];
    if (d.size() > 1) direction.y = d[1];
    if (d.size() > 2) direction.z = d[2];
    const bool directed = def.model == "anisotropic" || def.model == "sputter";
    // Applies to every entry and every model, including those that ignore the direction.
    for (double v : d)
        if (!std::isfinite(v)) Refuse("the direction must be finite (dir=" + Number(v) + ")");
    if (directed && !(direction.Length() > 0)) Refuse("the direction must not be the zero vector");
    if (def.model == "sputter" && def.coef.empty()) Refuse("a sputter rate needs its coefficients (coef)");
    if (def.coef.size() > 6) Refuse("a sputter rate takes at most six coefficients");
    PhotolithRate* photo = def.model == "photolith" ? PhotolithOf(m, *def.material) : nullptr;
    if (photo != nullptr && photo->rectangles() >= PhotolithRate::kMaxRects)
        Refuse("a photolithography rate holds at most 10 mask rectangles");

    if (m == nullptr) {
        List(type).push_back(std::make_unique<Machine>(name, type));
        m = List(type).back().get();
    }
    // Null means there is nothing to append: either no rate was asked for or photo has already
    // gained its rectangle in place.
    if (std::unique_ptr<Rate> made = MakeRate(type, def, direction, photo)) m->rates().push_back(std::move(made));
}

}  // namespace machines
