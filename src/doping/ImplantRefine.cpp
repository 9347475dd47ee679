#include "doping/ImplantRefine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "adapt/Delaunay.h"
#include "adapt/KeepIntegral.h"
#include "adapt/Refine.h"
#include "doping/FaceCut.h"
#include "doping/ImpFrame.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/ReflectInfo.h"
#include "mesh/ValueSeq.h"
#include "shell/Error.h"

namespace {

constexpr int kPasses = 12;
// No edge is split that reaches less than this share of the profile's
// spread along the beam and of its lateral spread across it: on cells that
// size a Gaussian strays from the chords by at most 6 % of its peak, and
// every line through a flat layer of irregular cells (a deposit's inner
// points at scattered depths) holds the dose within 1 %. The grid then
// grows by a few rows of cells where a layer is deeper than that, not by
// cells as small as the tolerance would ask for.
constexpr double kFloor = 0.7;
// The floor along the beam in a cell whose corners all lie on a layer's
// boundaries across the beam (a layer laid down as one row of cells) or
// were put there by splitting such cells: each of those cells spans the
// same two levels, so every line through the layer holds the dose at any
// depth of the rows, and only the profile's shape asks for them. That
// holds while the whole layer is in rows: once an edge of a mesh outside
// its rows is split along the beam, the mesh's rows take the common floor
// and levels too, or the rows left coarser beside the cells refined inside
// hold the profile otherwise, and the columns through them another dose (a
// poly layer of one row over a coarse grid, its inner points scattered by
// the remeshing: the columns at the sides 2.5 % low).
constexpr double kRowFloor = 1.5;
// An edge waits for a shorter edge of one of its cells (shorter by this
// factor in the profile's lengths) that strays at least this share as much.
constexpr double kShorter = 0.8;
constexpr double kAsMuch = 0.9;
// Except for a shorter edge almost parallel to it (the sine of the angle
// between them below this): their cell is a needle, and the shorter
// edge's split leaves a thinner one with the same long edge, pass after
// pass (the cell between a wall and a point split off an edge from the
// wall's foot, closer to the wall by four times each pass). The long edge
// is split then, across the needle.
constexpr double kParallelSine = 0.1;
// A split point nearer than this share of its edge's length to a point of
// each of the edge's two cells (a node, or another edge's split point in
// the same pass) lies between two points not much farther apart: the edge
// is the diagonal of a strip no wider than that (a needle's two long sides
// split at one depth beside a native film's end), and its point would
// leave a cell as small across as along the strip.
constexpr double kCrowded = 0.01;
constexpr int kMostSamples = 24;
// In two dimensions, outside a layer of one row of cells, an edge split
// for the profile's change along the beam is split where it crosses one
// of the depths kLevels spreads apart (counted along DepthAxis; just
// under the floor, so that an edge between two neighbouring depths is
// not split again) nearest its middle, if that lies within its middle
// three fifths; else at its middle. The points so made over a flat layer
// lie in rows at shared depths, and a cell between two such rows holds
// the same profile in every column, where midpoints at scattered depths
// left oblique cells that the next pass split again and again (a
// deposit's scattered inner points filled with cells as small across the
// beam as along it).
constexpr double kLevels = 0.65;
constexpr double kLevelEnds = 0.2;

// The direction depths are counted along: the wafer's normal (x), the
// beam's own direction at no tilt. A flat layer's profile changes with the
// depth below its surface whatever the beam's tilt: counted along a tilted
// beam, the levels would cross the layer obliquely (at 7 degrees by 0.01 um
// over a cell 0.08 um wide) and the rows' points lie at scattered depths,
// the columns through them holding the dose within 1.2 % only.
Location DepthAxis() { return Location(1.0, 0.0, 0.0); }

using Point = std::array<double, 3>;

Point Key(const Location& p) { return {p.x, p.y, p.z}; }

// An edge by its mesh and its ends' points, lower point first: edges are
// replaced as their neighbours are split, their ends' points stay.
using EdgeKey = std::tuple<int, Point, Point>;

EdgeKey KeyOf(int k, const Edge& e) {
    Point a = Key(e.head()->position()), b = Key(e.tail()->position());
    if (b < a) std::swap(a, b);
    return {k, a, b};
}

// A face that already holds two split edges takes no third in a pass.
bool FacesFull(const Edge& e) {
    for (Face* f : e.faceList())
        if (f != nullptr && f->IsPent()) return true;
    return false;
}

struct Candidate {
    int k;
    Coordinate* a;
    Coordinate* b;
    Location mid;
    double stray;
    // The stray weighed by the edge's extent along the beam, in spreads
    // (no less than the stray itself).
    double weighed;
    double length;  // in the profile's own lengths
    EdgeKey key;
    Edge* edge;
    bool rows;
    // For an edge split for the change along the beam (else spacing is
    // 0): the split point's depth and its place across the beam, and half
    // the edge's length (two split points closer together than that
    // across the beam leave it to the repair).
    double level;
    double lateral;
    double spacing;
    // An edge down a reflecting side split at the depth of its cell's
    // point (SideDepth).
    bool side;
};

// For an edge down a reflecting side (in two dimensions), the share of its
// length along the beam `u` at which its cell's third point lies, when that
// point lies within its middle four fifths; else -1. The column along the
// side crosses the cells beyond the side (the mirror image of those inside)
// along that one edge, where the columns beside it cross the cell at that
// point's depth too: left whole, the edge was a chord through the profile
// (a layer deposited over a coarse foot, its side one edge and its inside
// holding points between, took 4.8 % too much boron in that column).
double SideDepth(const Edge& e, const Location& u, const ReflectInfo& sides) {
    const Location a = e.head()->position(), b = e.tail()->position();
    bool on = false;
    for (ReflectSide r : {ReflectLeft, ReflectRight}) on = on || (sides.OnBorder(r, a) && sides.OnBorder(r, b));
    if (!on) return -1.0;
    const double da = u.Dot(a), db = u.Dot(b);
    double best = -1.0;
    for (Face* f : e.faceList()) {
        if (f == nullptr || f->HasMark(Element::kShell)) continue;
        NodeSeq ns(8);
        f->nodes(ns);
        for (Node* x : ns) {
            if (x == nullptr || x == e.head() || x == e.tail()) continue;
            const double t = (u.Dot(x->position()) - da) / (db - da);
            if (t > 0.1 && t < 0.9 && (best < 0.0 || std::fabs(t - 0.5) < std::fabs(best - 0.5))) best = t;
        }
    }
    return best;
}

}  // namespace

int RefineForProfile(FieldServer& s, const std::vector<Mesh*>& meshes, const std::vector<ProfileReach>& reach,
                     const ProfileAt& field, double trigger, double tolerance,
                     const std::function<void()>& beforeChange) {
    if (s.dimension() > 2) return 0;
    // Values by mesh and point, and the edges found straight enough: a
    // pass looks only at what the one before changed.
    std::map<std::tuple<int, Point>, double> known;
    std::set<EdgeKey> straight;
    auto at = [&](int k, const Location& p) {
        auto [it, fresh] = known.try_emplace({k, Key(p)}, 0.0);
        if (fresh) it->second = field(k, p);
        return it->second;
    };
    std::vector<bool> active(meshes.size(), false);
    std::vector<char> mixed(meshes.size(), 0);
    const ReflectInfo& sides = s.reflect();
    double peak = 0.0;
    int splits = 0;
    // The repairs' flips keep the doses already in the structure.
    DoseKeepingFlips flips;
    std::unique_ptr<MeshDoses> doses;
    // The points of the meshes' boundaries lying across the beam (looked
    // at again after every pass: a split of an interface as the copy of
    // another mesh's edge puts a point there too), and the points split
    // into edges between two of them.
    const Location unit = DepthAxis();
    std::set<Point> levelled;
    auto boundaries = [&] {
        for (Mesh* m : meshes) {
            if (m->dim() != 2) continue;
            for (Edge* e : m->Edges()) {
                if (e == nullptr || e->HasMark(Element::kShell) || !e->HasMark(Element::kOnBoundary)) continue;
                const Location d = e->tail()->position() - e->head()->position();
                if (std::fabs(unit.Dot(d)) >= (d - unit * unit.Dot(d)).Length()) continue;
                levelled.insert(Key(e->head()->position()));
                levelled.insert(Key(e->tail()->position()));
            }
        }
    };
    auto inRows = [&levelled](const Edge& e) {
        if (levelled.count(Key(e.head()->position())) == 0 || levelled.count(Key(e.tail()->position())) == 0)
            return false;
        for (Face* f : e.faceList()) {
            if (f == nullptr) continue;
            NodeSeq ns(8);
            f->nodes(ns);
            for (Node* x : ns)
                if (x != nullptr && levelled.count(Key(x->position())) == 0) return false;
        }
        return true;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        boundaries();
        std::vector<Candidate> work;
        for (size_t k = 0; k < meshes.size() && k < reach.size(); ++k) {
            Mesh& m = *meshes[k];
            const int ik = static_cast<int>(k);
            const double along = reach[k].along, across = reach[k].across;
            if (!(along > 0.0) || !(across > 0.0) || m.dim() != s.dimension() || m.kind() != Mesh::kBulk) continue;
            for (Edge* e : m.Edges()) {
                if (e == nullptr || e->HasMark(Element::kShell) || e->isEdge3()) continue;
                if (m.dim() == 1 && e->HasMark(Element::kOnBoundary)) continue;
                const Location a = e->head()->position(), b = e->tail()->position();
                if (ImpDir.Dot(a) > reach[k].deepest && ImpDir.Dot(b) > reach[k].deepest) continue;
                EdgeKey key = KeyOf(ik, *e);
                const Location& u = unit;
                // Only an edge down the whole of a layer (from one of its
                // boundaries across the beam to the next): a side already
                // in steps is left to the profile as the cells inside are.
                const double sideAt = m.dim() == 2 && e->HasMark(Element::kOnBoundary) &&
                                              levelled.count(Key(a)) != 0 && levelled.count(Key(b)) != 0
                                          ? SideDepth(*e, u, sides)
                                          : -1.0;
                if (sideAt < 0.0 && (straight.count(key) != 0 || (pass > 0 && !active[k]))) continue;
                const double fa = at(ik, a), fb = at(ik, b);
                peak = std::max({peak, std::fabs(fa), std::fabs(fb)});
                // The edge's extent along the beam and across it.
                const Location d = b - a;
                const Location side = d - u * u.Dot(d);
                const double deep = std::fabs(u.Dot(d)) / along, wide = side.Length() / across;
                const bool rows = m.dim() == 2 && !mixed[k] && inRows(*e);
                const double floor = rows ? kRowFloor : kFloor;
                if (deep < floor && wide < kFloor && sideAt < 0.0) {
                    straight.insert(key);
                    continue;
                }
                // Samples a third of the profile's length apart or closer:
                // a peak between the ends is not missed.
                const double length = std::hypot(deep, wide);
                const int n = std::clamp(static_cast<int>(std::ceil(3.0 * length)), 1, kMostSamples);
                // An edge less deep than the floor is split only for the
                // change across the beam along it: the profile is looked
                // at along its projection across the beam, through its
                // midpoint.
                const Location from = deep < floor ? (a + b) * 0.5 - side * 0.5 : a;
                const Location step = deep < floor ? side : d;
                const double f0 = deep < floor ? field(ik, from) : fa;
                const double f1 = deep < floor ? field(ik, from + step) : fb;
                double stray = 0.0;
                for (int j = 1; j <= n; ++j) {
                    const double t = static_cast<double>(j) / (n + 1);
                    const double f = field(ik, from + step * t);
                    peak = std::max(peak, std::fabs(f));
                    stray = std::max(stray, std::fabs(f - (f0 + t * (f1 - f0))));
                }
                Location mid = (a + b) * 0.5;
                double spacing = 0.0;
                if (sideAt >= 0.0) {
                    mid = a + d * sideAt;
                } else if (m.dim() == 2 && !(deep < floor)) {
                    spacing = 0.5 * d.Length();
                    if (!rows) {
                        const double h = kLevels * along, da = u.Dot(a), db = u.Dot(b);
                        const double t = (std::round(0.5 * (da + db) / h) * h - da) / (db - da);
                        if (t > kLevelEnds && t < 1.0 - kLevelEnds) mid = a + d * t;
                    }
                }
                const double weighed = deep < floor ? stray : stray * std::max(1.0, deep);
                work.push_back({ik, e->head()->point(), e->tail()->point(), mid, stray, weighed, length, key, e, rows,
                                u.Dot(mid), u.x * mid.y - u.y * mid.x, spacing, sideAt >= 0.0});
            }
        }
        // The largest value is known only once every edge has been seen.
        if (pass == 0)
            for (const Candidate& c : work)
                if (c.stray > trigger * peak) active[c.k] = true;
        // An edge is split only where no shorter edge of one of its cells
        // strays about as much: the cell is cut across the direction the
        // profile changes along (the side of a flat layer's cell, not its
        // diagonal), and a profile of depth alone adds rows of cells, not
        // columns.
        std::map<const Edge*, const Candidate*> splitting;
        for (const Candidate& c : work)
            if ((active[c.k] || c.side) && c.weighed > tolerance * peak) splitting.emplace(c.edge, &c);
        // Decided before any split: a split replaces edges and cells.
        auto defer = [&splitting](const Candidate& c) {
            for (Face* f : c.edge->faceList()) {
                if (f == nullptr) continue;
                OEdgeSeq sides(6);
                f->edges(sides);
                for (OEdge o : sides) {
                    auto it = splitting.find(o.edge);
                    if (it == splitting.end() || it->second == &c) continue;
                    const Candidate& other = *it->second;
                    if (!(other.length < kShorter * c.length && other.stray > kAsMuch * c.stray)) continue;
                    const Location u = *c.b - *c.a, v = *other.b - *other.a;
                    const double cross = u.x * v.y - u.y * v.x;
                    if (std::fabs(cross) < kParallelSine * u.Length() * v.Length()) continue;
                    return true;
                }
            }
            return false;
        };
        std::vector<char> deferred(work.size(), 0);
        for (size_t i = 0; i < work.size(); ++i)
            if (splitting.count(work[i].edge) != 0) deferred[i] = defer(work[i]);
        // Whether each cell of the edge holds a point near its split point:
        // 0 when one does not, 1 when each does but only through another
        // split of this pass (the edge is looked at again once they are
        // made: the repair usually takes it away), 2 when each holds such a
        // node already (the edge is left as it is).
        auto crowded = [&splitting](const Candidate& c) {
            const double near = kCrowded * (*c.b - *c.a).Length();
            int cells = 0, nodes = 0;
            for (Face* f : c.edge->faceList()) {
                if (f == nullptr) continue;
                bool node = false, split = false;
                OEdgeSeq sides(6);
                f->edges(sides);
                for (OEdge o : sides) {
                    Node* x = o.End();
                    if (x != nullptr && x->position().Distance(c.mid) < near) node = true;
                    if (o.edge == c.edge) continue;
                    auto it = splitting.find(o.edge);
                    if (it != splitting.end() && it->second->mid.Distance(c.mid) < near) split = true;
                }
                cells += node || split;
                nodes += node;
            }
            return cells < 2 ? 0 : nodes < 2 ? 1 : 2;
        };
        std::vector<char> crowd(work.size(), 0);
        for (size_t i = 0; i < work.size(); ++i)
            if (splitting.count(work[i].edge) != 0 && !deferred[i]) crowd[i] = static_cast<char>(crowded(work[i]));
        // Of the edges split along the beam at one depth, sorted across it,
        // one whose split point lies between two others' closer together
        // than half its length waits for the next pass: after the repair
        // the edge is gone (every circle through its ends holds one of the
        // two), and rows of points no finer than the cells they cut are
        // left (a fan of edges from a thin layer's finely divided top to
        // one point of its foot made a row twice as fine as the top). The
        // first and last of each depth are split, and in the last pass all.
        std::map<std::pair<int, long long>, std::vector<size_t>> byLevel;
        for (size_t i = 0; i < work.size() && pass + 1 < kPasses; ++i) {
            const Candidate& c = work[i];
            if (c.spacing > 0.0 && (active[c.k] || c.side) && c.weighed > tolerance * peak && !deferred[i] &&
                !crowd[i])
                byLevel[{c.k, std::llround(c.level / (1e-6 * reach[c.k].along))}].push_back(i);
        }
        std::vector<char> later(work.size(), 0);
        for (auto& entry : byLevel) {
            std::vector<size_t>& row = entry.second;
            std::sort(row.begin(), row.end(),
                      [&work](size_t i, size_t j) { return work[i].lateral < work[j].lateral; });
            for (size_t c = 0; c + 1 < row.size();) {
                size_t r = c + 1;
                double least = INFINITY;  // the spacing of those between c and r
                while (r + 1 < row.size()) {
                    const double within = std::min(least, work[row[r]].spacing);
                    if (!(work[row[r + 1]].lateral - work[row[c]].lateral < within)) break;
                    least = within;
                    later[row[r++]] = 1;
                }
                c = r;
            }
        }
        int made = 0, waiting = 0;
        for (size_t i = 0; i < work.size(); ++i) {
            const Candidate& c = work[i];
            if (!(active[c.k] || c.side) || !(c.weighed > tolerance * peak)) {
                straight.insert(c.key);
                continue;
            }
            // Looked at again once the shorter edge is split.
            if (deferred[i]) {
                ++waiting;
                continue;
            }
            if (crowd[i] == 2) {
                straight.insert(c.key);
                continue;
            }
            if (crowd[i] == 1) {
                ++waiting;
                continue;
            }
            Mesh& m = *meshes[c.k];
            Node* h = c.a->NodeofRegion(m);
            Node* t = c.b->NodeofRegion(m);
            Edge* e = h != nullptr && t != nullptr ? h->EdgeMatch(*t) : nullptr;
            // Already split this pass as the copy of another mesh's edge.
            if (e == nullptr || e->isEdge3()) continue;
            if (TouchesTensor(*e)) {
                straight.insert(c.key);
                continue;
            }
            if (FacesFull(*e)) continue;  // the next pass
            if (later[i]) {
                ++waiting;
                continue;
            }
            if (splits + made == 0) {
                if (beforeChange) beforeChange();
                doses = std::make_unique<MeshDoses>(s, meshes);
            }
            try {
                e->Split(c.mid, nullptr);
            } catch (const TervanError&) {
                // Refused before anything changed: a cell that takes no
                // split edge.
                straight.insert(c.key);
                continue;
            }
            if (c.rows) levelled.insert(Key(c.mid));
            if (!c.rows && !c.side && c.spacing > 0.0 && !mixed[c.k]) {
                mixed[c.k] = 1;
                for (auto it = straight.begin(); it != straight.end();)
                    it = std::get<0>(*it) == c.k ? straight.erase(it) : std::next(it);
            }
            ++made;
        }
        if (made == 0 && waiting == 0) break;
        splits += made;
        if (made == 0) continue;
        // Every mesh of the implant is made Delaunay again, not only those
        // split: a neighbour left as it was would be flipped when a written
        // structure is read back. The gas is one: a split surface edge
        // splits its copy in the gas, which no longer marks its mesh. The
        // next pass looks at the cells so made.
        for (Mesh* m : meshes) m->geomDirty = 1;
        if (Mesh* gas = s.gasMesh()) gas->geomDirty = 1;
        s.CleanandRepair();
    }
    // A split edge beside a quadrilateral of another mesh (a native oxide,
    // one row of cells) left a five-node face there, which no solve can
    // use: the strip is cut straight across.
    if (splits > 0) CutFiveNodeFaces(s);
    if (doses) doses->GiveBack(s);
    return splits;
}
