#include "topography/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "adapt/KeepIntegral.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "fields/OctTree.h"
#include "mesh/Coordinate.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Outline.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"
#include "topography/PatchDose.h"
#include "topography/PlanarHelpers.h"
#include "topography/WorkDir.h"

namespace {

std::string G17(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A cell whose height over its longest side is at most this share of that
// side is no cell: far flatter than any the level set's points make, far
// thicker than the element geometry's own limit of a flat cell.
constexpr double kThinSide = 1e-9;

// Whether every cell of the node's mesh at the node is one of `cells`.
bool OnlyIn(Node& n, const std::vector<Element*>& cells) {
    if (cells.empty()) return false;
    ElementSeq around;
    n.elements(around);
    for (Element* c : around) {
        if (c->mesh() != n.mesh() || c->dimension() != n.mesh()->dim() || c->HasMark(Element::kShell)) continue;
        if (std::find(cells.begin(), cells.end(), c) == cells.end()) return false;
    }
    return true;
}

}  // namespace

TriMesh::TriMesh(FieldServer& f, WorkDir& dir) : f_(f), dir_(dir) {}

std::string TriMesh::PolyText(const LocationSeq& points, const LocationSeq& inner,
                              const std::vector<std::pair<int, int>>& joined) {
    const int n = points.count();
    const int m = inner.count();
    std::string s = std::to_string(n + m) + " 2 1 0\n";
    for (int i = 0; i < n; ++i) {
        s += std::to_string(i + 1) + "   " + G17(points[i].x) + "   " + G17(points[i].y) + "   1\n";
    }
    for (int i = 0; i < m; ++i) {
        s += std::to_string(n + i + 1) + "   " + G17(inner[i].x) + "   " + G17(inner[i].y) + "   0\n";
    }
    s += std::to_string(n + static_cast<int>(joined.size())) + " 0\n";
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i % n + 1) + "\n";
    for (size_t k = 0; k < joined.size(); ++k) {
        s += std::to_string(n + static_cast<int>(k) + 1) + " " + std::to_string(joined[k].first + 1) + " " +
             std::to_string(joined[k].second + 1) + "\n";
    }
    s += "0\n";
    return s;
}

std::string TriMesh::RunJob(const std::string& name, const LocationSeq& points, const LocationSeq& inner,
                            const std::vector<std::pair<int, int>>& joined) {
    if (points.count() < 3) throw TervanError("a polygon of fewer than three points cannot be meshed", {"TERVAN", "REMESH"});
    const std::string base = dir_.Path(name);
    {
        std::ofstream out(base + ".poly");
        out << PolyText(points, inner, joined);
        out.close();
        if (!out) throw TervanError("cannot write \"" + base + ".poly\"", {"TERVAN", "REMESH"});
    }
    const char* home = std::getenv("TRVNHOME");
    if (home == nullptr) throw TervanError("TRVNHOME Environment Variable Not Set", {"TERVAN", "REMESH"});
    // Outputs of an earlier run of the same name must not be read as this
    // run's.
    std::remove((base + ".1.node").c_str());
    std::remove((base + ".1.ele").c_str());
    RunProgram({std::string(home) + "/src/triangle", "-pqY", base}, base + ".log");
    for (const char* end : {".1.node", ".1.ele"}) {
        if (!std::ifstream(base + end)) {
            throw TervanError("triangle wrote no \"" + base + end + "\"", {"TERVAN", "REMESH", "triangle"});
        }
    }
    return base + ".1";
}

void TriMesh::callTri(const LocationSeq& first, const LocationSeq& second, const Material& material,
                      const LocationSeq& inner, double gap,
                      const std::vector<std::pair<Location, Location>>& edges, const LocationSeq& near,
                      double nearGap) {
    LocationSeq all;
    for (int i = 0; i < first.count(); ++i) all.append(first[i]);
    for (int i = 0; i < second.count(); ++i) all.append(second[i]);
    // The points inside the polygon and at least `clear` from each of its
    // segments.
    LocationSeq inside;
    const int n = all.count();
    auto take = [&](const LocationSeq& points, double clear) {
        for (int k = 0; k < points.count(); ++k) {
            const Location& p = points[k];
            bool in = false, close = false;
            for (int i = 0, j = n - 1; i < n && !close; j = i++) {
                const Location& a = all[i];
                const Location& b = all[j];
                if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
                const double dx = b.x - a.x, dy = b.y - a.y;
                const double len2 = dx * dx + dy * dy;
                const double t =
                    len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
                close = std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) < clear;
            }
            if (in && !close) inside.append(p);
        }
    };
    take(inner, gap);
    take(near, nearGap);
    // A vertex's index among the polygon's points followed by the inner
    // and near points taken, or -1.
    auto index = [&](const Location& q) {
        for (int i = 0; i < inside.count(); ++i)
            if (inside[i].x == q.x && inside[i].y == q.y) return n + i;
        for (int i = 0; i < n; ++i)
            if (all[i].x == q.x && all[i].y == q.y) return i;
        return -1;
    };
    // A side that meets the polygon's sides (a concave outline) is left
    // out, and each is given once. The test is exact: a side that only
    // touches the polygon is told from one that clears it whatever the
    // rounding. A side from one of the polygon's own points may share that
    // point with the polygon's two sides there, but not run along either;
    // one between two of them must also pass inside the polygon (a chord,
    // not a short cut across a notch).
    auto meets = [&](const Location& a, const Location& b) {
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const Location& u = all[j];
            const Location& v = all[i];
            const bool atU = (u.x == a.x && u.y == a.y) || (u.x == b.x && u.y == b.y);
            const bool atV = (v.x == a.x && v.y == a.y) || (v.x == b.x && v.y == b.y);
            if (atU && atV) return true;
            if (atU || atV) {
                const Location& shared = atU ? u : v;
                const Location& far = atU ? v : u;
                const Location& other = shared.x == a.x && shared.y == a.y ? b : a;
                if (Orient2D(shared, other, far) == 0 &&
                    (far.x - shared.x) * (other.x - shared.x) + (far.y - shared.y) * (other.y - shared.y) > 0.0)
                    return true;
                continue;
            }
            const int d1 = Orient2D(u, v, a), d2 = Orient2D(u, v, b);
            const int d3 = Orient2D(a, b, u), d4 = Orient2D(a, b, v);
            if (d1 == 0 && d2 == 0) {
                // On one line (a kept side in line with a straight stretch
                // of the outline beyond its end): they meet only where
                // they overlap.
                const bool alongX =
                    std::fabs(v.x - u.x) + std::fabs(b.x - a.x) >= std::fabs(v.y - u.y) + std::fabs(b.y - a.y);
                const double u0 = alongX ? u.x : u.y, v0 = alongX ? v.x : v.y;
                const double a0 = alongX ? a.x : a.y, b0 = alongX ? b.x : b.y;
                if (std::max(std::min(u0, v0), std::min(a0, b0)) <= std::min(std::max(u0, v0), std::max(a0, b0)))
                    return true;
                continue;
            }
            if ((d1 != d2 || d1 == 0) && (d3 != d4 || d3 == 0)) return true;
        }
        return false;
    };
    auto insidePolygon = [&](const Location& p) {
        bool in = false;
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const Location& a = all[i];
            const Location& b = all[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    // A side that passes a vertex between its ends by no more than the
    // rounding of their coordinates (a kept side under a new surface whose
    // one point is that side's middle) is left out too: Triangle would
    // close a cell on the side and that vertex, a cell of no area. One
    // through the vertex exactly is split there by Triangle, and stays.
    auto grazes = [&](const Location& a, const Location& b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        auto near = [&](const Location& q) {
            if ((q.x == a.x && q.y == a.y) || (q.x == b.x && q.y == b.y)) return false;
            const double t = (q.x - a.x) * dx + (q.y - a.y) * dy;
            if (!(t > 0.0 && t < len2)) return false;
            return std::fabs(dx * (q.y - a.y) - dy * (q.x - a.x)) <= kThinSide * len2 && Orient2D(a, b, q) != 0;
        };
        for (int i = 0; i < n; ++i)
            if (near(all[i])) return true;
        for (int i = 0; i < inside.count(); ++i)
            if (near(inside[i])) return true;
        return false;
    };
    std::vector<std::pair<int, int>> joined;
    for (const auto& [a, b] : edges) {
        int i = index(a), j = index(b);
        if (i < 0 || j < 0 || i == j) continue;
        if (i > j) std::swap(i, j);
        if (std::find(joined.begin(), joined.end(), std::make_pair(i, j)) != joined.end() || meets(a, b) ||
            grazes(a, b))
            continue;
        if (j < n && !insidePolygon((a + b) * 0.5)) continue;
        joined.emplace_back(i, j);
    }
    std::string name = regions_.empty() ? "triCoord" : "triCoord" + std::to_string(regions_.size() + 1);
    // The kept sides only hold a profile in place; an outline Triangle
    // cannot mesh with them (sides meeting too closely for its arithmetic)
    // is meshed without them rather than refused.
    std::string made;
    try {
        made = RunJob(name, all, inside, joined);
    } catch (const TervanError&) {
        if (joined.empty()) throw;
        made = RunJob(name, all, inside);
    }
    regions_.emplace_back(made, &material);
}

void TriMesh::outputGasData(const LocationSeq& surface, int flag) {
    if (f_.gasMesh() == nullptr) throw TervanError("the structure has no gas mesh", {"TERVAN", "REMESH"});
    Location lo, hi;
    f_.gas().BoundingBox(lo, hi);
    const double x0 = MinX(surface).x - 1e-5;
    LocationSeq all;
    for (int i = 0; i < surface.count(); ++i) all.append(surface[i]);
    // The flat top is split into pieces about as long as the band is high
    // (never more pieces than the surface has): with Triangle's segments
    // kept whole (-Y) one long top segment over a fine surface leaves the
    // refinement slivers it can only fight point by point.
    const double width = hi.y - lo.y;
    int pieces = static_cast<int>(std::ceil(width / 1e-5));
    pieces = std::max(1, std::min(pieces, surface.count() - 1));
    for (int i = 0; i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces;
        const double y = flag == 0 ? lo.y + t * width : hi.y - t * width;
        all.append(Location(x0, i == pieces ? (flag == 0 ? hi.y : lo.y) : y, 0.0));
    }
    gas_ = RunJob("triCoordGas", all);
}

void TriMesh::Commit(::Mesh* from, const std::vector<Element*>& band) {
    std::vector<::Mesh*> made;
    // A region's node takes values from an older node of its own material
    // only: on the border of another material (a layer grown on silicon)
    // that material's values are not the new region's, and a layer grown
    // starts empty there. A grown layer (no cells replaced) starts empty on
    // its own material too: the repair that joins it to the older mesh
    // weighs the shared node's two values by its share of each side, and
    // the older mesh's total stays as it was.
    // The new nodes whose values only the new regions' cells weigh: the
    // interpolated ones, and the ones on a node of `from` that only the
    // cells the regions replace held.
    std::vector<Node*> interpolated;
    auto seed = [&](::Mesh& m, bool region) {
        interpolated.clear();
        for (Node* n : m.Nodes()) {
            Node* older = nullptr;
            for (Node* o : n->point()->nodes()) {
                if (o == n || o->mesh() == nullptr) continue;
                if (std::find(made.begin(), made.end(), o->mesh()) != made.end() || o->mesh() == &m) continue;
                if (region && !(FieldServer::RegionOf(*o->mesh()) == FieldServer::RegionOf(m))) continue;
                older = o;
                break;
            }
            if (older != nullptr) {
                if (from == nullptr && region) continue;  // a grown layer's node keeps its zero
                n->CopyData(*older);
                if (older->mesh() == from && OnlyIn(*older, band)) interpolated.push_back(n);
            } else if (from != nullptr) {
                if (Element* e = f_.GetOctTree().GetElementAt(n->position(), from)) {
                    e->Interpolate(*n);
                    interpolated.push_back(n);
                }
            }
        }
    };
    try {
        for (const auto& [base, material] : regions_) {
            ::Mesh& m = ReadTri(f_, base, *material);
            made.push_back(&m);
            seed(m, true);
            if (!band.empty()) {
                std::vector<Element*> cells;
                ElementIter it = m.elements();
                while (++it) {
                    Element* e = it.current();
                    if (e != nullptr && !e->HasMark(Element::kShell) && e->dimension() == m.dim()) cells.push_back(e);
                }
                Excess left{material, KeepPatchIntegrals(f_, cells, interpolated, f_, band), {}};
                if (!left.fields.empty()) {
                    for (Node* n : CornersOf(cells)) left.corners.push_back(n->position());
                    excess_.push_back(std::move(left));
                }
            }
        }
        if (!gas_.empty()) seed(ReadGasTri(f_, gas_), false);
    } catch (...) {
        for (::Mesh* m : made) f_.MeshDelete(*m);
        throw;
    }
}
