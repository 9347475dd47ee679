#include "topography/InternalEtch.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "levelset/LevelSet.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "topography/Etch.h"
#include "topography/OneDim.h"

namespace {

double Value(AniMesh& grid, RealData& values, const Location& p) { return Grad(grid, values, p); }

// Gradient and value at p with moves through reflecting sides removed;
// false outside the grid.
bool GradientAt(AniMesh& grid, RealData& values, FieldServer& f, const Location& p, Location& g, double& v) {
    if (!grid.InBounds(p)) return false;
    g = Grad(grid, values, p, v);
    p.ReflectMask(g, f);
    return std::isfinite(v) && std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z);
}

void SplitCrossedEdges(AniMesh& grid, RealData& values, Mesh& m) {
    const double eps = Location::epsilon;
    // The edges and points first: a split refines the cells around its
    // edge, so the crossed cells are not walked while they change.
    std::vector<std::pair<Edge*, Location>> cuts;
    std::set<Edge*> seen;
    ElementSeq crossed = GetElementsFromContour(grid, values, m, false, false, true, 0.0);
    for (Element* el : crossed) {
        OEdgeSeq edges;
        el->edges(edges);
        for (const OEdge& oe : edges) {
            Edge* e = oe.edge;
            if (e == nullptr || e->isEdge3() || !seen.insert(e).second) continue;
            const Location a = oe.Start()->position(), b = oe.End()->position();
            const double va = Value(grid, values, a), vb = Value(grid, values, b);
            const double sum = std::fabs(va) + std::fabs(vb);
            if (!(std::fabs(va) > eps && std::fabs(vb) > eps && va / vb < -eps && std::fabs(va) / sum > 0.2 &&
                  std::fabs(vb) / sum > 0.2))
                continue;
            cuts.emplace_back(e, a * (std::fabs(vb) / sum) + b * (std::fabs(va) / sum));
        }
    }
    for (auto& [e, at] : cuts) {
        // A cut the mesh cannot take (a cell of another shape) leaves the
        // edge whole; the walk onto the level still moves its ends.
        try {
            SplitEdge(*e, at);
        } catch (const TervanError&) {
        }
    }
}

// The node at the other end of an edge of n's mesh.
Node* OtherEnd(const OEdge& oe, const Node* n) { return oe.Start() == n ? oe.End() : oe.Start(); }

// An edge that ends at o and starts on b's point is also an edge of b's
// mesh: the two materials share it.
bool SharedEdge(const Node& o, const Node& b) {
    Node* ob = o.point() != nullptr ? o.point()->NodeofRegion(*b.mesh()) : nullptr;
    return ob != nullptr && b.EdgeMatch(*ob) != nullptr;
}

bool OnMeshBoundary(Edge* e) {
    ElementSeq up;
    e->higher(up);
    return up.count() == 1;
}

// Follows a line of edges of n's mesh from n through `first`, taking at
// each node the next edge that `keep` accepts and that goes on most
// straight, until the values cross the target (the crossing goes to `out`).
// False when the line ends or turns back first.
template <class Keep>
bool WalkEdgesToLevel(AniMesh& grid, RealData& values, Node* n, Node* first, double target, Keep keep,
                      Location& out) {
    Node* prev = n;
    Node* cur = first;
    Location a = prev->position();
    double va = Value(grid, values, a);
    for (int step = 0; step < 10000 && cur != nullptr; ++step) {
        const Location b = cur->position();
        const double vb = Value(grid, values, b);
        if (!std::isfinite(vb)) return false;
        if ((va - target) * (vb - target) <= 0) {
            out = Crossing(grid, values, a, va, b, vb, target);
            return true;
        }
        Location dir = b - a;
        const double dl = dir.Length();
        Node* next = nullptr;
        double best = 0.5;
        for (const OEdge& oe : cur->edgeList()) {
            Node* o = OtherEnd(oe, cur);
            if (o == prev || !keep(oe, cur, o)) continue;
            const Location d = o->position() - b;
            const double c = d.Dot(dir) / std::max(d.Length() * dl, 1e-300);
            if (c > best) {
                best = c;
                next = o;
            }
        }
        prev = cur;
        cur = next;
        a = b;
        va = vb;
    }
    return false;
}

// A point of the new surface that two materials share (the end of their
// interface at the gas) stays on that interface: it slides along the edges
// the two meshes share into the material when it lies above the level, or
// along the boundary that continues the interface straight on into the gas
// when it lies below. False for other points, and when the interface
// reaches no crossing (the point then stays where it is).
bool SlideAlongInterface(AniMesh& grid, RealData& values, const Coordinate& c, const Mesh& gas, bool& shared,
                         Location& out) {
    shared = false;
    // The materials' own nodes only: the lower-dimensional interface meshes
    // on the point (among them the new surface's own) are not a material
    // to slide along.
    std::vector<Node*> nodes;
    for (Node* n : c.nodes())
        if (n != nullptr && n->mesh() != &gas && n->mesh()->dim() == gas.dim()) nodes.push_back(n);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            Node* a = nodes[i];
            Node* b = nodes[j];
            if (a->mesh() == b->mesh()) continue;
            std::vector<Node*> along;
            for (const OEdge& oe : a->edgeList()) {
                Node* o = OtherEnd(oe, a);
                if (SharedEdge(*o, *b)) along.push_back(o);
            }
            if (along.empty()) continue;
            shared = true;
            const Location p = c;
            const double v = Value(grid, values, p);
            if (std::fabs(v) < Location::epsilon / 10) {
                out = p;
                return true;
            }
            bool found = false;
            double nearest = 0;
            auto take = [&](const Location& x) {
                const double d = (x - p).Length();
                if (!found || d < nearest) {
                    out = x;
                    nearest = d;
                    found = true;
                }
            };
            Location x;
            if (v > 0) {
                // An edge from `from` on: shared when b's mesh has an edge
                // between the same two points.
                const Mesh& other = *b->mesh();
                auto interface = [&other](const OEdge&, Node* from, Node* to) {
                    Node* fb = from->point() != nullptr ? from->point()->NodeofRegion(other) : nullptr;
                    return fb != nullptr && SharedEdge(*to, *fb);
                };
                for (Node* o : along)
                    if (WalkEdgesToLevel(grid, values, a, o, 0.0, interface, x)) take(x);
                if (found) return true;
                continue;
            }
            // Below the level: the interface went on where the gas now is,
            // along a boundary of one of the two meshes, straight ahead.
            for (Node* m : {a, b}) {
                auto boundary = [](const OEdge& oe, Node*, Node*) { return OnMeshBoundary(oe.edge); };
                for (const OEdge& oe : m->edgeList()) {
                    Node* o = OtherEnd(oe, m);
                    if (!OnMeshBoundary(oe.edge)) continue;
                    const Location d = o->position() - p;
                    bool straight = false;
                    for (Node* s : along) {
                        const Location e = s->position() - p;
                        if (d.Dot(e) < -0.9 * d.Length() * e.Length()) straight = true;
                    }
                    if (straight && WalkEdgesToLevel(grid, values, m, o, 0.0, boundary, x)) take(x);
                }
            }
            if (found) return true;
        }
    }
    return false;
}

// Where the gas, old and removed cells together, would touch itself at one
// point only (around the point: gas, kept, gas, kept), the mesh cannot
// build a boundary through it ("Internal Loop"). A level a hair's breadth
// from a grid node makes such points: a kept cell whose neighbours on both
// sides go, or an etch front that touches a corner of the gas. Each such
// point is decided for all its cells at once: the smallest kept fan between
// two gas fans goes too when the level reaches every cell of it; otherwise
// the smallest fan of removed cells stays. A cell changes at most once, so
// the passes end.
const double kPi = std::acos(-1.0);

struct FanCell {
    double angle;
    Element* cell;
    bool gas;
};

// The 2D cells on point c in angular order, starting after the widest gap
// when they do not close around it (a point on the structure's side).
std::vector<FanCell> CellsAround(const Coordinate& c, const Mesh& gas, const std::set<Element*>& going,
                                 bool& closed) {
    std::vector<FanCell> cells;
    const Location p = c;
    double turned = 0;
    for (Node* n : c.nodes()) {
        if (n == nullptr || n->mesh()->dim() != 2) continue;
        FaceSeq faces;
        n->faces(faces);
        for (Face* f : faces) {
            NodeSeq corners;
            f->nodes(corners);
            // Cells only, not the region's outline shell.
            if (corners.count() > 4) continue;
            Location mid(0, 0, 0);
            for (Node* k : corners) mid = mid + k->position();
            mid = mid * (1.0 / std::max(1, static_cast<int>(corners.count())));
            const bool isGas = f->mesh() == &gas || going.count(f) != 0;
            cells.push_back({std::atan2(mid.y - p.y, mid.x - p.x), f, isGas});
            // The cell's angle at c, from its two edges through c.
            std::vector<Location> arms;
            for (Node* k : corners)
                if (k->point() != &c) arms.push_back(k->position() - p);
            if (arms.size() == 2) {
                const double a = std::atan2(arms[0].y, arms[0].x), b = std::atan2(arms[1].y, arms[1].x);
                double d = std::fabs(a - b);
                if (d > kPi) d = 2 * kPi - d;
                turned += d;
            }
        }
    }
    std::sort(cells.begin(), cells.end(), [](const FanCell& a, const FanCell& b) { return a.angle < b.angle; });
    closed = std::fabs(turned - 2 * kPi) < 1e-6;
    if (!closed && cells.size() > 1) {
        std::size_t start = 0;
        double widest = -1;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const double next = k + 1 < cells.size() ? cells[k + 1].angle : cells[0].angle + 2 * kPi;
            if (next - cells[k].angle > widest) {
                widest = next - cells[k].angle;
                start = (k + 1) % cells.size();
            }
        }
        std::rotate(cells.begin(), cells.begin() + static_cast<long>(start), cells.end());
    }
    return cells;
}

// Runs of cells of one kind: [first, last) index pairs, in order; a closed
// fan's first and last runs join when they are of one kind.
std::vector<std::pair<std::size_t, std::size_t>> Runs(const std::vector<FanCell>& cells, bool closed) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t n = cells.size();
    if (n == 0) return runs;
    std::size_t start = 0;
    if (closed) {
        // Start at a change of kind so that no run wraps.
        while (start < n && cells[start].gas == cells[(start + n - 1) % n].gas) ++start;
        if (start == n) return {{0, n}};
    }
    std::size_t k = 0;
    while (k < n) {
        std::size_t first = k;
        const bool kind = cells[(start + k) % n].gas;
        while (k < n && cells[(start + k) % n].gas == kind) ++k;
        runs.emplace_back(start + first, start + k);
    }
    return runs;
}

void ResolvePinches(AniMesh& grid, RealData& values, const Mesh& gas, std::vector<Element*>& gone) {
    std::set<Element*> going(gone.begin(), gone.end());
    std::set<Element*> decided;
    auto open = [&](const std::vector<FanCell>& cells, const std::pair<std::size_t, std::size_t>& r) {
        for (std::size_t k = r.first; k < r.second; ++k)
            if (decided.count(cells[k % cells.size()].cell) != 0) return false;
        return true;
    };
    for (;;) {
        std::vector<Coordinate*> points;
        std::set<Coordinate*> seen;
        for (Element* e : going) {
            NodeSeq nodes;
            e->nodes(nodes);
            for (Node* n : nodes)
                if (n->point() != nullptr && seen.insert(n->point()).second) points.push_back(n->point());
        }
        bool changed = false;
        for (Coordinate* c : points) {
            bool closed = false;
            const std::vector<FanCell> cells = CellsAround(*c, gas, going, closed);
            const std::size_t n = cells.size();
            auto runs = Runs(cells, closed);
            int gasRuns = 0;
            for (auto& r : runs)
                if (cells[r.first % n].gas) ++gasRuns;
            if (gasRuns < 2) continue;
            // A kept run between two gas runs that the level reaches in
            // every cell goes; else the smallest run of removed cells stays.
            const std::pair<std::size_t, std::size_t>* pick = nullptr;
            bool toGas = false;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                if (cells[runs[r].first % n].gas) continue;
                if ((!closed && (r == 0 || r + 1 == runs.size())) || !open(cells, runs[r])) continue;
                bool reached = true;
                for (std::size_t k = runs[r].first; k < runs[r].second && reached; ++k) {
                    Element* e = cells[k % n].cell;
                    NodeSeq nodes;
                    e->nodes(nodes);
                    double top = -1;
                    for (Node* m : nodes) top = std::max(top, Value(grid, values, m->position()));
                    reached = top > 0.01 * Location::epsilon;
                }
                if (reached && (pick == nullptr || runs[r].second - runs[r].first < pick->second - pick->first)) {
                    pick = &runs[r];
                    toGas = true;
                }
            }
            if (pick == nullptr) {
                for (auto& r : runs) {
                    if (!cells[r.first % n].gas || !open(cells, r)) continue;
                    bool removed = true;
                    for (std::size_t k = r.first; k < r.second; ++k) removed = removed && going.count(cells[k % n].cell);
                    if (removed && (pick == nullptr || r.second - r.first < pick->second - pick->first)) pick = &r;
                }
            }
            if (pick == nullptr) continue;
            for (std::size_t k = pick->first; k < pick->second; ++k) {
                Element* e = cells[k % n].cell;
                decided.insert(e);
                if (toGas)
                    going.insert(e);
                else
                    going.erase(e);
            }
            changed = true;
            break;
        }
        if (!changed) break;
    }
    std::vector<Element*> order;
    for (Element* e : gone)
        if (going.erase(e) != 0) order.push_back(e);
    // Cells added, in a fixed order: by their centres.
    std::vector<Element*> added(going.begin(), going.end());
    auto key = [](Element* e) {
        NodeSeq nodes;
        e->nodes(nodes);
        Location m(0, 0, 0);
        for (Node* k : nodes) m = m + k->position();
        return std::make_pair(m.x, m.y);
    };
    std::sort(added.begin(), added.end(), [&](Element* a, Element* b) { return key(a) < key(b); });
    order.insert(order.end(), added.begin(), added.end());
    gone.swap(order);
}

}  // namespace

void Clip(AniMesh& grid, Location& p) {
    Location lo, hi;
    grid.BoundingBox(lo, hi);
    if (p.y < lo.y) p.y = lo.y;
    if (p.z < lo.z) p.z = lo.z;
    if (p.y > hi.y) p.y = hi.y;
    if (p.z > hi.z) p.z = hi.z;
}

Location Crossing(AniMesh& grid, RealData& values, Location a, double va, Location b, double vb, double target) {
    const double eps = Location::epsilon;
    // Each halving shortens the segment; the bound also ends a search that
    // meets a value that is not a number.
    for (int i = 0; i < 200 && (a - b).Length() > eps; ++i) {
        const Location mid = (a + b) * 0.5;
        const double vm = Value(grid, values, mid);
        if (std::fabs(vm - target) < 0.1 * eps) return mid;
        if (vm > target) {
            if (vb > target) {
                b = mid;
                vb = vm;
            } else {
                a = mid;
                va = vm;
            }
        } else if (vm < target) {
            if (vb < target) {
                b = mid;
                vb = vm;
            } else {
                a = mid;
                va = vm;
            }
        } else {
            break;
        }
    }
    const double r = (target - va) / (vb - va);
    if (!std::isfinite(r)) return a;
    return a + (b - a) * r;
}

void TraceNormal(AniMesh& grid, RealData& values, LocationSeq& path, const Location& start, FieldServer& f,
                 double target, double hmin) {
    const double eps = Location::epsilon;
    const double tol = eps / 10;
    path.clear();
    Location cur = start;
    path.append(cur);
    Location g;
    double v = 0;
    if (!GradientAt(grid, values, f, cur, g, v)) {
        path.append(start);
        return;
    }
    const double s = v > 0 ? -1.0 : 1.0;
    if (std::fabs(v - target) < tol) {
        path.append(start);
        return;
    }
    double len = g.Length();
    if (!(len > 0)) {
        path.append(cur);
        return;
    }
    double t = std::max(hmin, std::min(eps, 0.1 * (target - v) / len));
    // The walk advances at least hmin times the gradient's length per step;
    // a level set is a distance, so the grid's diagonal in steps of hmin
    // bounds any walk that makes progress.
    Location lo, hi;
    grid.BoundingBox(lo, hi);
    const long bound = 1000 + static_cast<long>(4.0 * (hi - lo).Length() / std::max(hmin, eps));
    for (long step = 0; step < bound; ++step) {
        Location next = cur + g * (s * t);
        Clip(grid, next);
        Location gn;
        double vn = 0;
        if (!GradientAt(grid, values, f, next, gn, vn)) break;
        if ((v - target) * (vn - target) < 0) {
            Location x = Crossing(grid, values, cur, v, next, vn, target);
            Clip(grid, x);
            path.append(x);
            return;
        }
        if (std::fabs(vn - target) < tol) {
            path.append(next);
            return;
        }
        cur = next;
        v = vn;
        g = gn;
        path.append(cur);
        len = g.Length();
        if (!(len > 0)) break;
        double tn = 0.1 * (target - v) / len;
        if (tn > 0.01 * simopts.lengthScale) tn = 0.002 * simopts.lengthScale;
        t = std::max(hmin, tn);
    }
    path.append(cur);
}

void InternalEtch(AniMesh& grid, RealData& values) {
    FieldServer& f = *fs;
    const double eps = Location::epsilon;
    f.CleanandRepair();
    if (f.dimension() == 2) {
        std::vector<Mesh*> bulk(f.bulkMeshes().begin(), f.bulkMeshes().end());
        for (Mesh* m : bulk)
            if (m != nullptr) SplitCrossedEdges(grid, values, *m);
        f.CleanandRepair();
    }
    std::vector<Mesh*> bulk(f.bulkMeshes().begin(), f.bulkMeshes().end());
    std::vector<Element*> gone;
    for (Mesh* m : bulk) {
        if (m == nullptr) continue;
        ElementSeq above = GetElementsFromContour(grid, values, *m, true, false, false, 0.0);
        ElementSeq crossed = GetElementsFromContour(grid, values, *m, false, false, true, 0.0);
        for (Element* e : above) gone.push_back(e);
        for (Element* e : crossed) {
            NodeSeq nodes;
            e->nodes(nodes);
            double sum = 0;
            for (Node* n : nodes) sum += Value(grid, values, n->position());
            if (sum > eps) gone.push_back(e);
        }
    }
    Mesh& gas = f.gas();
    if (f.dimension() == 2) ResolvePinches(grid, values, gas, gone);
    for (Element* e : gone) e->Transfer(gas);
    f.CleanandRepair();

    std::vector<Coordinate*> points;
    std::set<Coordinate*> seen;
    ElementSeq surface(100);
    static_cast<GasMesh&>(gas).SurfaceElements(surface);
    for (Element* e : surface) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes)
            if (n->point() != nullptr && seen.insert(n->point()).second) points.push_back(n->point());
    }
    const double hmin = grid.MinGridSpace();
    LocationSeq path;
    for (Coordinate* c : points) {
        if (f.dimension() == 2) {
            bool shared = false;
            Location slid;
            if (SlideAlongInterface(grid, values, *c, gas, shared, slid)) {
                c->set(slid);
                continue;
            }
            // An interface point with no crossing on reach stays put rather
            // than walk into the other material.
            if (shared) continue;
        }
        TraceNormal(grid, values, path, *c, f, 0.0, hmin);
        c->set(path[path.count() - 1]);
    }
    f.CleanandRepair();
}
