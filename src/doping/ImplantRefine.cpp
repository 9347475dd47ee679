#include "doping/ImplantRefine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "adapt/Delaunay.h"
#include "adapt/Refine.h"
#include "doping/ImpFrame.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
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
// depth of the rows, and only the profile's shape asks for them.
constexpr double kRowFloor = 1.5;
// An edge waits for a shorter edge of one of its cells (shorter by this
// factor in the profile's lengths) that strays at least this share as much.
constexpr double kShorter = 0.8;
constexpr double kAsMuch = 0.9;
constexpr int kMostSamples = 24;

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
    double length;  // in the profile's own lengths
    EdgeKey key;
    Edge* edge;
    bool rows;
};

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
    double peak = 0.0;
    int splits = 0;
    // The repairs' flips keep the doses already in the structure.
    DoseKeepingFlips flips;
    // The points of the meshes' boundaries lying across the beam (looked
    // at again after every pass: a split of an interface as the copy of
    // another mesh's edge puts a point there too), and the points split
    // into edges between two of them.
    const Location unit = ImpDir * (1.0 / ImpDir.Length());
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
            if (pass > 0 && !active[k]) continue;
            for (Edge* e : m.Edges()) {
                if (e == nullptr || e->HasMark(Element::kShell) || e->isEdge3()) continue;
                if (m.dim() == 1 && e->HasMark(Element::kOnBoundary)) continue;
                const Location a = e->head()->position(), b = e->tail()->position();
                if (ImpDir.Dot(a) > reach[k].deepest && ImpDir.Dot(b) > reach[k].deepest) continue;
                EdgeKey key = KeyOf(ik, *e);
                if (straight.count(key) != 0) continue;
                const double fa = at(ik, a), fb = at(ik, b);
                peak = std::max({peak, std::fabs(fa), std::fabs(fb)});
                // The edge's extent along the beam and across it.
                const Location d = b - a;
                const Location u = ImpDir * (1.0 / ImpDir.Length());
                const Location side = d - u * u.Dot(d);
                const double deep = std::fabs(u.Dot(d)) / along, wide = side.Length() / across;
                const bool rows = m.dim() == 2 && inRows(*e);
                const double floor = rows ? kRowFloor : kFloor;
                if (deep < floor && wide < kFloor) {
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
                work.push_back({ik, e->head()->point(), e->tail()->point(), (a + b) * 0.5, stray, length, key, e, rows});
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
            if (active[c.k] && c.stray > tolerance * peak) splitting.emplace(c.edge, &c);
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
                    if (other.length < kShorter * c.length && other.stray > kAsMuch * c.stray) return true;
                }
            }
            return false;
        };
        std::vector<char> deferred(work.size(), 0);
        for (size_t i = 0; i < work.size(); ++i)
            if (splitting.count(work[i].edge) != 0) deferred[i] = defer(work[i]);
        int made = 0, waiting = 0;
        for (size_t i = 0; i < work.size(); ++i) {
            const Candidate& c = work[i];
            if (!active[c.k] || !(c.stray > tolerance * peak)) {
                straight.insert(c.key);
                continue;
            }
            // Looked at again once the shorter edge is split.
            if (deferred[i]) {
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
            if (splits + made == 0 && beforeChange) beforeChange();
            try {
                e->Split(c.mid, nullptr);
            } catch (const TervanError&) {
                // Refused before anything changed: a cell that takes no
                // split edge.
                straight.insert(c.key);
                continue;
            }
            if (c.rows) levelled.insert(Key(c.mid));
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
    return splits;
}
