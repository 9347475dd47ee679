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
#include "shell/Error.h"

namespace {

constexpr int kPasses = 12;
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
    EdgeKey key;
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
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<Candidate> work;
        for (size_t k = 0; k < meshes.size() && k < reach.size(); ++k) {
            Mesh& m = *meshes[k];
            const int ik = static_cast<int>(k);
            const double scale = reach[k].scale;
            if (!(scale > 0.0) || m.dim() != s.dimension() || m.kind() != Mesh::kBulk) continue;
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
                const double length = (b - a).Length();
                if (length < scale / 16.0) {
                    straight.insert(key);
                    continue;
                }
                // Samples a third of the scale apart or closer: a peak
                // between the ends is not missed.
                const int n = std::clamp(static_cast<int>(std::ceil(3.0 * length / scale)), 1, kMostSamples);
                double stray = 0.0;
                for (int j = 1; j <= n; ++j) {
                    const double t = static_cast<double>(j) / (n + 1);
                    const double f = field(ik, a + (b - a) * t);
                    peak = std::max(peak, std::fabs(f));
                    stray = std::max(stray, std::fabs(f - (fa + t * (fb - fa))));
                }
                work.push_back({ik, e->head()->point(), e->tail()->point(), (a + b) * 0.5, stray, key});
            }
        }
        // The largest value is known only once every edge has been seen.
        if (pass == 0)
            for (const Candidate& c : work)
                if (c.stray > trigger * peak) active[c.k] = true;
        int made = 0;
        for (const Candidate& c : work) {
            if (!active[c.k] || !(c.stray > tolerance * peak)) {
                straight.insert(c.key);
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
            ++made;
        }
        if (made == 0) break;
        splits += made;
        // Every mesh of the implant is made Delaunay again, not only those
        // split: a neighbour left as it was would be flipped when a written
        // structure is read back. The next pass looks at the cells so made.
        for (Mesh* m : meshes) m->geomDirty = 1;
        s.CleanandRepair();
    }
    return splits;
}
