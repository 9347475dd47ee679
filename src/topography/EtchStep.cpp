#include "topography/EtchStep.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "doping/SurfaceMask.h"
#include "fields/AniMesh.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/CMPVelocity.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "levelset/Machine.h"
#include "levelset/PlasmaEtch.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/StructureFile.h"
#include "topography/Deposition.h"
#include "topography/Etch.h"
#include "topography/InternalEtch.h"
#include "topography/OneDim.h"
#include "topography/TopoStep.h"

namespace {

// CurrentMask for the life of the object; null again on every exit.
struct MaskScope {
    explicit MaskScope(SurfaceMask* m) { CurrentMask() = m; }
    ~MaskScope() { CurrentMask() = nullptr; }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;
};

// The internal etch edits the meshes in place: a copy in the structure
// file's form puts the structure back when it fails part way.
void InternalEtchOrRestore(FieldServer& f, AniMesh& grid, RealData& values) {
    std::ostringstream snapshot;
    snapshot.exceptions(std::ios::badbit);
    WriteStructure(f, snapshot);
    try {
        InternalEtch(grid, values);
    } catch (...) {
        std::istringstream in(snapshot.str());
        std::unique_ptr<FieldServer> fresh = ReadStructure(in, f.name(), f);
        fresh->Compute(1);
        InstallStructure(f, std::move(fresh));
        throw;
    }
}

// The step's speed model on the level set; the anisotropic and plasma
// models also make the mask the current one.
std::unique_ptr<VelocityLevel> MakeSpeed(LevelSet& level, const EtchStep& step, double scale) {
    const Material* m = step.material;
    switch (step.model) {
    case EtchModel::kMachine: {
        auto v = std::make_unique<VelocityLevel>(level, 0);
        v->SetMachine(step.machine);
        v->mask = step.mask;
        return v;
    }
    case EtchModel::kCmp: {
        auto v = std::make_unique<CMPVelocity>(level, 0);
        v->material = m;
        v->rate = -std::fabs(step.rate * scale);
        v->padSpeed = step.padSpeed;
        v->FindCMPDistance(step.pressure);
        return v;
    }
    case EtchModel::kIsotropic: {
        auto v = std::make_unique<IsoVelocity>(level, 0);
        v->material = m;
        v->rate = -(step.rate * scale);
        v->otherFactor = 0.01;
        v->selective = 1;
        v->anisotropy = step.anisotropy ? AnnounceAnisotropy(*step.anisotropy) : 0.0;
        return v;
    }
    case EtchModel::kAnisotropic: {
        CurrentMask() = step.mask;
        auto v = std::make_unique<AnisoVelocity>(level, 0);
        v->mask = step.mask;
        v->material = m;
        v->rate = -std::fabs(step.rate * scale);
        v->otherFactor = 0;
        return v;
    }
    case EtchModel::kPlasma: {
        CurrentMask() = step.mask;
        auto v = std::make_unique<PlasmaEtchVelocity>(step.voltage, step.ionRatio, level, 0);
        v->SetParams(step.rate * scale, m, step.mask);
        return v;
    }
    }
    VESK_panic("etch: unknown etch model");
}

// True when a region of the material touches the gas.
bool Exposed(FieldServer& f, const Material& m) {
    for (Mesh* b : f.bulkMeshes())
        if (b != nullptr && &FieldServer::RegionOf(*b) == &m && b->isExposed()) return true;
    return false;
}

// How far the etch moved the old surface at most: the largest level value
// at its nodes (positive where they now lie in the gas).
double SurfaceMoved(const ElementSeq& surface, AniMesh& grid, RealData& values) {
    double moved = 0.0;
    for (Element* e : surface) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes)
            if (grid.InBounds(n->position())) moved = std::max(moved, Grad(grid, values, n->position()));
    }
    return moved;
}

// True when every rate of the machine with a value is of that material.
bool EtchesOnly(const Machine& machine, const Material& m) {
    for (const auto& r : machine.rates())
        if (r->value() > 0.0 && &r->region() != &m) return false;
    return true;
}

// True when the machine moves the surface straight down at one rate in the
// named material alone: anisotropic rates of it along the depth. Such a
// machine etches as the plain anisotropic etch does, column by column:
// the level set's front, moved at the rate times the normal's downward
// part, lagged where the normal turns and took a fifth off a spacer's
// area. Several such rates (a machine whose rate was given again) move
// the surface at the largest of them, as the front's speed takes it.
bool StraightDown(const Machine& machine, const Material& m) {
    int rates = 0;
    for (const auto& r : machine.rates()) {
        if (!(r->value() > 0.0)) continue;
        if (r->Type() != kAnisotropicRate || &r->region() != &m) return false;
        const Location& d = static_cast<const AnisotropicRate&>(*r).direction();
        if (!(d.x > 1 - 1e-12 && std::fabs(d.y) < 1e-9 && std::fabs(d.z) < 1e-9)) return false;
        ++rates;
    }
    return rates > 0;
}

// True when the machine moves the named material's surface the same
// distance everywhere and keeps every other material: isotropic rates of
// that material alone. Its front moves as the plain isotropic etch's
// does, the other materials standing still. Several such rates (a machine
// whose rate was given again) move the surface at the largest of them,
// as the front's speed takes it, which is still one distance everywhere.
bool IsotropicAlone(const Machine& machine, const Material& m) {
    int rates = 0;
    for (const auto& r : machine.rates()) {
        if (!(r->value() > 0.0)) continue;
        if (r->Type() != kIsotropicRate || &r->region() != &m) return false;
        ++rates;
    }
    return rates > 0;
}

// The named material and then every other one the machine has a rate for.
std::vector<const Material*> EtchedMaterials(const Machine& machine, const Material& m) {
    std::vector<const Material*> out{&m};
    for (const auto& r : machine.rates()) {
        const auto* of = dynamic_cast<const Material*>(&r->region());
        if (of != nullptr && r->value() > 0.0 && std::find(out.begin(), out.end(), of) == out.end())
            out.push_back(of);
    }
    return out;
}

// The materials the step's speed is zero in (never the gas): those a
// machine of the etched material alone has no rate for, or, for the plain
// anisotropic etch, every one but the etched material. None for the other
// models, nor for a machine of several materials, whose exact remeshing
// cuts every region the surface enters.
std::function<bool(int)> StillMaterials(const EtchStep& step, FieldServer& f) {
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    if (step.model == EtchModel::kMachine && EtchesOnly(*step.machine, *step.material)) {
        const Machine* machine = step.machine;
        return [machine, gas](int m) { return m >= 0 && m != gas && machine->MaxRate(m) <= 0.0; };
    }
    if (step.model == EtchModel::kAnisotropic) {
        const int etched = step.material->number();
        return [etched, gas](int m) { return m >= 0 && m != gas && m != etched; };
    }
    return [](int) { return false; };
}

// Which grid points lie in a material the step cannot etch; empty when
// none does.
std::vector<char> StillPoints(LevelSet& level, FieldServer& f, const std::function<bool(int)>& still) {
    const long n = level.nodeCount();
    std::vector<char> isStill(static_cast<size_t>(n), 0);
    bool any = false;
    for (long i = 0; i < n; ++i) {
        isStill[static_cast<size_t>(i)] = still(f.MatIDNum(level.NodeAt(i)->position())) ? 1 : 0;
        any = any || isStill[static_cast<size_t>(i)];
    }
    if (!any) isStill.clear();
    return isStill;
}

// Sets each still grid point (in a material that `still` names) that has
// moving neighbours along the grid's axes to the value `rule` gives from
// its own value and each such neighbour in turn: rule(v, i, j, phi_j) with
// the neighbour's value before any point was changed.
void AdjustStillPoints(LevelSet& level, FieldServer& f, const std::function<bool(int)>& still,
                       const std::function<double(double, long, long, double)>& rule, int axes = 3) {
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    const long n = level.nodeCount();
    const long nx = g.nx(), ny = g.ny(), nz = g.nz();
    const std::vector<char> isStill = StillPoints(level, f, still);
    if (isStill.empty()) return;
    std::vector<double> old(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) old[static_cast<size_t>(i)] = phi[i];
    const long strides[3] = {1, nx, nx * ny};
    const long counts[3] = {nx, ny, nz};
    for (long i = 0; i < n; ++i) {
        if (!isStill[static_cast<size_t>(i)]) continue;
        const long at[3] = {i % nx, (i / nx) % ny, i / (nx * ny)};
        double v = phi[i];
        for (int a = 0; a < axes; ++a)
            for (int side : {-1, 1}) {
                const long k = at[a] + side;
                if (k < 0 || k >= counts[a]) continue;
                const long j = i + side * strides[a];
                if (!isStill[static_cast<size_t>(j)]) v = rule(v, i, j, old[static_cast<size_t>(j)]);
            }
        phi[i] = v;
    }
}

// A grid point in a material the step cannot etch keeps its starting
// value, however far the front beside it has gone: the zero level in the
// cell between the two is drawn towards the still point, and a layer etched
// to its bottom or past it keeps a film up to a cell thick. Each still point
// next to a moving one takes the value the moving point's front gives at
// unit slope when that is larger, so that the surface in the cell lies
// where the front would be; the remeshing keeps the still material's own
// outline whatever the level set says inside it. After the columns of the
// plain anisotropic etch only the neighbours along the depth count: an open
// column's values are depths below its floor, not distances sideways, and
// taken across to a covered still point (the nitride beside the window)
// they lifted it into the gas by most of a cell, so that the corner the
// layer under it meets the window at looked etched.
void ExtendIntoStill(LevelSet& level, FieldServer& f, const std::function<bool(int)>& still, bool depthOnly) {
    AdjustStillPoints(
        level, f, still,
        [&level](double v, long i, long j, double pj) {
            return std::max(v, pj - level.NodeAt(j)->position().Distance(level.NodeAt(i)->position()));
        },
        depthOnly ? 1 : 3);
}

// The segments of the exposed surface that bound the etched material:
// the gas on one side, that material on the other.
std::vector<std::pair<Location, Location>> EtchedSurfaceSides(FieldServer& f, const ElementSeq& surface, int etched,
                                                              double probe) {
    std::vector<std::pair<Location, Location>> out;
    for (Element* e : surface) {
        NodeSeq nodes;
        e->nodes(nodes);
        if (nodes.count() != 2) continue;
        const Location a = nodes[0]->position(), b = nodes[1]->position();
        const double len = a.Distance(b);
        if (!(len > 0)) continue;
        const Location mid = (a + b) * 0.5;
        const Location normal((b.y - a.y) / len * probe, -(b.x - a.x) / len * probe, 0.0);
        if (f.MatIDNum(mid + normal) == etched || f.MatIDNum(mid - normal) == etched) out.emplace_back(a, b);
    }
    return out;
}

// The plain isotropic etch moves the etched material's surface by the
// same distance d everywhere: a point of that material lies in the gas
// after the step when a straight path of length d or less through that
// material or the gas joins it to the surface the step started from. The
// level set's front takes its speed from its nearest crossing, and beside
// another material that is the other material's (a hundredth of the
// rate): in a layer a cell or two thick under another one (a pad under
// the nitride, pulled back from a window's edge) the front lagged by most
// of a cell, and the wall the remeshing drew from it leaned out into the
// window. Each grid point of the etched material takes the value d less
// its distance to that surface along such a path, where that is larger.
// A grid point of another material beside one of them (along an axis)
// takes the same value, the path starting through its own material, where
// that is larger, at most zero: the surface in the cell between the two
// then lies where the front would be, up to the other material's border
// and never past it, which the remeshing keeps. (The still points' rule,
// the etched neighbour's value less the distance, holds for a front
// square to the axis; across a slanted one, a pad's wall meeting the
// silicon under it, it drew the foot out by half a cell.)
void MoveIsotropicFrontByDistance(LevelSet& level, FieldServer& f, const Material& material,
                                  const ElementSeq& surface, double d) {
    AniMesh& g = level.grid();
    if (g.nz() > 1) return;
    const double h = g.MinGridSpace();
    const int etched = material.number();
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    const std::vector<std::pair<Location, Location>> sides = EtchedSurfaceSides(f, surface, etched, 1e-3 * h);
    if (sides.empty()) return;
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    const long n = level.nodeCount();
    const long nx = g.nx(), ny = g.ny();
    std::vector<int> mat(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) mat[static_cast<size_t>(i)] = f.MatIDNum(level.NodeAt(i)->position());
    // Whether the straight path from p to q crosses only the etched
    // material, the gas and `own` (p's material), tested every quarter of a
    // cell.
    auto clear = [&](const Location& p, const Location& q, int own) {
        const double len = p.Distance(q);
        const int parts = std::max(1, static_cast<int>(std::ceil(len / (0.25 * h))));
        for (int k = 1; k < parts; ++k) {
            const int m = f.MatIDNum(p + (q - p) * (static_cast<double>(k) / parts));
            if (m >= 0 && m != etched && m != gas && m != own) return false;
        }
        return true;
    };
    // d less the distance from p to the surface along a clear path, where
    // that is more than `now`; `now` otherwise.
    auto reached = [&](const Location& p, int own, double now) {
        std::vector<std::pair<double, Location>> feet;
        for (const auto& [a, b] : sides) {
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double l2 = dx * dx + dy * dy;
            const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
            const Location q(a.x + t * dx, a.y + t * dy, p.z);
            const double dist = p.Distance(q);
            if (d - dist > now && d - dist > -2 * h) feet.emplace_back(dist, q);
        }
        std::sort(feet.begin(), feet.end(),
                  [](const std::pair<double, Location>& u, const std::pair<double, Location>& v) {
                      return u.first < v.first;
                  });
        for (const auto& [dist, q] : feet)
            if (clear(p, q, own)) return d - dist;
        return now;
    };
    // Only the points near the front matter to the new surface: the level
    // set lags by about a cell at most, so a point three cells under its
    // front stays more than two cells under the surface.
    std::vector<char> raised(static_cast<size_t>(n), 0);
    for (long i = 0; i < n; ++i) {
        if (mat[static_cast<size_t>(i)] != etched || phi[i] < -3 * h) continue;
        const double v = reached(level.NodeAt(i)->position(), etched, phi[i]);
        if (v > phi[i]) {
            phi[i] = v;
            raised[static_cast<size_t>(i)] = 1;
        }
    }
    for (long i = 0; i < n; ++i) {
        const int m = mat[static_cast<size_t>(i)];
        if (m < 0 || m == etched || m == gas) continue;
        const long ix = i % nx, iy = i / nx;
        bool beside = false;
        for (long j : {ix > 0 ? i - 1 : -1, ix + 1 < nx ? i + 1 : -1, iy > 0 ? i - nx : -1, iy + 1 < ny ? i + nx : -1})
            beside = beside || (j >= 0 && raised[static_cast<size_t>(j)]);
        if (beside) phi[i] = std::max(phi[i], std::min(reached(level.NodeAt(i)->position(), m, phi[i]), 0.0));
    }
}

// The materials a machine has no rate for (never the gas); none for the
// other models.
std::function<bool(int)> Unetched(const EtchStep& step, FieldServer& f) {
    if (step.model != EtchModel::kMachine) return [](int) { return false; };
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    const Machine* machine = step.machine;
    return [machine, gas](int m) { return m >= 0 && m != gas && machine->MaxRate(m) <= 0.0; };
}

// A machine's front crosses a grid edge at the rate of the material where
// it lies, so the time step that carries it onto a material the machine has
// no rate for carries it on into that material by up to half a cell before
// its speed there, none, stops it. The exact remeshing cuts every region
// the surface enters: a still grid point whose edge to a moving point in
// the gas has its crossing past the still material's border is lowered so
// that the crossing lies on the border.
void StopAtStill(LevelSet& level, FieldServer& f, const std::function<bool(int)>& still) {
    AdjustStillPoints(level, f, still, [&](double v, long i, long j, double pj) {
        if (!(pj > 0)) return v;
        // The border's place on the edge, as a share of it from j.
        const Location p = level.NodeAt(i)->position();
        const Location q = level.NodeAt(j)->position();
        double lo = 0, hi = 1;
        for (int b = 0; b < 40; ++b) {
            const double mid = 0.5 * (lo + hi);
            (still(f.MatIDNum(q + (p - q) * mid)) ? hi : lo) = mid;
        }
        return hi < 1e-6 ? v : std::min(v, -pj * (1 - hi) / hi);
    });
}

// The level values at the grid points a purely anisotropic masked etch
// in 2D must leave as they are: every point the mask covers. Empty for
// other steps.
std::vector<double> CoveredStart(LevelSet& level, const EtchStep& step) {
    std::vector<double> start;
    if (step.mask == nullptr || level.grid().nz() > 1) return start;
    const bool aniso = step.model == EtchModel::kAnisotropic ||
                       (step.model == EtchModel::kMachine && step.machine->MaxRate(kIsotropicRate) <= 0.0);
    if (!aniso) return start;
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    start.assign(static_cast<size_t>(level.nodeCount()), std::numeric_limits<double>::quiet_NaN());
    for (long i = 0; i < level.nodeCount(); ++i)
        if (step.mask->Masked(level.NodeAt(i)->position())) start[static_cast<size_t>(i)] = phi[i];
    return start;
}

// Puts the covered points back. The front moves straight down only where
// the mask leaves the surface open, but its differences across the mask's
// edge carry the motion of the open columns into the covered ones beside
// them, so that the wall leans under the mask; put back, the wall lies
// within a grid cell of the mask's edge.
void RestoreCovered(LevelSet& level, const std::vector<double>& start) {
    if (start.empty()) return;
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    for (long i = 0; i < level.nodeCount(); ++i) {
        const double v = start[static_cast<size_t>(i)];
        if (!std::isnan(v)) phi[i] = std::min(phi[i], v);
    }
}

// Where the structure's surface crosses the segment from a point in a
// material to a point in the gas, as a share of it from the first: found
// by halving on the structure's own regions. `fallback` when the first
// point is not in a material or the second not in the gas (the level set
// and the regions disagree within a hair of the surface).
double OldWall(FieldServer& f, const Location& from, const Location& to, double fallback) {
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    auto open = [&](const Location& p) {
        const int m = f.MatIDNum(p);
        return m < 0 || m == gas;
    };
    if (open(from) || !open(to)) return fallback;
    double lo = 0, hi = 1;
    for (int b = 0; b < 40; ++b) {
        const double mid = 0.5 * (lo + hi);
        (open(from + (to - from) * mid) ? hi : lo) = mid;
    }
    return std::clamp(0.5 * (lo + hi), 0.01, 0.99);
}

// Whether the structure has a wall straight down between the points a (in
// a material) and b (in the gas) of one grid row, from their row up to
// the height x: the wall crosses the segment at the same place at both
// heights, within a thousandth of the cell.
bool PlumbWall(FieldServer& f, const Location& a, const Location& b, double x, double cell) {
    const double here = OldWall(f, a, b, -1);
    const double there = OldWall(f, Location(x, a.y, a.z), Location(x, b.y, b.z), -1);
    return here > 0 && there > 0 && std::fabs(here - there) * a.Distance(b) <= 1e-3 * cell;
}

// Where an open column went down beside a covered one, the new wall stands
// on the mask's edge. The open column holds its depth below the floor, the
// covered one its distance to the old surface, so the zero level between
// the two lay anywhere in the cell: under the mask by most of a cell, the
// wall took the corner of the layer above (the nitride over an over-etched
// pad oxide) into the gas and left a sliver under it. On each grid edge
// from a covered point in the material to an open point the etch cleared,
// the covered point takes the value that puts the crossing on the mask's
// edge; the ratio is the same on every row, so the wall is straight between
// them too. Where the open point was gas already (a wall an earlier etch
// made, the window this etch deepens), the crossing goes on the structure's
// own wall between the two: the starting values are distances to the old
// surface, and near the old floor the floor is the nearer, so their
// crossing lay up to a third of a cell inside the old window, and the new
// wall stood beside the old one as a step the remeshing could not pair with
// it. A column covered between two open ones keeps the lower of its two
// values.
void PlaceWallsAtMaskEdges(LevelSet& level, FieldServer& f, const SurfaceMask& mask,
                           const std::vector<double>& start) {
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    const long nx = g.nx(), ny = g.ny();
    const double on = 1e-3 * g.MinGridSpace();
    std::vector<double> target(static_cast<size_t>(level.nodeCount()), std::numeric_limits<double>::infinity());
    std::vector<double> openTarget(target);
    for (long iy = 0; iy + 1 < ny; ++iy) {
        const Location p = level.NodeAt(nx * iy)->position();
        const Location q = level.NodeAt(nx * (iy + 1))->position();
        const bool pc = mask.Masked(p), qc = mask.Masked(q);
        if (pc == qc) continue;
        const long covered = pc ? iy : iy + 1, open = pc ? iy + 1 : iy;
        const Location from = pc ? p : q, to = pc ? q : p;
        // The edge's place from the covered point, as a share of the cell.
        double lo = 0, hi = 1;
        for (int b = 0; b < 40; ++b) {
            const double mid = 0.5 * (lo + hi);
            (mask.Masked(from + (to - from) * mid) ? lo : hi) = mid;
        }
        const double share = std::min(hi, 0.99);
        for (long ix = 0; ix < nx; ++ix) {
            const long i = nx * covered + ix, j = nx * open + ix;
            const double si = start[static_cast<size_t>(i)], sj = start[static_cast<size_t>(j)];
            const bool below = ix + 1 < nx && phi[i + 1] > on;
            // A wall this etch cuts (the open point was material) down to
            // a floor within two rows of its top: too short for the contour
            // to square its top corner from three points on it. A taller
            // one whose top lies more than half a cell over the covered
            // point's row (the first row under the surface nearly a cell
            // down): left alone, that row's crossing stood off the mask's
            // edge, the wall's straight run began a row lower, and its
            // corner with the top lay more than one and a half cells from
            // the run's end, too far for the contour to square it; the top
            // corner stayed cut across a cell (up to 2.5 % of a block's
            // area). Nearer, the run's corner is squared by the contour.
            const bool shortWall = sj < 0 && ix + 1 < nx && (phi[j + 1] <= 0 || ix + 2 >= nx || phi[j + 2] <= 0);
            const bool deepRow = sj < 0 && si < -0.5 * g.MinGridSpace();
            const bool corner =
                (shortWall || deepRow) && ix > 0 && phi[i - 1] > on && !below && si <= on && phi[j] > on;
            if (!corner && !(si < 0 && phi[j] > 0)) continue;
            auto wallAt = [&](double fallback) {
                return sj < 0 ? share
                              : std::min(share, OldWall(f, level.NodeAt(i)->position(), level.NodeAt(j)->position(),
                                                        std::min(fallback, 0.99)));
            };
            if (corner) {
                // The top corner of the wall: the point just under the
                // surface in its own column keeps that surface where it
                // is (lowered, it would lift it over the cell), so the
                // open point beside it comes down instead, when nothing
                // else crosses at it (gas above, below and beyond it).
                // Left alone, the crossing between the two lay a few
                // hundredths of a cell from the covered point and the
                // wall leaned across the row below the surface, taking a
                // triangle of the layer under the mask.
                const long beyond = open + (open - covered);
                const bool clear = phi[j - 1] > on && (ix + 1 >= nx || phi[j + 1] > on) &&
                                   (beyond < 0 || beyond >= ny || phi[nx * beyond + ix] > on);
                if (!clear) continue;
                const double in = std::min(si, -on);
                const double at = wallAt(si < 0 ? si / (si - sj) : share);
                double& t = target[static_cast<size_t>(i)];
                t = std::min(t, in);
                double& u = openTarget[static_cast<size_t>(j)];
                u = std::min(u, -in * (1 - at) / at);
                continue;
            }
            // A point next to the surface below it keeps its value too. A
            // neighbour on the surface itself (zero) keeps the crossing
            // whatever the point's value.
            if ((ix > 0 && phi[i - 1] > on) || below) continue;
            const double at = wallAt(si / (si - sj));
            double& t = target[static_cast<size_t>(i)];
            t = std::min(t, -phi[j] * at / (1 - at));
        }
    }
    for (long i = 0; i < level.nodeCount(); ++i) {
        if (std::isfinite(target[static_cast<size_t>(i)])) phi[i] = target[static_cast<size_t>(i)];
        if (std::isfinite(openTarget[static_cast<size_t>(i)])) phi[i] = std::min(phi[i], openTarget[static_cast<size_t>(i)]);
    }
}

// The mask's edges across the level set's columns in 2D: the y of each
// place between two neighbouring columns where the mask starts or ends.
std::vector<double> MaskEdges(LevelSet& level, const SurfaceMask& mask) {
    AniMesh& g = level.grid();
    const long nx = g.nx(), ny = g.ny();
    std::vector<double> edges;
    for (long iy = 0; iy + 1 < ny; ++iy) {
        const Location p = level.NodeAt(nx * iy)->position();
        const Location q = level.NodeAt(nx * (iy + 1))->position();
        if (mask.Masked(p) == mask.Masked(q)) continue;
        double lo = 0, hi = 1;
        for (int b = 0; b < 50; ++b) {
            const double mid = 0.5 * (lo + hi);
            (mask.Masked(p + (q - p) * mid) == mask.Masked(p) ? lo : hi) = mid;
        }
        edges.push_back(p.y + (q.y - p.y) * 0.5 * (lo + hi));
    }
    return edges;
}

// What a straight-down line in the column at y meets first, and where
// (x, down from the structure's top): the first region other than the gas,
// and the first point of the region `m`; each nullptr / NaN when it meets
// none. Walked in steps of `step`.
struct ColumnTop {
    const Region* first = nullptr;
    double firstAt = std::nan("");
    double materialAt = std::nan("");
};

ColumnTop TopOfColumn(FieldServer& f, const Material& m, double y, double step) {
    Location lo, hi;
    f.BoundingBox(lo, hi);
    ColumnTop top;
    for (double x = lo.x; x <= hi.x; x += step) {
        Element* e = f.GetOctTree().GetElementAt(Location(x, y, 0.0));
        if (e == nullptr || e->mesh() == nullptr || e->mesh() == f.gasMesh()) continue;
        const Region* r = &FieldServer::RegionOf(*e->mesh());
        if (top.first == nullptr) {
            top.first = r;
            top.firstAt = x;
        }
        if (r == &m) {
            top.materialAt = x;
            break;
        }
    }
    return top;
}

// Where a mask's window overhangs a cover of another material over the
// etched one (a hard mask whose window is narrower than the mask's), the
// etch reaches the material only where the cover ends: the wall stands
// there, not on the mask's edge. Whether the cover overhangs the window
// is told near its top, where its own wall stands square on the edge it
// was cut on: a wall that leans into the window below (a hard mask a
// level-set cell or two thick) and its foot are no overhang (the
// remeshing takes the etch past them). Each edge whose masked side has a
// cover whose wall stands inside the window farther than a quarter of h
// from the edge moves to where the material lies bare, past the cover's
// foot.
std::vector<double> EdgesWhereCoversEnd(FieldServer& f, const Material& m, const SurfaceMask& mask,
                                        std::vector<double> edges, double h) {
    const double step = 0.02 * h;
    for (double& e : edges) {
        const double side = mask.Masked(Location(0.0, e - 0.01 * h, 0.0)) ? 1.0 : -1.0;
        const ColumnTop masked = TopOfColumn(f, m, e - side * 0.01 * h, step);
        if (masked.first == nullptr || masked.first == &m || !std::isfinite(masked.materialAt)) continue;
        const double mid = masked.firstAt + 0.1 * (masked.materialAt - masked.firstAt);
        auto covered = [&](double y) {
            Element* c = f.GetOctTree().GetElementAt(Location(mid, y, 0.0));
            return c != nullptr && c->mesh() != nullptr && c->mesh() != f.gasMesh() &&
                   &FieldServer::RegionOf(*c->mesh()) != &m;
        };
        // Into the window in tenths of h to the first point past the
        // cover, then halved down.
        double in = e, out = e;
        bool found = false;
        for (int k = 1; k <= 1000; ++k) {
            const double y = e + side * 0.1 * h * k;
            if (mask.Masked(Location(0.0, y, 0.0))) break;
            if (!covered(y)) {
                out = y;
                found = true;
                break;
            }
            in = y;
        }
        if (!found || in == e) continue;
        for (int k = 0; k < 60 && std::fabs(out - in) > 1e-9 * h; ++k) {
            const double half = 0.5 * (in + out);
            (covered(half) ? in : out) = half;
        }
        if (!(std::fabs(out - e) > 0.25 * h)) continue;
        // The wall stands where the material lies bare: past the cover's
        // foot, which can lean into the window under its wall.
        auto bare = [&](double y) { return TopOfColumn(f, m, y, step).first == &m; };
        double shaded = out, clear = out;
        found = false;
        for (int k = 0; k <= 1000; ++k) {
            const double y = out + side * 0.1 * h * k;
            if (mask.Masked(Location(0.0, y, 0.0))) break;
            if (bare(y)) {
                clear = y;
                found = true;
                break;
            }
            shaded = y;
        }
        if (!found) continue;
        for (int k = 0; k < 60 && std::fabs(clear - shaded) > 1e-9 * h; ++k) {
            const double half = 0.5 * (shaded + clear);
            (bare(half) ? clear : shaded) = half;
        }
        e = clear;
    }
    return edges;
}

// Whether the straight-down etch clears the point: it lies in the etched
// material, the mask leaves its column open, and straight up from it the
// line of sight reaches the gas within the depth through the etched
// material alone; `h` is the step the line is walked in.
bool InSight(FieldServer& f, const EtchStep& step, Location p, double depth, double h) {
    if (step.mask != nullptr && step.mask->Masked(p)) return false;
    const int etched = step.material->number();
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    auto at = [&](double x) { return f.MatIDNum(Location(x, p.y, p.z)); };
    if (at(p.x) != etched) return false;
    const double stop = p.x - depth;
    for (double x = p.x; x > stop;) {
        x = std::max(x - h, stop);
        const int m = at(x);
        if (m == etched) continue;
        return m < 0 || m == gas;
    }
    return false;
}

// Where the etch cleared one column of a row and not the next, the wall
// between them stands where the line of sight ends: at the edge of a
// layer the etch does not take (the nitride over the pad oxide, without a
// mask), or where the depth ends beside a taller column (the outer wall of
// a spacer). The columns hold depths below their own floors, so the zero
// level between them lay anywhere in the cell: a spacer's wall leaned out
// by a cell at its foot, and the oxide under a nitride's edge was taken
// back under it. On each grid edge of a row from a point the etch left to
// a point it cleared (one that was material before), the place where the
// sight ends is found along the edge, and the left point takes the value
// that puts the crossing there. On a row that is the floor (the cleared
// point's value is zero: it lies on the material under the etched one)
// both points take small values that put the crossing there; that moves
// only the crossing under the cleared point, a hair into the material the
// etch stops on, whose outline the remeshing keeps. A point next to the
// surface in its own column (the top corner of a wall) keeps its value,
// as do the edges at a mask's edge, which PlaceWallsAtMaskEdges has set.
void PlaceWallsAtShadows(LevelSet& level, FieldServer& f, const EtchStep& step, const std::vector<double>& start,
                         double depth) {
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    const long nx = g.nx(), ny = g.ny();
    const double h = 0.25 * g.MinGridSpace();
    const double on = 1e-3 * g.MinGridSpace();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lower(static_cast<size_t>(level.nodeCount()), inf);
    std::vector<double> raise(static_cast<size_t>(level.nodeCount()), -inf);
    std::vector<double> floorLeft(static_cast<size_t>(level.nodeCount()), inf);
    std::vector<char> scaled(static_cast<size_t>(level.nodeCount()), 0);
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    for (long iy = 0; iy + 1 < ny; ++iy) {
        const Location p = level.NodeAt(nx * iy)->position();
        const Location q = level.NodeAt(nx * (iy + 1))->position();
        if (step.mask != nullptr && step.mask->Masked(p) != step.mask->Masked(q)) continue;
        for (long ix = 0; ix < nx; ++ix) {
            // The floor's value is zero but for the bisection that found it.
            auto onFloor = [&](long k) { return std::fabs(phi[k]) <= 1e-3 * h && ix > 0 && phi[k - 1] > 0; };
            auto left = [&](long k) { return phi[k] < 0 && !onFloor(k); };
            auto cleared = [&](long k) { return start[static_cast<size_t>(k)] < 0 && (phi[k] > 0 || onFloor(k)); };
            // A point in the gas before the step beside an old wall straight
            // down (the wall of a window this etch does not reach into)
            // counts as cleared too: the wall stands where the old one
            // stood, moved down with the columns. Left to the values, the
            // crossing beside a column that moved lay anywhere in the cell,
            // and the remeshing drew the wall as a slope a cell wide from
            // the new top to the old foot.
            auto open = [&](long k) { return start[static_cast<size_t>(k)] >= 0 && phi[k] > 0; };
            auto plumb = [&](long a, long b) {
                const Location pa = level.NodeAt(a)->position();
                return PlumbWall(f, pa, level.NodeAt(b)->position(), pa.x - 0.5 * g.MinGridSpace(), g.MinGridSpace());
            };
            long i = nx * iy + ix, j = nx * (iy + 1) + ix;
            if (left(j) && (cleared(i) || open(i))) std::swap(i, j);
            if (!left(i)) continue;
            const bool old = !cleared(j) && open(j) && plumb(i, j);
            if (!cleared(j) && !old) continue;
            auto gone = [&](const Location& at) {
                if (!old) return InSight(f, step, at, depth, h);
                const int m = f.MatIDNum(at);
                return m < 0 || m == gas || InSight(f, step, at, depth, h);
            };
            const bool floor = !(phi[j] > 0);
            if (ix + 1 < nx && phi[i + 1] > on) continue;
            // The top corner of an old wall: the point over the left one is
            // in the gas. Lowered alone, the left point would lift the
            // surface in its own column; the two are scaled together
            // instead, which keeps that crossing, when nothing else crosses
            // at the upper one (gas above it and on both sides).
            bool corner = false;
            if (ix > 0 && phi[i - 1] > on && !old) continue;
            if (ix > 0 && phi[i - 1] > on) {
                const long up = i - 1;
                const long row = up / nx;
                const bool clear = (ix < 2 || phi[up - 1] > on) && (row == 0 || phi[up - nx] > on) &&
                                   (row + 1 >= ny || phi[up + nx] > on);
                if (!clear || floor || !(phi[i] < -on)) continue;
                corner = true;
            }
            // A cleared point within a quarter cell over what the etch left
            // of the etched material in its own column (the top of a
            // spacer), beside a material the etch does not take (a gate
            // whose top corner its own etch has cut), keeps the crossing
            // too: the wall there is no taller than that hair, and a
            // crossing moved across the row drew the spacer's top up the
            // gate's wall as a wedge a hair wide, leaving a sliver of the
            // layer on the cut that the remeshing could not mesh.
            const int etched = step.material->number();
            if (!floor && phi[j] < h && ix + 1 < nx && phi[j + 1] < -on &&
                f.MatIDNum(level.NodeAt(i)->position()) != etched &&
                f.MatIDNum(level.NodeAt(j + 1)->position()) == etched)
                continue;
            // A point on a grid row that lies on a border counts as the
            // material under it; on the floor, as the one over it.
            const Location shift(floor ? -1e-2 * h : 1e-3 * h, 0, 0);
            const Location from = level.NodeAt(i)->position() + shift, to = level.NodeAt(j)->position() + shift;
            if (gone(from) || !gone(to)) continue;
            // The end of the sight along the edge, as a share of it from i.
            // An old wall stays where it stood to within 1e-4 of the cell:
            // held a hundredth of a cell off a grid line it lies on or
            // beside, it moved into the block by that hundredth along its
            // whole height (0.2 % of the top's area for a block 0.375 um
            // wide).
            double lo = 0, hi = 1;
            for (int b = 0; b < 30; ++b) {
                const double mid = 0.5 * (lo + hi);
                (gone(from + (to - from) * mid) ? hi : lo) = mid;
            }
            const double at = std::clamp(0.5 * (lo + hi), old ? 1e-4 : 0.01, old ? 1 - 1e-4 : 0.99);
            if (floor) {
                // Both ends take small values: the crossing under the
                // cleared point then lies a hair inside the material below.
                double& t = raise[static_cast<size_t>(j)];
                t = std::max(t, 0.2 * h * (1 - at));
                floorLeft[static_cast<size_t>(i)] = -0.2 * h * at;
            } else {
                double& t = lower[static_cast<size_t>(i)];
                t = std::min(t, -phi[j] * at / (1 - at));
                if (corner) scaled[static_cast<size_t>(i)] = 1;
            }
        }
    }
    for (long i = 0; i < level.nodeCount(); ++i) {
        if (scaled[static_cast<size_t>(i)] && std::isfinite(lower[static_cast<size_t>(i)]))
            phi[i - 1] *= lower[static_cast<size_t>(i)] / phi[i];
    }
    for (long i = 0; i < level.nodeCount(); ++i) {
        if (std::isfinite(lower[static_cast<size_t>(i)])) phi[i] = lower[static_cast<size_t>(i)];
        if (std::isfinite(raise[static_cast<size_t>(i)])) phi[i] = raise[static_cast<size_t>(i)];
        if (std::isfinite(floorLeft[static_cast<size_t>(i)])) phi[i] = floorLeft[static_cast<size_t>(i)];
    }
}

// The structure's surface in the column through `column`: the first place
// from `from` down to `to` where the gas gives way to a material, walked in
// steps of `h` and then halved; `fallback` when there is none. The starting
// values are distances to the surface, and beside a wall (the nitride's
// over a pad oxide, the old wall of a window this etch deepens) the wall is
// nearer than the floor under them: their crossing lay up to a quarter of a
// cell over the floor, and the floor moved down from there rose to the wall
// as a foot.
double SurfaceInColumn(FieldServer& f, const Location& column, double from, double to, double h, double fallback) {
    const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
    auto open = [&](double x) {
        const int m = f.MatIDNum(Location(x, column.y, column.z));
        return m < 0 || m == gas;
    };
    if (!open(from)) return fallback;
    for (double x = from; x < to;) {
        const double next = std::min(x + h, to);
        if (!open(next)) {
            double lo = x, hi = next;
            for (int k = 0; k < 50 && hi - lo > 1e-9 * h; ++k) {
                const double mid = 0.5 * (lo + hi);
                (open(mid) ? lo : hi) = mid;
            }
            return hi;
        }
        x = next;
    }
    return fallback;
}

// Whether the straight-down etch in 2D finds anything of the etched
// material to take: the structure is read column by column, a quarter of
// `sp` apart across its width, and in some column the mask leaves open the
// first material under the gas is the etched one. A window an earlier etch
// opened to the layer under it bares none: its floor is that layer and its
// walls stand under the mask's edges. A column within a hair of a mask's
// edge is not read: it runs down the wall there. (The level set's own
// columns are not enough: one that lies on the mask's edge counts as open
// and reads the covered top over the wall.)
bool BaresEtched(FieldServer& f, const EtchStep& step, const ElementSeq& surface, double sp) {
    Location lo, hi, slo, shi;
    f.BoundingBox(lo, hi);
    SurfaceBox(surface, slo, shi);
    const int etched = step.material->number();
    const double h = 0.25 * sp;
    const double from = slo.x - sp, to = hi.x;
    const double hair = 1e-3 * h;
    const long count = std::max(1L, static_cast<long>(std::ceil((hi.y - lo.y) / h)));
    const double dy = (hi.y - lo.y) / static_cast<double>(count);
    for (long k = 0; k < count; ++k) {
        const Location column(from, lo.y + (k + 0.5) * dy, lo.z);
        if (step.mask != nullptr) {
            const bool covered = step.mask->Masked(column);
            // A column on the mask's edge reads the wall under it.
            if (covered || step.mask->Masked(Location(from, column.y - hair, lo.z)) != covered ||
                step.mask->Masked(Location(from, column.y + hair, lo.z)) != covered)
                continue;
        }
        const double top = SurfaceInColumn(f, column, from, to, h, std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(top)) {
            // A column open to the bottom has nothing to take; one that
            // starts in a material (over the surface's top) is not read,
            // and the etch runs.
            const int m = f.MatIDNum(Location(from, column.y, column.z));
            const int gas = f.gasMesh() != nullptr ? FieldServer::RegionOf(*f.gasMesh()).number() : -1;
            if (m >= 0 && m != gas) return true;
            continue;
        }
        if (f.MatIDNum(Location(top + hair, column.y, column.z)) == etched) return true;
    }
    return false;
}

// The plain anisotropic etch in 2D moves the surface straight down by its
// depth in every column the mask leaves open, down to the first material
// it does not etch; its speed, the rate times the normal's downward part,
// is that motion. Carried by the level set, the motion lags where the
// normal turns (the corner of a floor at a wall, a floor reaching the
// layer under it), leaving a foot at the walls and a film on the floor; so
// each open column's values are set from the column's starting values and
// the moved surface instead. Covered columns keep their starting values.
// False when no open column reaches the etched material: the values are
// then the starting ones.
bool TranslateColumns(LevelSet& level, FieldServer& f, const EtchStep& step, const std::vector<double>& start,
                      double depth) {
    AniMesh& g = level.grid();
    const std::vector<int> slots = GridSlots(g);
    RealView phi(level.values(), g, slots);
    const long nx = g.nx(), ny = g.ny();
    const std::vector<double>& xs = g.Lines(0);
    const int etched = step.material->number();
    const double h = 0.25 * g.MinGridSpace();
    // The first and last columns lie on the structure's sides, where a
    // point on the border of the side's cells may find no cell and read as
    // gas (a side of fine cells under an implanted surface): their
    // materials are read a hair inside the structure.
    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double inset = 1e-3 * g.MinGridSpace();
    auto probe = [&](Location q) {
        if (hi.y - lo.y > 2 * inset) q.y = std::clamp(q.y, lo.y + inset, hi.y - inset);
        return q;
    };
    bool moved = false;
    for (long iy = 0; iy < ny; ++iy) {
        const long base = nx * iy;
        const Location at = level.NodeAt(base)->position();
        const Location column = probe(at);
        if (step.mask != nullptr && step.mask->Masked(at)) {
            for (long ix = 0; ix < nx; ++ix) phi[base + ix] = start[static_cast<size_t>(base + ix)];
            continue;
        }
        // The topmost crossing of the column.
        double top = std::numeric_limits<double>::quiet_NaN();
        long cell = 0;
        for (long ix = 0; ix + 1 < nx; ++ix) {
            const double a = start[static_cast<size_t>(base + ix)], b = start[static_cast<size_t>(base + ix + 1)];
            if (a >= 0 && b < 0) {
                const double w = b / (b - a);
                top = xs[static_cast<size_t>(ix)] * w + xs[static_cast<size_t>(ix + 1)] * (1 - w);
                cell = ix;
                break;
            }
        }
        if (std::isnan(top)) {
            for (long ix = 0; ix < nx; ++ix) phi[base + ix] = start[static_cast<size_t>(base + ix)];
            continue;
        }
        top = SurfaceInColumn(f, column, xs[static_cast<size_t>(std::max(cell - 1, 0L))],
                              xs[static_cast<size_t>(std::min(cell + 2, nx - 1))], h, top);
        // Down from the crossing as far as the etched material goes, at
        // most the depth: found in steps of a quarter cell, then halved.
        auto etchedAt = [&](double x) { return f.MatIDNum(Location(x, column.y, column.z)) == etched; };
        double reach = top;
        const double end = top + depth;
        while (reach < end && etchedAt(std::min(reach + h, end))) reach = std::min(reach + h, end);
        if (reach < end) {
            double lo = reach, hi = std::min(reach + h, end);
            for (int k = 0; k < 40 && hi - lo > 1e-6 * h; ++k) {
                const double mid = 0.5 * (lo + hi);
                (etchedAt(mid) ? lo : hi) = mid;
            }
            reach = lo;
        }
        moved = moved || reach > top;
        for (long ix = 0; ix < nx; ++ix)
            phi[base + ix] = std::max(start[static_cast<size_t>(base + ix)], reach - xs[static_cast<size_t>(ix)]);
        // The first point under the moved surface holds its depth under it,
        // not its distance to an old wall beside it, which is nearer: the
        // crossing between the two points is then the surface itself, not a
        // hair under it, and the top meets the wall at a square corner.
        if (reach > top)
            for (long ix = 1; ix < nx; ++ix) {
                const double x = xs[static_cast<size_t>(ix)];
                if (x > reach && xs[static_cast<size_t>(ix - 1)] <= reach) {
                    const long k = base + ix;
                    // The wall of the etched layer standing on what the etch
                    // does not take (the floor beside it stays).
                    auto standing = [&](long n) {
                        if (n < 0 || n >= level.nodeCount() || start[static_cast<size_t>(n)] < 0) return false;
                        const Location pn = probe(level.NodeAt(n)->position());
                        const double floor = SurfaceInColumn(f, pn, pn.x, xs.back(), h, xs.back());
                        return f.MatIDNum(Location(floor + h, pn.y, pn.z)) != etched &&
                               PlumbWall(f, level.NodeAt(k)->position(), level.NodeAt(n)->position(),
                                         reach + 1e-3 * g.MinGridSpace(), g.MinGridSpace());
                    };
                    const bool wall = standing(k - nx) || standing(k + nx);
                    if (start[static_cast<size_t>(k)] < 0 && phi[k - 1] > 0 && wall) phi[k] = reach - x;
                    break;
                }
            }
    }
    // No open column reaches the etched material (another layer covers it
    // in the window, or an earlier etch opened the window to the layer
    // under it): the surface stays where it is, and the walls an earlier
    // step made are no business of this one.
    if (!moved) {
        for (long i = 0; i < level.nodeCount(); ++i) phi[i] = start[static_cast<size_t>(i)];
        return false;
    }
    if (step.mask != nullptr) PlaceWallsAtMaskEdges(level, f, *step.mask, start);
    PlaceWallsAtShadows(level, f, step, start, depth);
    return true;
}

// A material's name as the strip command takes it.
std::string Lower(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The refusal of an etch whose remeshing rebuilt nothing: every region of
// the material the surface crosses lies within the band the remeshing
// rebuilds, with no part kept under it to join a patch to, and what the
// etch leaves of it is deeper than the level set resolves (a tenth of its
// spacing), too much to drop. Etching deeper by what is left and that
// resolution takes it whole, and so does a strip.
std::string UnrebuiltMessage(AniMesh& grid, RealData& field, const EtchStep& step, double depth) {
    const std::string head = UnrebuiltHead();
    const Material& m = *step.material;
    double left = 0.0;
    Location at;
    if (!DeepestLeft(grid, field, m, left, at) || depth <= 0.0) return NoCellsToRebuildMessage(m.pdbName());
    const double scale = simopts.lengthScale;
    const double resolved = 0.1 * grid.MinGridSpace();
    const double longer = step.time * (depth + left + resolved) / depth;
    return head + ": it takes each region of " + m.pdbName() +
           " it crosses almost whole, with no part kept under the new surface to rebuild it from, and leaves " +
           StepNumber(left / scale) + " um of it near (x = " + StepNumber(at.x / scale) +
           ", y = " + StepNumber(at.y / scale) + ") um, more than the level set resolves (" +
           StepNumber(resolved / scale) + " um at spacing=" + StepNumber(grid.MinGridSpace() / scale) +
           " um) to drop. Etch it away with time=" + StepNumber(longer) + " or longer, or take it away whole with strip " +
           Lower(m.pdbName());
}

// The level set's spacing as a share of the etch's depth, where the depth
// is the finer: 1, but 1/2 for a two-dimensional etch of a material the
// gas does not touch. There the front first crosses the layer over it
// (a native oxide a few 1e-8 um thin) at that layer's share of the rate,
// and the grid's first row stands on the layer's top: moving one cell in
// all, the front crossed the first row of cells in the etched material
// only in part, by as much as the speeds its nodes took on either side of
// the layer's top, and the contour ran up and down between the old surface
// and the new one (the layer then left floating over the new surface, the
// step refused). Two cells per depth take the front wholly past that row.
double UnderLayerDepthCells(FieldServer& f, const EtchStep& step) {
    if (f.dimension() != 2 || step.internal || Exposed(f, *step.material)) return 1.0;
    return 0.5;
}

// Moves the surface by the step and rebuilds what it crossed; throws
// TervanError with the structure as it was when the remeshing refuses.
// `maskedColumns` lets a machine that etches straight down under a mask
// move by columns, as the plain anisotropic etch does.
void EtchSurface(FieldServer& f, const EtchStep& step, ElementSeq& surface, double depth, bool grows,
                 bool maskedColumns) {
    const double scale = simopts.lengthScale;
    const Material& m = *step.material;
    const Machine* machine = step.model == EtchModel::kMachine ? step.machine : nullptr;
    const double total = UserCpuSeconds();
    Location lo, hi, slo, shi;
    f.BoundingBox(lo, hi);
    SurfaceBox(surface, slo, shi);
    const double sp = std::min(UnderLayerDepthCells(f, step) * depth, step.spacing * scale);
    lo.x = slo.x - 5 * sp - (grows ? depth : 0.0);
    hi.x = shi.x + depth + 100 * Location::epsilon + 20 * sp;

    const bool straightDown = f.dimension() == 2 && (step.model == EtchModel::kAnisotropic ||
                                                     (machine != nullptr && (step.mask == nullptr || maskedColumns) &&
                                                      StraightDown(*machine, m)));
    // Nothing to take leaves the structure as it was. Remeshed all the
    // same from the level set's starting values, which draw the old walls
    // only to within a cell, the walls moved: an etch repeated through the
    // mask of a window it had opened took area beside the window, and one
    // repeated over a block it had cut was refused.
    if (straightDown && !step.internal && !BaresEtched(f, step, surface, sp)) {
        out::Write("etch: the etch bares nothing of " + m.pdbName() + " facing up: nothing changes\n");
        return;
    }

    MaskScope scope(nullptr);
    TopBottomLevelSet tb(surface, sp, lo, hi);
    LevelSet& level = *tb.top();
    std::unique_ptr<VelocityLevel> speed = MakeSpeed(level, step, scale);
    AttachedSpeed attached(level, *speed);
    level.Initialize(step.time, sp / 2, 0);
    const bool columns = straightDown;
    const std::vector<double> covered = CoveredStart(level, step);
    std::vector<double> start;
    if (columns) {
        const std::vector<int> slots = GridSlots(level.grid());
        RealView phi(level.values(), level.grid(), slots);
        for (long i = 0; i < level.nodeCount(); ++i) start.push_back(phi[i]);
    }
    level.band = 5 * sp;
    level.AdvanceTo(step.time);
    level.band = std::numeric_limits<double>::infinity();
    if (columns) {
        // No column moved (the etched material bared only between the
        // level set's columns, a hair beside a wall): as above.
        if (!TranslateColumns(level, f, step, start, depth) && !step.internal) {
            out::Write("etch: no open column reaches " + m.pdbName() + ": nothing changes\n");
            return;
        }
    } else {
        RestoreCovered(level, covered);
    }
    const bool isotropic = (step.model == EtchModel::kIsotropic && !step.anisotropy) ||
                           (machine != nullptr && IsotropicAlone(*machine, m));
    // An etch that reaches less than the level-set spacing asked for runs
    // on a grid of its reach's own spacing, and the remeshing draws the
    // result at the spacing asked for: a front moved by fractions of that
    // spacing across a layer thinner than it is drawn from its borders'
    // nodes either way, and the exact front's walls in such a layer were
    // refused by the steps after (a strip of the film over it, an
    // etch-back over it). There the level set's own front stands.
    if (f.dimension() == 2 && !step.internal && isotropic && !grows && depth >= step.spacing * scale)
        MoveIsotropicFrontByDistance(level, f, m, surface, depth);
    if (f.dimension() == 2 && !step.internal) {
        if (machine != nullptr && !EtchesOnly(*machine, m))
            StopAtStill(level, f, Unetched(step, f));
        else
            ExtendIntoStill(level, f, StillMaterials(step, f), columns);
    }

    // An etch of a material the gas does not touch moves the surface only
    // at the other materials' rates; below what the level set tells (a
    // tenth of its grid's spacing) nothing changes.
    if (!step.internal && !Exposed(f, m)) {
        // A plain anisotropic etch, or a machine with a rate for the named
        // material alone, moves no other material's surface, whatever the
        // level set's corners say (a window's walls from an earlier etch
        // read as moved by a fifth of a cell, and their regions were
        // rebuilt, changing their areas). The plain isotropic etch takes
        // the other materials at a share of its rate.
        bool alone = machine == nullptr && step.model == EtchModel::kAnisotropic;
        if (machine != nullptr) {
            alone = true;
            for (const auto& r : machine->rates()) alone = alone && (r->value() == 0.0 || &r->region() == &m);
        }
        if (alone) {
            out::Write("etch: nothing of " + m.pdbName() + " is exposed: nothing changes\n");
            return;
        }
        const double moved = SurfaceMoved(surface, *tb.grid(), *tb.topValues());
        if (moved < 0.1 * tb.grid()->MinGridSpace()) {
            out::Write("etch: nothing of " + m.pdbName() + " is exposed, and the surface moved by " +
                       StepNumber(moved / scale) + " at most, less than the remeshing resolves: nothing changes\n");
            return;
        }
    }
    std::vector<double> edges;
    if (columns && step.mask != nullptr)
        edges = EdgesWhereCoversEnd(f, m, *step.mask, MaskEdges(level, *step.mask), tb.grid()->MinGridSpace());
    const std::vector<double>* maskEdges = columns && step.mask != nullptr ? &edges : nullptr;
    bool rebuilt = true;
    if (step.internal) {
        InternalEtchOrRestore(f, *tb.grid(), *tb.topValues());
    } else if (f.dimension() == 3) {
        // Straight down under a mask, the mask's edges set the walls.
        const bool down = step.model == EtchModel::kAnisotropic ||
                          (machine != nullptr && EtchesOnly(*machine, m) && StraightDown(*machine, m));
        SimpleEtch3D(*tb.grid(), *tb.topValues(), m, down ? step.mask : nullptr, down ? depth : 0.0);
    } else if (machine == nullptr) {
        // Moved straight down under a mask, the walls meet the surface
        // they were cut from at square corners, on the mask's edges. The
        // plain isotropic etch takes every material, the others at a share
        // of its rate.
        rebuilt = PatchwiseEtch(*tb.grid(), *tb.topValues(), m, RemeshRoad(), maskEdges,
                                step.model == EtchModel::kIsotropic, columns ? depth : 0.0);
    } else {
        // A machine that etches the named material alone is remeshed as the
        // plain etch is: only that material's region is rebuilt, and the
        // others, which the machine has no rate for, keep their outlines
        // (the exact remeshing cuts every region the new surface enters,
        // and the level set's surface stops only within a grid cell of a
        // material it cannot etch, and the cut there lifted the floor of a
        // window bared to the layer below at the walls' feet and remeshed
        // that layer whole, its profile coarsened). Several regions of the
        // material crossed (the blocks a window cut to the bottom leaves,
        // each a region of its own on the Triangle road) are joined into
        // one and rebuilt together, as the Gmsh road's single region of
        // several pieces is; where that refuses, and for several materials,
        // the exact remeshing.
        bool done = false;
        if (EtchesOnly(*machine, m)) {
            if (CrossedRegions(*tb.grid(), *tb.topValues(), f, m) <= 1) {
                done = PatchwiseEtch(*tb.grid(), *tb.topValues(), m, RemeshRoad(), maskEdges, false,
                                     columns ? depth : 0.0);
            } else {
                try {
                    done = PatchwiseEtch(*tb.grid(), *tb.topValues(), m, RemeshRoad(), maskEdges, false,
                                         columns ? depth : 0.0, true);
                } catch (const TervanError&) {
                    // Refused with the structure as it was.
                }
            }
        }
        if (!done) OverEtch(*tb.grid(), *tb.topValues(), positive, EtchedMaterials(*machine, m));
    }
    // A remeshing that succeeds puts a new structure in f's place; the
    // caller's hold moves onto it.
    if (!rebuilt) throw TervanError(UnrebuiltMessage(*tb.grid(), *tb.topValues(), step, depth), {"TERVAN", "ETCH"});
    out::Write("Total Etch Time " + StepNumber(UserCpuSeconds() - total) + "\n");
}

}  // namespace

void RunEtch(FieldServer& f, const EtchStep& step) {
    const double scale = simopts.lengthScale;
    const Material& m = *step.material;
    if (f.dimension() == 1) {
        PrepareAdapt(f);
        Etch1D(f, step.rate * step.time * scale, m);
        return;
    }
    ElementSeq surface = ExposedSurface(f, "etch");

    const Machine* machine = step.model == EtchModel::kMachine ? step.machine : nullptr;
    const double r = machine != nullptr ? machine->MaxRate() / scale : step.rate;
    const double d = r * step.time * scale;
    // A negative isotropic rate grows material: the grid then also reaches
    // above the surface by the grown thickness.
    const double depth = std::fabs(d);
    if (depth == 0.0) return;
    const bool grows = step.model == EtchModel::kIsotropic && d < 0;
    PrepareAdapt(f);

    // A machine that etches straight down under a mask cuts the same walls
    // as the plain anisotropic etch: by columns, its corners square. Moved
    // by the front instead, its walls leaned out by most of a cell at their
    // feet and its top corners were cut, the gate 4 % over its area. Where
    // that remeshing refuses (a window the etch deepens, whose old walls
    // the band does not take whole), the front's surface is remeshed, as
    // before; the refusal left the structure as it was.
    if (f.dimension() == 2 && machine != nullptr && step.mask != nullptr && StraightDown(*machine, m)) {
        try {
            EtchSurface(f, step, surface, depth, grows, true);
            return;
        } catch (const TervanError&) {
        }
    }
    EtchSurface(f, step, surface, depth, grows, false);
}
