#include "doping/ImplantWork.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "adapt/Adaptation.h"
#include "batch/SolutionID.h"
#include "doping/BeamChords.h"
#include "doping/ImpData.h"
#include "doping/ImpFrame.h"
#include "doping/Implant.h"
#include "doping/ImplantElement.h"
#include "doping/ImplantRefine.h"
#include "doping/ImplantTables.h"
#include "doping/NodeShares.h"
#include "doping/SurfaceMask.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "mesh/ReflectInfo.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/StructureFile.h"

namespace {

// How far, against the profile's largest value, the profile may stray
// from the straight line along an edge before the edge's mesh is refined
// (cells about as deep as the profile's spread, which hold its dose well,
// stray by up to 12 %), and how little it strays once refined (an edge
// many spreads long down the tail, that many times less): within 1 %
// every line through a layer of irregular cells holds the dose to better
// than 1 %.
constexpr double kProfileTrigger = 0.15;
constexpr double kProfileTolerance = 0.01;

double CpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_usec * 1e-6 + u.ru_utime.tv_sec;
}

const Material* MaterialOf(const Mesh& m) { return dynamic_cast<const Material*>(&FieldServer::RegionOf(m)); }

bool IsSpecies(const ImpData& t, const char* name) {
    SolutionID* s = MatchSolutionID(name);
    return s != nullptr && t.species() == s && t.massKey() == s->atomicMass();
}

void RequireSpecies(const char* name) {
    if (MatchSolutionID(name) == nullptr)
        throw TervanError(std::string("Building Implants without ") + name + " defined", {"TERVAN", "IMPLANT"});
}

// How deep below node n, along the unit direction d, the first row of
// cells ends: the mean depth of the nodes of n's cells that are not on
// the surface (those without a positive `onSurface` entry); 0 when there
// is none below.
double RowDepth(const Node& n, const std::vector<Element*>& cells, const Location& d,
                const std::unordered_map<const Node*, size_t>& index, const std::vector<double>& onSurface) {
    const Location p = n.position();
    double sum = 0.0;
    int count = 0;
    for (Element* c : cells) {
        NodeSeq ns(8);
        c->nodes(ns);
        for (Node* x : ns) {
            auto it = index.find(x);
            if (x == &n || it == index.end() || onSurface[it->second] > 0.0) continue;
            const double t = (x->position() - p).Dot(d);
            if (t > 0.0) {
                sum += t;
                ++count;
            }
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// The measure of a source's entry corners seen along the unit direction
// d: the length or area of their projection across the beam; 1 in 1D.
double AcrossBeam(const std::vector<Location>& corners, const Location& d) {
    if (corners.size() == 2) {
        const Location e = corners[1] - corners[0];
        return (e - d * d.Dot(e)).Length();
    }
    if (corners.size() < 3) return 1.0;
    double area = 0.0;
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        area += 0.5 * d.Dot((corners[i] - corners[0]).Cross(corners[i + 1] - corners[0]));
    return std::fabs(area);
}

// The ions the sources put into a mesh at the corners of their entry
// surfaces, node by node: each source element's ions (dose, by source) go
// to the nodes at its corners on mesh k's entry in equal shares, with
// equal shares of its measure as it is (surface) and as the beam sees it
// (across). Vectors in the order of nodes.
struct EntryIons {
    std::vector<Node*> nodes;
    std::unordered_map<const Node*, size_t> index;
    std::vector<double> mass, ions, surface, across;
};

EntryIons GatherEntryIons(Mesh& mesh, const std::vector<std::unique_ptr<ImplantElement>>& sources, int k,
                          const std::vector<double>& dose) {
    EntryIons g;
    for (Node* n : mesh.Nodes())
        if (n != nullptr) {
            g.index.emplace(n, g.nodes.size());
            g.nodes.push_back(n);
        }
    const size_t count = g.nodes.size();
    g.mass.assign(count, 0.0);
    g.ions.assign(count, 0.0);
    g.surface.assign(count, 0.0);
    g.across.assign(count, 0.0);
    for (const auto& [n, share] : NodeShares(mesh)) {
        auto it = g.index.find(n);
        if (it != g.index.end()) g.mass[it->second] = share;
    }
    // Corners are found by their point; one carried onto a buried layer's
    // entry goes to the nearest node that has a share of the mesh.
    std::map<std::tuple<double, double, double>, size_t> at;
    for (size_t i = 0; i < count; ++i) {
        Location p = g.nodes[i]->position();
        if (g.mass[i] > 0.0) at.emplace(std::make_tuple(p.x, p.y, p.z), i);
    }
    const Location d = ImpDir * (1.0 / ImpDir.Length());
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto& src = sources[i];
        const double total = dose[i];
        if (!(total > 0.0)) continue;
        const std::vector<Location> corners = src->EntryCorners(k);
        if (corners.empty()) continue;
        const double share = total / corners.size();
        const double part = src->SurfaceMeasure() / corners.size();
        const double seen = AcrossBeam(corners, d) / corners.size();
        for (const Location& p : corners) {
            auto it = at.find(std::make_tuple(p.x, p.y, p.z));
            size_t best = count;
            if (it != at.end()) {
                best = it->second;
            } else {
                double dist = INFINITY;
                for (size_t j = 0; j < count; ++j) {
                    if (!(g.mass[j] > 0.0)) continue;
                    double dj = (g.nodes[j]->position() - p).Length();
                    if (dj < dist) {
                        dist = dj;
                        best = j;
                    }
                }
            }
            if (best < count) {
                g.ions[best] += share;
                g.surface[best] += part;
                g.across[best] += seen;
            }
        }
    }
    return g;
}

// The cells of the mesh's own dimension at each node that has ions.
std::unordered_map<const Node*, std::vector<Element*>> IonStars(Mesh& mesh, const EntryIons& g) {
    std::unordered_map<const Node*, std::vector<Element*>> stars;
    for (size_t i = 0; i < g.nodes.size(); ++i)
        if (g.ions[i] > 0.0) stars[g.nodes[i]];
    auto collect = [&](auto& list) {
        for (auto* c : list) {
            if (c == nullptr || c->HasMark(Element::kShell)) continue;
            NodeSeq ns(8);
            c->nodes(ns);
            for (Node* x : ns) {
                auto it = stars.find(x);
                if (it != stars.end()) it->second.push_back(c);
            }
        }
    };
    if (mesh.dim() == 1)
        collect(mesh.Edges());
    else if (mesh.dim() == 2)
        collect(mesh.Faces());
    else
        collect(mesh.Volumes());
    return stars;
}

// Scales values so that the piecewise linear field (the cells' measures
// shared among their corners) holds the ions the mesh takes; where no node
// holds any, each node with ions takes them over its own share.
void KeepIons(const EntryIons& g, std::vector<double>& values) {
    double total = 0.0, held = 0.0;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        if (!(g.ions[i] > 0.0) || !(g.mass[i] > 0.0)) continue;
        total += g.ions[i];
    }
    for (size_t i = 0; i < g.nodes.size(); ++i) held += values[i] * g.mass[i];
    if (!(held > 0.0)) {
        for (size_t i = 0; i < g.nodes.size(); ++i)
            values[i] = g.ions[i] > 0.0 && g.mass[i] > 0.0 ? g.ions[i] / g.mass[i] : 0.0;
        return;
    }
    for (double& v : values) v *= total / held;
}

// Ions of a sampled layer that no node sees (a profile far thinner than
// the cells) put at their entry corners: a node's value falls linearly to
// 0 across the first row of cells, twice its ions per unit of surface over
// the depth of that row below it, then the mesh is kept to the ions
// (KeepIons). Values in the order of the mesh's nodes.
std::vector<double> SurfaceDoses(Mesh& mesh, const std::vector<std::unique_ptr<ImplantElement>>& sources, int k,
                                 const std::vector<double>& dose) {
    const EntryIons g = GatherEntryIons(mesh, sources, k, dose);
    auto stars = IonStars(mesh, g);
    const Location d = ImpDir * (1.0 / ImpDir.Length());
    std::vector<double> values(g.nodes.size(), 0.0);
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        if (!(g.ions[i] > 0.0) || !(g.mass[i] > 0.0)) continue;
        const double depth = RowDepth(*g.nodes[i], stars[g.nodes[i]], d, g.index, g.ions);
        values[i] = depth > 0.0 && g.surface[i] > 0.0 ? 2.0 * g.ions[i] / (g.surface[i] * depth)
                                                      : g.ions[i] / g.mass[i];
    }
    KeepIons(g, values);
    return values;
}

// Whether the line from node n along the unit direction d goes into one
// of n's cells (along one of their sides included). A cell that is not a
// simplex counts as entered.
bool Enters(const Node& n, const std::vector<Element*>& cells, const Location& d) {
    const Location p = n.position();
    for (Element* c : cells) {
        NodeSeq ns(8);
        c->nodes(ns);
        std::vector<Location> rest;
        for (Node* x : ns)
            if (x != &n) rest.push_back(x->position() - p);
        if (rest.size() == 1) {
            if (rest[0].Dot(d) > 0.0) return true;
        } else if (rest.size() == 2 && ns.count() == 3) {
            auto cross = [](const Location& a, const Location& b) { return a.x * b.y - a.y * b.x; };
            const double whole = cross(rest[0], rest[1]);
            const double slack = 1e-9 * rest[0].Length() * rest[1].Length();
            if (whole == 0.0) continue;
            const double sign = whole > 0.0 ? 1.0 : -1.0;
            if (sign * cross(rest[0], d) >= -slack * d.Length() && sign * cross(d, rest[1]) >= -slack * d.Length())
                return true;
        } else if (rest.size() == 3 && ns.count() == 4 && c->Type() == Element::kVolume) {
            // d = a r0 + b r1 + c r2 with a, b, c not negative.
            const double det = rest[0].Dot(rest[1].Cross(rest[2]));
            if (det == 0.0) continue;
            const double a = d.Dot(rest[1].Cross(rest[2])) / det;
            const double b = rest[0].Dot(d.Cross(rest[2])) / det;
            const double cc = rest[0].Dot(rest[1].Cross(d)) / det;
            if (a >= -1e-9 && b >= -1e-9 && cc >= -1e-9) return true;
        } else {
            return true;
        }
    }
    return false;
}

// Enters, or for a node on a reflecting side across the beam, the line
// goes into the mirror image of one of its cells beyond the side.
bool EntersOrMirror(const Node& n, const std::vector<Element*>& cells, const Location& d, const ReflectInfo* sides,
                    int dim) {
    if (Enters(n, cells, d)) return true;
    if (sides == nullptr) return false;
    const Location p = n.position();
    const bool y = dim > 1 && (sides->OnBorder(ReflectLeft, p) || sides->OnBorder(ReflectRight, p));
    const bool z = dim > 2 && (sides->OnBorder(ReflectFront, p) || sides->OnBorder(ReflectBack, p));
    if (y && Enters(n, cells, Location(d.x, -d.y, d.z))) return true;
    if (z && Enters(n, cells, Location(d.x, d.y, -d.z))) return true;
    return y && z && Enters(n, cells, Location(d.x, -d.y, -d.z));
}

// A layer whose model stops every ion at its surface (a very dense mask):
// the profile is far thinner than any cell, and where in the layer the
// ions stop the model does not say, only that it keeps them. Each line
// along the beam through the layer holds the ions per unit area across the
// beam at the point where it enters (each node's ions over its share of
// the entry surface seen along the beam, linear between nodes), falling
// linearly from twice that over the depth they are spread over to 0 at
// that depth. Where the cells lie in rows under the entry that depth is
// the first row's; elsewhere it is the chord's whole length, to where the
// line leaves the layer: a function linear along the beam is one the
// cells hold exactly whatever their shapes, so that every line through a
// flat layer holds the areal dose. Across the first row alone it did not
// under a finely divided surface over scattered inner points (the fans of
// thin triangles that a deposit leaves), nor at a reflecting side that
// one cell spans from top to foot. The values are then kept to the
// layer's ions (KeepIons). Values in the order of the mesh's nodes.
std::vector<double> DenseDoses(Mesh& mesh, const std::vector<std::unique_ptr<ImplantElement>>& sources, int k,
                               const std::vector<double>& dose, const ReflectInfo* sides) {
    const EntryIons g = GatherEntryIons(mesh, sources, k, dose);
    const size_t count = g.nodes.size();
    std::vector<double> q(count, 0.0);
    for (size_t i = 0; i < count; ++i)
        if (g.ions[i] > 0.0 && g.across[i] > 0.0) q[i] = g.ions[i] / g.across[i];
    auto stars = IonStars(mesh, g);
    const BeamChords chords(mesh, ImpDir, sides);
    const double tol = chords.tolerance();
    auto arealAt = [&](const BorderCrossing& c) {
        double v = 0.0;
        for (int j = 0; j < c.count; ++j) {
            auto it = g.index.find(c.nodes[j]);
            if (it != g.index.end()) v += c.weights[j] * q[it->second];
        }
        return v;
    };
    // Each node's depth below where its line enters, the chord's length
    // and the areal dose where it enters (length 0: none).
    std::vector<double> depth(count, -1.0), length(count, 0.0), areal(count, 0.0);
    std::vector<BorderCrossing> xs;
    for (size_t i = 0; i < count; ++i) {
        if (!(g.mass[i] > 0.0)) continue;
        chords.Crossings(g.nodes[i]->position(), xs);
        const BorderCrossing* before = nullptr;
        const BorderCrossing* after = nullptr;
        bool on = false;
        for (const BorderCrossing& c : xs) {
            if (c.t < -tol)
                before = &c;
            else if (c.t <= tol)
                on = true;
            else if (after == nullptr)
                after = &c;
        }
        if (on && q[i] > 0.0 && after != nullptr &&
            EntersOrMirror(*g.nodes[i], stars[g.nodes[i]], chords.direction(), sides, mesh.dim())) {
            // On the border where the line crosses it into the layer.
            depth[i] = 0.0;
            length[i] = after->t;
            areal[i] = q[i];
        } else if (before != nullptr) {
            depth[i] = -before->t;
            if (after != nullptr && !on) {
                length[i] = after->t - before->t;
                areal[i] = arealAt(*before);
            }
        } else if (on) {
            depth[i] = 0.0;  // where the line enters without ions
        }
    }
    // Cells that lie in rows under the entry (a layer made on a grid, a 1D
    // layer) hold a profile across the first row exactly: the ions stay
    // there, as near the entry as the cells allow. That needs the nearest
    // inner nodes at one depth and no cell from the entry reaching deeper.
    double first = INFINITY;
    for (size_t i = 0; i < count; ++i)
        if (depth[i] > tol) first = std::min(first, depth[i]);
    bool rows = std::isfinite(first);
    if (rows) {
        const double slack = std::max(tol, 1e-6 * first);
        auto check = [&](auto& list) {
            for (auto* c : list) {
                if (!rows) return;
                if (c == nullptr || c->HasMark(Element::kShell)) continue;
                NodeSeq ns(8);
                c->nodes(ns);
                bool top = false, deep = false;
                for (Node* x : ns) {
                    auto it = g.index.find(x);
                    if (it == g.index.end() || depth[it->second] < 0.0) continue;
                    top = top || depth[it->second] <= tol;
                    deep = deep || depth[it->second] > first + slack;
                }
                rows = !(top && deep);
            }
        };
        if (mesh.dim() == 1)
            check(mesh.Edges());
        else if (mesh.dim() == 2)
            check(mesh.Faces());
        else
            check(mesh.Volumes());
    }
    std::vector<double> values(count, 0.0);
    for (size_t i = 0; i < count; ++i) {
        const double h = rows ? std::min(first, length[i]) : length[i];
        if (!(h > tol) || !(depth[i] < h)) continue;
        values[i] = 2.0 * areal[i] / h * (1.0 - depth[i] / h);
    }
    KeepIons(g, values);
    return values;
}

// A flat layer's profile is held alike by every line through the layer
// along the beam only where each cell spans two neighbouring rows of
// nodes at one depth and nothing between: nodes left between two rows
// (points the remeshing put inside the layer and no split took away)
// sample the profile at their own depths, and the lines through their
// cells take the profile's bend between the rows, which the lines beside
// them, crossing the chord, do not (a 30 nm poly layer held phosphorus
// 7 % less along the lines through such points over the grid's nodes
// below than between them; the refined rows of a 50 nm layer left such
// points beside the grid's nodes too, and arsenic 1.6 % more there). A
// group of joined nodes none of which is in a row, whose neighbours
// outside it all lie in rows no more than `band` apart from the highest
// to the deepest, takes the values on the straight lines between the rows
// just above and below each of its nodes (one at a row's depth keeps its
// value and is of that row): its cells then hold the chords, as those
// beside them do. A group in a deeper band (a layer's inside meshed
// coarsely against the profile) is left as sampled. Values in the order
// of the mesh's nodes; only meshes of two dimensions.
void BetweenRows(Mesh& mesh, double band, std::vector<double>& values) {
    if (mesh.dim() != 2 || !(band > 0.0)) return;
    const Location u = ImpDir * (1.0 / ImpDir.Length());
    const Location w(-u.y, u.x, 0.0);
    std::unordered_map<const Node*, size_t> index;
    std::vector<Node*> nodes;
    for (Node* n : mesh.Nodes())
        if (n != nullptr) {
            index.emplace(n, nodes.size());
            nodes.push_back(n);
        }
    const size_t count = nodes.size();
    std::vector<char> between(count, 0);
    for (size_t j = 0; j < count; ++j) {
        const Node& n = *nodes[j];
        const Location p = n.position();
        // In a row: a neighbour at the same depth on either side across
        // the beam, or one along the mesh's boundary (two points the
        // remeshing happened to put at one depth are no row).
        bool left = false, right = false, border = false;
        for (const OEdge& o : n.edgeList()) {
            const Location e = o.edge->Other(n)->position() - p;
            if (!(std::fabs(u.Dot(e)) <= 1e-6 * e.Length())) continue;
            border = border || o.edge->HasMark(Element::kOnBoundary);
            (w.Dot(e) < 0.0 ? left : right) = true;
        }
        between[j] = !(border || (left && right));
    }
    std::vector<char> seen(count, 0);
    std::vector<double> out(values);
    for (size_t j0 = 0; j0 < count; ++j0) {
        if (!between[j0] || seen[j0]) continue;
        std::vector<size_t> group{j0}, rim;
        seen[j0] = 1;
        for (size_t g = 0; g < group.size(); ++g)
            for (const OEdge& o : nodes[group[g]]->edgeList()) {
                auto it = index.find(o.edge->Other(*nodes[group[g]]));
                if (it == index.end()) continue;
                const size_t q = it->second;
                if (between[q]) {
                    if (!seen[q]) {
                        seen[q] = 1;
                        group.push_back(q);
                    }
                } else {
                    rim.push_back(q);
                }
            }
        if (rim.empty()) continue;
        double top = INFINITY, bottom = -INFINITY;
        for (size_t q : rim) {
            top = std::min(top, u.Dot(nodes[q]->position()));
            bottom = std::max(bottom, u.Dot(nodes[q]->position()));
        }
        const double h = bottom - top, tol = 1e-6 * h;
        if (!(h > 0.0) || h > band) continue;
        // The rim's rows by depth, each its nodes across the beam with
        // their values; a node of the group at the depth of one (a row's
        // node whose neighbours along it the cells do not reach) is of
        // that row and keeps its value.
        using Row = std::vector<std::pair<double, double>>;
        std::map<double, Row> rows;
        auto rowAt = [&rows, tol](double d) {
            auto it = rows.lower_bound(d - tol);
            return it != rows.end() && it->first <= d + tol ? it : rows.end();
        };
        for (size_t q : rim) {
            const Location r = nodes[q]->position();
            const double d = u.Dot(r);
            auto it = rowAt(d);
            if (it == rows.end()) it = rows.emplace(d, Row()).first;
            it->second.emplace_back(w.Dot(r), values[q]);
        }
        std::vector<size_t> inner;
        for (size_t q : group) {
            const Location r = nodes[q]->position();
            auto it = rowAt(u.Dot(r));
            if (it != rows.end())
                it->second.emplace_back(w.Dot(r), values[q]);
            else
                inner.push_back(q);
        }
        for (auto& row : rows) std::sort(row.second.begin(), row.second.end());
        // A row's value across the beam: linear between its nodes, the
        // nearest one's beyond its ends.
        auto along = [](const Row& row, double l) {
            auto it = std::lower_bound(row.begin(), row.end(), std::make_pair(l, -HUGE_VAL));
            if (it == row.begin()) return row.front().second;
            if (it == row.end()) return row.back().second;
            const auto& [l1, v1] = *it;
            const auto& [l0, v0] = *(it - 1);
            return l1 > l0 ? v0 + (v1 - v0) * (l - l0) / (l1 - l0) : v1;
        };
        std::vector<std::pair<size_t, double>> chords;
        for (size_t q : inner) {
            const Location r = nodes[q]->position();
            const double d = u.Dot(r), l = w.Dot(r);
            auto below = rows.upper_bound(d);
            if (below == rows.begin() || below == rows.end()) break;
            auto above = std::prev(below);
            if (!(d > above->first + tol) || !(d < below->first - tol)) break;
            const double t = (d - above->first) / (below->first - above->first);
            chords.emplace_back(q, (1.0 - t) * along(above->second, l) + t * along(below->second, l));
        }
        if (chords.size() != inner.size()) continue;
        for (const auto& [q, v] : chords) out[q] = v;
    }
    values.swap(out);
}

// A source element's lateral centre (along ImpLat) and its index.
struct Extent {
    double centre;
    int index;
};

// The profile sampled at the nodes of a mesh, each source element's share
// scaled so that the piecewise linear field holds the ions that element
// sends into the mesh (want, by source), exactly where no reflecting side
// is near. Sampled at the nodes, a
// profile loses what falls where the mesh has no nodes (above a flat
// surface under a tilted beam, in the gas beside a wall) and misses or
// overcounts one narrower than the cells; the scaling puts that back
// where the element's ions are. An element whose profile no node sees at
// all has its ions put at its entry corners (SurfaceDoses). In two
// dimensions nodes between a flat layer's rows within `band` take the
// chords between the rows (BetweenRows). Values in the order of the
// mesh's nodes.
std::vector<double> SampledDoses(Mesh& mesh, const std::vector<std::unique_ptr<ImplantElement>>& sources, int k,
                                 const std::vector<double>& want, const ReflectInfo* sides,
                                 const std::vector<Extent>& order, double halfWidth,
                                 const std::vector<SurfaceElement>& surface, double band) {
    const std::unordered_map<const Node*, double> shares = NodeShares(mesh);
    double reach = 0.0, depth = 0.0;
    for (const auto& src : sources) {
        reach = std::max(reach, src->LateralReach(k));
        depth = std::max(depth, src->DepthReach(k));
    }
    // How far from a side, across it, a source's response reaches.
    const double l = ImpDir.Length();
    const double acrossY = std::fabs(ImpDir.y) / l * depth + reach * (std::fabs(ImpLat.y) + std::fabs(ImpFnt.y));
    const double acrossZ = std::fabs(ImpDir.z) / l * depth + reach * (std::fabs(ImpLat.z) + std::fabs(ImpFnt.z));
    auto near = [sides](ReflectSide side, double at, double within) {
        return sides->Flagged(side) && std::fabs(at - sides->Position(side)) <= within;
    };
    // Each node's nonzero contributions, source by source: the scale of
    // a source is known only once every node has been seen.
    std::vector<size_t> start{0};
    std::vector<std::pair<int, double>> parts;
    std::vector<double> sampled(sources.size(), 0.0);
    for (Node* n : mesh.Nodes()) {
        if (n == nullptr) continue;
        const Location p = n->position();
        auto sh = shares.find(n);
        const double share = sh != shares.end() ? sh->second : 0.0;
        auto window = [&](const Location& at, auto&& visit) {
            if (sides == nullptr) {
                for (size_t i = 0; i < sources.size(); ++i) visit(static_cast<int>(i));
                return;
            }
            const double l = ImpLat.Dot(at);
            auto it = std::lower_bound(order.begin(), order.end(), l - reach - halfWidth,
                                       [](const Extent& e, double x) { return e.centre < x; });
            for (; it != order.end() && it->centre <= l + reach + halfWidth; ++it) visit(it->index);
        };
        window(p, [&](int i) {
            const double v = sources[i]->Value(k, p);
            const double own = sources[i]->continued() ? sources[i]->Value(k, p, true) : v;
            if (v != 0.0) parts.emplace_back(i, v);
            sampled[i] += own * share;
        });
        if (sides != nullptr) {
            // What a source sends across a reflecting side is its own: the
            // element continued beyond the side brings the same back in
            // (its values above), and the scale is found from the source's
            // whole response, the part across the side counted at the
            // nodes' mirror images.
            std::vector<double> ys{p.y}, zs{p.z};
            if (near(ReflectLeft, p.y, acrossY)) ys.push_back(2.0 * sides->Position(ReflectLeft) - p.y);
            if (near(ReflectRight, p.y, acrossY)) ys.push_back(2.0 * sides->Position(ReflectRight) - p.y);
            if (mesh.dim() > 2 && near(ReflectFront, p.z, acrossZ))
                zs.push_back(2.0 * sides->Position(ReflectFront) - p.z);
            if (mesh.dim() > 2 && near(ReflectBack, p.z, acrossZ))
                zs.push_back(2.0 * sides->Position(ReflectBack) - p.z);
            for (size_t iy = 0; iy < ys.size(); ++iy)
                for (size_t iz = 0; iz < zs.size(); ++iz) {
                    if (iy == 0 && iz == 0) continue;  // the node itself
                    const Location at(p.x, ys[iy], zs[iz]);
                    window(at, [&](int i) { sampled[i] += share * sources[i]->Value(k, at, true); });
                }
        }
        start.push_back(parts.size());
    }
    std::vector<double> scale(sources.size(), 0.0), lumped(sources.size(), 0.0);
    bool anyLumped = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!(want[i] > 0.0)) continue;
        // Below this the nodes see only the far tails of the profile.
        if (sampled[i] > 1e-12 * want[i]) {
            scale[i] = want[i] / sampled[i];
        } else {
            lumped[i] = want[i];
            anyLumped = true;
        }
    }
    const bool smoothed = mesh.dim() == 2 && !order.empty();
    if (smoothed) {
        // A source's own response is held by the cells only as well as
        // they resolve its lateral edges, which its neighbours' responses
        // make up for: the ratio is taken over the sources of the same
        // flat run of surface within six lateral spreads, and then kept to
        // the mesh's whole dose.
        // The ratios swing with the period of the cells the profile falls
        // in (a layer deposited as one row of cells over a coarse grid: a
        // fan of thin triangles over each long edge of the grid below), a
        // period that may be longer than the profile's lateral reach. The
        // window also spans four times the widest of those cells across
        // the beam, and weighs its sources by a tent: a tent as wide as two
        // periods averages the swing out. The windowed sums hold the tent
        // only as well as the nodes across the beam sample it, and its
        // kinks between nodes a wide cell apart are cut off or filled in,
        // by a share that falls as the square of the cell over the tent's
        // half width: at two cells the columns of an 80 nm poly layer over
        // a grid of 0.1 um swung by 2.4 % with the pattern of its rows.
        double widest = 0.0;
        std::unordered_set<const Node*> touched;
        {
            size_t j = 0;
            for (Node* n : mesh.Nodes()) {
                if (n == nullptr) continue;
                if (start[j + 1] > start[j]) touched.insert(n);
                ++j;
            }
        }
        const Location lat = ImpLat * (1.0 / ImpLat.Length());
        for (Face* f : mesh.Faces()) {
            if (f == nullptr || f->HasMark(Element::kShell)) continue;
            NodeSeq ns(8);
            f->nodes(ns);
            double lo = INFINITY, hi = -INFINITY;
            bool seen = false;
            for (Node* x : ns) {
                if (x == nullptr) continue;
                seen = seen || touched.count(x) != 0;
                const double at = lat.Dot(x->position());
                lo = std::min(lo, at);
                hi = std::max(hi, at);
            }
            if (seen) widest = std::max(widest, hi - lo);
        }
        const double within = std::max(reach / 2.0, 4.0 * widest);
        auto tent = [within](double d) { return std::max(0.0, 1.0 - std::fabs(d) / within); };
        auto samePlane = [&surface, within](int i, int j) {
            const Location& n = surface[i].normal;
            return (surface[j].normal - n).Length() < 1e-6 &&
                   std::fabs(n.Dot(surface[j].position - surface[i].position)) < 1e-6 * within;
        };
        std::vector<double> smooth(sources.size(), 0.0);
        size_t lo = 0, hi = 0;
        for (size_t q = 0; q < order.size(); ++q) {
            const int i = order[q].index;
            if (!(scale[i] > 0.0)) continue;
            while (order[lo].centre < order[q].centre - within) ++lo;
            while (hi < order.size() && order[hi].centre <= order[q].centre + within) ++hi;
            double w = 0.0, sm = 0.0;
            for (size_t r = lo; r < hi; ++r) {
                const int j = order[r].index;
                if (!(scale[j] > 0.0) || !samePlane(i, j)) continue;
                const double t = tent(order[r].centre - order[q].centre);
                w += t * want[j];
                sm += t * sampled[j];
            }
            smooth[i] = w / sm;
        }
        // Beside a reflecting side a source's window holds the sources on
        // one side of it only, and its own response weighs in the more;
        // but that response meets the side's corner cells (one triangle
        // or two where the side meets an interface, as the diagonals
        // fall), which hold the profile otherwise than the cells inside
        // do, and the columns at the side would take the difference; a
        // source on the side also stands for all those beyond it, which
        // would take its ratio however far it strays from its
        // neighbours' (the ratios swing with the period of the cells
        // below a finely divided surface). The profile goes on across the
        // side as it is inside: such a source takes the mean ratio, by
        // ions, of the sources of the same flat run whose windows the
        // side does not cut, within three windows' half widths of it.
        if (sides != nullptr) {
            const double l = std::fabs(ImpLat.y) / ImpLat.Length();
            std::vector<double> centre(sources.size(), 0.0);
            std::vector<char> cut(sources.size(), 0);
            for (size_t i = 0; i < sources.size(); ++i) {
                if (surface[i].points.empty()) continue;
                Location mean;
                for (const Location& p : surface[i].points) mean += p;
                mean = mean / static_cast<double>(surface[i].points.size());
                centre[i] = ImpLat.Dot(mean);
                cut[i] = near(ReflectLeft, mean.y, within / std::max(l, 1e-12)) ||
                         near(ReflectRight, mean.y, within / std::max(l, 1e-12));
            }
            std::vector<double> kept(smooth);
            for (size_t i = 0; i < sources.size(); ++i) {
                if (!cut[i] || !(scale[i] > 0.0)) continue;
                double w = 0.0, sm = 0.0;
                auto it = std::lower_bound(order.begin(), order.end(), centre[i] - 3.0 * within - halfWidth,
                                           [](const Extent& e, double x) { return e.centre < x; });
                for (; it != order.end() && it->centre <= centre[i] + 3.0 * within + halfWidth; ++it) {
                    const int j = it->index;
                    if (cut[j] || !(scale[j] > 0.0) || std::fabs(centre[j] - centre[i]) > 3.0 * within ||
                        !samePlane(static_cast<int>(i), j))
                        continue;
                    w += want[j];
                    sm += want[j] * smooth[j];
                }
                if (w > 0.0) kept[i] = sm / w;
            }
            smooth.swap(kept);
        }
        scale.swap(smooth);
    }
    std::vector<double> values(start.size() - 1, 0.0);
    for (size_t j = 0; j + 1 < start.size(); ++j)
        for (size_t q = start[j]; q < start[j + 1]; ++q) values[j] += scale[parts[q].first] * parts[q].second;
    BetweenRows(mesh, band, values);
    if (smoothed || (mesh.dim() > 2 && sides != nullptr)) {
        // The whole dose the mesh holds: a source continued beyond a
        // reflecting side brings in what its neighbours send across it,
        // which their own ratios no longer match once they are smoothed.
        // In three dimensions each source keeps its own ratio, and on a
        // layer whose cells sample the profile coarsely the ratios differ
        // from source to source: the mesh is kept to the ions its sources
        // send into it there too.
        double total = 0.0, held = 0.0;
        for (size_t i = 0; i < sources.size(); ++i)
            if (scale[i] > 0.0) total += want[i];
        size_t j = 0;
        for (Node* n : mesh.Nodes()) {
            if (n == nullptr) continue;
            auto sh = shares.find(n);
            if (sh != shares.end()) held += values[j] * sh->second;
            ++j;
        }
        if (held > 0.0)
            for (double& v : values) v *= total / held;
    }
    if (anyLumped) {
        const std::vector<double> corners = SurfaceDoses(mesh, sources, k, lumped);
        for (size_t j = 0; j < values.size(); ++j) values[j] += corners[j];
    }
    return values;
}

}  // namespace

std::unique_ptr<Implant> BuildImplant(const Material* m, const ImpData& table, double energy, double dose,
                                      double tilt, double rotation) {
    int model = table.GetModel(m);
    double at = std::fabs(tilt);
    if (model == kImpGaussian) return std::make_unique<Gaussian>(m, energy, dose, table);
    if (model == kImpTasch || model == kImpDualPearson) {
        RequireSpecies("Boron");
        RequireSpecies("Arsenic");
        RequireSpecies("Phosphorus");
        const bool boron = IsSpecies(table, "Boron");
        if (model == kImpDualPearson && boron && at <= 0.174533) {
            if (energy >= 15.0 && energy <= 80.0) {
                auto dp = std::make_unique<DualPearson>(m, table, energy, dose, tilt, rotation);
                dp->SetThickness(0.0);
                return dp;
            }
            if (energy >= 1.0 && energy < 15.0) return std::make_unique<Tasch>(m, table, energy, dose, at, rotation);
        }
        if (model == kImpTasch && at <= 0.174533 &&
            ((boron && energy >= 1.0 && energy <= 65.0) ||
             (IsSpecies(table, "Arsenic") && energy >= 1.0 && energy <= 180.0) ||
             (IsSpecies(table, "Phosphorus") && energy >= 12.0 && energy <= 180.0)))
            return std::make_unique<Tasch>(m, table, energy, dose, at, rotation);
        out::Write("Outside of Dual Pearson range... Using single Pearson\n");
    }
    return std::make_unique<Pearson>(m, energy, dose, table);
}

std::string ImplantQuery(const Material* m, const ImpData& table, double energy, double dose, double tilt,
                         double rotation) {
    if (!(energy > 0.0) || !std::isfinite(energy))
        throw TervanError("implant: the energy must be above 0 keV", {"TERVAN", "IMPLANT"});
    const double rad = 3.14159265358979323846 / 180.0;
    std::unique_ptr<Implant> model = BuildImplant(m, table, energy, dose, tilt * rad, rotation * rad);
    char buf[100];
    std::snprintf(buf, sizeof buf, "%e %e", model->PeakDepth() / simopts.lengthScale,
                  model->Spread() / simopts.lengthScale);
    return buf;
}

double CheckImplantBeam(int dimension, double energy, double dose, double tilt, double rotation) {
    if (!(energy > 0.0) || !std::isfinite(energy))
        throw TervanError("implant: the energy must be above 0 keV", {"TERVAN", "IMPLANT"});
    if (!(dose >= 0.0) || !std::isfinite(dose))
        throw TervanError("implant: the dose must not be negative", {"TERVAN", "IMPLANT"});
    if (!std::isfinite(tilt) || !std::isfinite(rotation) || std::fabs(tilt) >= 90.0)
        throw TervanError("implant: the tilt must lie within (-90, 90) degrees", {"TERVAN", "IMPLANT"});
    if (dimension != 2) return rotation;
    // Within 0.1 degree (strictly) of a multiple of 90 is that multiple.
    for (double t : {0.0, 90.0, 180.0, 270.0})
        if (rotation > t - 0.1 && rotation < t + 0.1) return t;
    throw TervanError("In 2Dimensions, the allowed rotations are only 0, 90, 180, and 270", {"TERVAN", "IMPLANT"});
}

namespace {

// The mesh's elements of one dimension (nodes, edges or faces).
std::vector<Element*> ElementsOfType(Mesh& m, int type) {
    std::vector<Element*> out;
    if (type == Element::kNode)
        for (Node* n : m.Nodes()) out.push_back(n);
    else if (type == Element::kEdge)
        for (Edge* e : m.Edges()) out.push_back(e);
    else
        for (Face* f : m.Faces()) out.push_back(f);
    return out;
}

// The surface element of the beam over e, facing along the unit normal.
SurfaceElement BeamFacing(Element& e, const Location& normal) {
    SurfaceElement se;
    NodeSeq corners(4);
    e.nodes(corners);
    for (Node* n : corners) se.points.push_back(n->position());
    se.position = e.position();
    se.normal = normal / normal.Length();
    return se;
}

// Adds to surface the border elements of the bulk meshes (of the given
// type) that face the beam direction d across a part of the box no region
// fills: the beam crosses such a part as it crosses the gas. An element
// counts when no other mesh holds it (it borders neither gas nor another
// region) and it lies on no side of the box.
void OpenSurface(FieldServer& s, const Location& d, int type, std::vector<SurfaceElement>& surface) {
    for (Mesh* mm : s.bulkMeshes()) {
        if (mm == nullptr || mm == s.gasMesh() || (mm->kind() != Mesh::kBulk && mm->kind() != Mesh::kAni)) continue;
        for (Element* e : ElementsOfType(*mm, type)) {
            if (e == nullptr || e->HasMark(Element::kShell) || !e->HasMark(Element::kOnBoundary)) continue;
            if (e->isReflect()) continue;
            ElementSeq matches(4);
            e->ElementMatch(matches);
            bool alone = true;
            for (Element* m : matches) {
                Mesh* other = m->mesh();
                if (other != mm && other->kind() != Mesh::kInterface) alone = false;
            }
            if (!alone) continue;
            const Location normal = e->Normal(*mm, *mm);
            if (!(normal.Length() > 0.0) || normal.Dot(d) > -1e-4) continue;
            surface.push_back(BeamFacing(*e, normal));
        }
    }
}

// The box as the beam's shadows see it: its top (the least x of any
// mesh's node) and, where both reflect, its left and right sides. Under a
// beam tilted within the section the structure repeats across the sides:
// the ions that leave the box across one side come in across the other,
// so that the box takes the flux across its top, no more and no less.
struct BeamBox {
    double top = INFINITY;
    double left = 0.0, right = 0.0;
    bool wraps = false;
};

// A ray that climbs the box this many times over still has not reached
// the top only under a beam all but parallel to the surface.
constexpr long kMaxLegs = 1L << 20;

// Whether the beam (direction d) reaches the point p of the surface
// without crossing a bulk region first: no border of a bulk mesh lies on
// the ray from p back toward the source, farther than tol from where the
// ray starts, before the ray reaches the top of the box. Across a side
// of a box that wraps, the ray goes on from the other side.
bool Lit(FieldServer& s, const BeamBox& box, const Location& d, Location p, double tol) {
    const double l = d.Length();
    const Location up = d * (-1.0 / l);
    for (long leg = 0; leg < kMaxLegs; ++leg) {
        double end = INFINITY;
        if (box.wraps && up.y != 0.0) {
            end = std::max(0.0, ((up.y > 0.0 ? box.right : box.left) - p.y) / up.y);
            if (!(p.x + up.x * end > box.top)) end = INFINITY;  // the top comes first
        }
        for (Mesh* m : s.bulkMeshes()) {
            if (m == nullptr || m == s.gasMesh() || (m->kind() != Mesh::kBulk && m->kind() != Mesh::kAni)) continue;
            LocationSeq out(4);
            m->BorderCrossings(p, d, out);
            for (const Location& q : out) {
                const double t = d.Dot(p - q) / l;
                if (t > tol && t < end - tol) return false;
            }
        }
        if (!std::isfinite(end)) return true;
        p = p + up * end;
        p.y = up.y > 0.0 ? box.left : box.right;
    }
    return false;
}

// Adds to surface, under a beam tilted within a two-dimensional section
// whose box wraps, the faces of the bulk meshes on the reflecting side
// that faces the beam: where the structure stands higher at that side than
// at the other, the ions that leave the box through the gas across the
// other side enter the solid across this one (KeepLit keeps the pieces
// they reach; where the layers run across both sides alike, none).
void SideSurface(FieldServer& s, const Location& d, const BeamBox& box, std::vector<SurfaceElement>& surface) {
    if (!box.wraps || !(std::fabs(d.y) > 1e-12 * d.Length())) return;
    const ReflectSide side = d.y > 0.0 ? ReflectLeft : ReflectRight;
    const Location normal(0.0, side == ReflectLeft ? -1.0 : 1.0, 0.0);
    for (Mesh* m : s.bulkMeshes()) {
        if (m == nullptr || m == s.gasMesh() || (m->kind() != Mesh::kBulk && m->kind() != Mesh::kAni)) continue;
        for (Edge* e : m->Edges()) {
            if (e == nullptr || e->HasMark(Element::kShell) || !e->HasMark(Element::kOnBoundary)) continue;
            if (!e->isReflect(side)) continue;
            SurfaceElement se = BeamFacing(*e, normal);
            se.onSide = true;
            surface.push_back(std::move(se));
        }
    }
}

// The box of the structure for the beam direction d (BeamBox).
BeamBox BoxFor(FieldServer& s, const Location& d) {
    BeamBox box;
    for (Mesh* m : s.bulkMeshes()) {
        if (m == nullptr) continue;
        for (Node* n : m->Nodes())
            if (n != nullptr) box.top = std::min(box.top, n->position().x);
    }
    const ReflectInfo& r = s.reflect();
    box.left = r.Position(ReflectLeft);
    box.right = r.Position(ReflectRight);
    box.wraps = s.dimension() == 2 && std::fabs(d.y) > 1e-12 * d.Length() && r.Flagged(ReflectLeft) &&
                r.Flagged(ReflectRight) && box.right > box.left;
    return box;
}

// In two dimensions, the parts of the surface elements that the beam
// reaches. An element under an overhang (a spacer undercut where the
// layer below it was stripped, say) or behind a step from a tilted beam
// faces the beam but lies in the shadow of the material upstream, whose
// own elements already take the ions of that width: counted again, the
// shadowed width would add ions the beam never brought. Each element is
// cut where the ray through a corner of the structure's outlines (or
// through a copy of it beyond a side, for a box that wraps) meets it, the
// only places where what lies upstream can change, and keeps its lit
// pieces, joined where they touch. A wholly lit element is kept as it is.
void KeepLit(FieldServer& s, const Location& d, const BeamBox& box, std::vector<SurfaceElement>& surface) {
    const bool tilted = std::fabs(d.y) > 1e-12 * d.Length();
    const Location lat = tilted ? Location(-d.y, d.x, 0.0) * (1.0 / std::hypot(d.x, d.y))
                                : ImpLat * (1.0 / ImpLat.Length());
    // A corner below the deepest surface point shadows none of it; beyond
    // the sides, the copies of the corners as far as the rays from the
    // surface travel across the beam on their way up.
    // A face on a side below that point is in the shadow too: the ray
    // from it goes on, across the side, from a point that only the solid
    // can hold (else the beam would reach a surface deeper still).
    double deepest = -INFINITY;
    for (const SurfaceElement& se : surface)
        if (!se.onSide)
            for (const Location& p : se.points) deepest = std::max(deepest, p.x);
    surface.erase(std::remove_if(surface.begin(), surface.end(),
                                 [deepest](const SurfaceElement& se) {
                                     if (!se.onSide) return false;
                                     for (const Location& p : se.points)
                                         if (!(p.x > deepest + Location::epsilon)) return false;
                                     return true;
                                 }),
                  surface.end());
    long copies = 0;
    const double width = box.right - box.left;
    if (box.wraps && std::isfinite(deepest) && std::isfinite(box.top))
        copies = static_cast<long>(std::ceil((deepest - box.top) * std::fabs(d.y / d.x) / width)) + 1;
    std::vector<double> cuts;
    auto corner = [&](const Location& p) {
        if (tilted && p.x > deepest + Location::epsilon) return;
        const double u = lat.Dot(p);
        cuts.push_back(u);
        for (long k = 1; k <= copies; ++k) {
            cuts.push_back(u + k * width * lat.y);
            cuts.push_back(u - k * width * lat.y);
        }
    };
    for (Mesh* m : s.bulkMeshes()) {
        if (m == nullptr || (m != s.gasMesh() && m->kind() != Mesh::kBulk && m->kind() != Mesh::kAni)) continue;
        for (Node* n : m->Nodes())
            if (n != nullptr && n->HasMark(Element::kOnBoundary)) corner(n->position());
    }
    for (const SurfaceElement& se : surface)
        for (const Location& p : se.points) corner(p);
    std::sort(cuts.begin(), cuts.end());
    std::vector<SurfaceElement> kept;
    for (SurfaceElement& se : surface) {
        if (se.points.size() != 2) {
            kept.push_back(std::move(se));
            continue;
        }
        const Location a = se.points[0], b = se.points[1];
        const double ua = lat.Dot(a), ub = lat.Dot(b), length = (b - a).Length();
        const double tol = 1e-6 * length + 10.0 * Location::epsilon;
        if (!(std::fabs(ub - ua) > 1e-9 * length)) {
            kept.push_back(std::move(se));
            continue;
        }
        std::vector<double> inner;
        auto lo = std::upper_bound(cuts.begin(), cuts.end(), std::min(ua, ub));
        for (; lo != cuts.end() && *lo < std::max(ua, ub); ++lo) inner.push_back((*lo - ua) / (ub - ua));
        std::sort(inner.begin(), inner.end());
        std::vector<double> at{0.0};
        for (double t : inner)
            if (t > 1e-9 && t < 1.0 - 1e-9 && t - at.back() > 1e-9) at.push_back(t);
        at.push_back(1.0);
        std::vector<std::pair<double, double>> lit;
        for (size_t j = 0; j + 1 < at.size(); ++j) {
            const double mid = 0.5 * (at[j] + at[j + 1]);
            if (!Lit(s, box, d, a + (b - a) * mid, tol)) continue;
            if (!lit.empty() && lit.back().second == at[j])
                lit.back().second = at[j + 1];
            else
                lit.emplace_back(at[j], at[j + 1]);
        }
        if (lit.size() == 1 && lit[0].first == 0.0 && lit[0].second == 1.0) {
            kept.push_back(std::move(se));
            continue;
        }
        for (const auto& [t0, t1] : lit) {
            SurfaceElement piece;
            piece.points = {t0 == 0.0 ? a : a + (b - a) * t0, t1 == 1.0 ? b : a + (b - a) * t1};
            piece.position = (piece.points[0] + piece.points[1]) * 0.5;
            piece.normal = se.normal;
            piece.onSide = se.onSide;
            kept.push_back(std::move(piece));
        }
    }
    surface.swap(kept);
}

}  // namespace

std::vector<SurfaceElement> ImplantSurface(FieldServer& s, const Location& d, const SurfaceMask* mask) {
    std::vector<SurfaceElement> surface;
    Mesh* gas = s.gasMesh();
    if (gas == nullptr) return surface;
    const int type = s.dimension() - 1;
    for (Element* e : ElementsOfType(*gas, type)) {
        if (e == nullptr || e->HasMark(Element::kShell)) continue;
        ElementSeq matches(4);
        e->ElementMatch(matches);
        if (matches.count() <= 1) continue;
        Location sum;
        int solid = 0;
        for (Element* m : matches) {
            Mesh* mm = m->mesh();
            if (mm == gas || (mm->kind() != Mesh::kBulk && mm->kind() != Mesh::kAni)) continue;
            sum += m->Normal(*mm, *gas);
            ++solid;
        }
        if (solid == 0 || sum.Dot(d) > -1e-4) continue;
        surface.push_back(BeamFacing(*e, sum));
    }
    OpenSurface(s, d, type, surface);
    if (type == Element::kEdge) {
        const BeamBox box = BoxFor(s, d);
        SideSurface(s, d, box, surface);
        KeepLit(s, d, box, surface);
    }
    if (mask != nullptr) {
        double t0 = CpuSeconds();
        std::vector<SurfaceElement> kept;
        int eliminated = 0;
        for (SurfaceElement& se : surface) {
            bool covered = !se.points.empty();
            for (const Location& p : se.points) covered = covered && mask->Masked(p);
            if (covered)
                ++eliminated;
            else
                kept.push_back(std::move(se));
        }
        surface.swap(kept);
        const char* what = type == 0 ? " nodes" : type == 1 ? " edges" : " faces";
        std::ostringstream os;
        os << "Eliminated " << eliminated << what << " from mask " << mask->name() << "\n";
        os << "Coverage Check " << CpuSeconds() - t0 << "\n";
        out::Write(os.str());
    }
    return surface;
}

void ImplantWork(FieldServer& s, SolutionID& species, const ImpData& table, double energy, double dose, double tilt,
                 double rotation, const SurfaceMask* mask) {
    const double rad = 3.14159265358979323846 / 180.0;
    RealData* field = s.RealFindMatch(species.name());
    if (field != nullptr && !field->DefinedOn(Element::kNode))
        throw TervanError("implant: the field " + species.name() + " has no node values",
                          {"TERVAN", "IMPLANT", species.name()});
    {
        std::ostringstream os;
        os << "Tilt " << tilt << " Rotation " << rotation << "\n";
        out::Write(os.str());
    }
    ComputeTranslateMatrix(s.dimension(), tilt, rotation);
    MakeMaterial("ImpTop");

    double t0 = CpuSeconds();
    std::vector<SurfaceElement> surface = ImplantSurface(s, ImpDir, mask);
    {
        std::ostringstream os;
        os << "Time for surface construction " << CpuSeconds() - t0 << "\nComputed Surface Element List \n";
        out::Write(os.str());
    }

    std::vector<Mesh*> meshes(s.bulkMeshes().begin(), s.bulkMeshes().end());
    std::vector<std::unique_ptr<Implant>> models;
    for (Mesh* m : meshes)
        models.push_back(BuildImplant(MaterialOf(*m), table, energy, dose, tilt * rad, rotation * rad));
    out::Write("Number of materials for implanting into " + std::to_string(models.size()) + "\n");

    t0 = CpuSeconds();
    std::vector<std::unique_ptr<ImplantElement>> sources;
    for (SurfaceElement& se : surface)
        sources.push_back(std::make_unique<ImplantElement>(se.points, se.position, s, models, !se.onSide));
    {
        std::ostringstream os;
        os << "Set Implant Calls " << sources.size() * meshes.size() << " " << CpuSeconds() - t0 << "\n";
        out::Write(os.str());
    }

    // Every contribution first; the structure changes only after all of
    // them are known. Across the beam a source reaches a limited distance:
    // in 2D and 3D each node visits only the sources whose lateral extent
    // comes that close (sources sorted by their lateral centre).
    std::vector<Extent> order;
    double halfWidth = 0.0;
    for (size_t i = 0; i < surface.size(); ++i) {
        double lo = INFINITY, hi = -INFINITY;
        for (const Location& p : sources[i]->points()) {
            lo = std::min(lo, ImpLat.Dot(p));
            hi = std::max(hi, ImpLat.Dot(p));
        }
        if (sources[i]->points().empty()) lo = hi = 0.0;
        order.push_back({0.5 * (lo + hi), static_cast<int>(i)});
        halfWidth = std::max(halfWidth, 0.5 * (hi - lo));
    }
    std::sort(order.begin(), order.end(), [](const Extent& a, const Extent& b) { return a.centre < b.centre; });

    // A profile thinner than the cells it falls in is resolved first: the
    // cells are refined where the profile is not linear along their edges
    // (only then is the structure changed, and kept to be put back should
    // a later step fail).
    std::string before;
    auto failed = [&before](const std::exception& e) {
        const std::string why = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "out of memory" : e.what();
        return AdaptFailed(why, std::move(before), {"TERVAN", "IMPLANT", "REFINE"});
    };
    const bool lateral = s.dimension() > 1;
    try {
        std::vector<ProfileReach> reach(meshes.size());
        std::vector<double> across(meshes.size(), 0.0);
        for (size_t k = 0; k < meshes.size(); ++k) {
            if (!models[k] || models[k]->denseMask() || sources.empty()) continue;
            reach[k].along = models[k]->SpreadMin() * std::cos(tilt * rad);
            reach[k].across = models[k]->LateralAt(models[k]->PeakDepth());
            reach[k].deepest = -INFINITY;
            for (const auto& src : sources) {
                across[k] = std::max(across[k], src->LateralReach(static_cast<int>(k)));
                for (const Location& p : src->points())
                    reach[k].deepest =
                        std::max(reach[k].deepest, ImpDir.Dot(p) + src->DepthReach(static_cast<int>(k)));
            }
        }
        auto field = [&](int k, const Location& p) {
            double v = 0.0;
            if (!lateral) {
                for (const auto& src : sources) v += src->Value(k, p);
                return v;
            }
            const double l = ImpLat.Dot(p), w = across[k] + halfWidth;
            auto it = std::lower_bound(order.begin(), order.end(), l - w,
                                       [](const Extent& e, double x) { return e.centre < x; });
            for (; it != order.end() && it->centre <= l + w; ++it) v += sources[it->index]->Value(k, p);
            return v;
        };
        const int splits = RefineForProfile(s, meshes, reach, field, kProfileTrigger, kProfileTolerance,
                                            [&s, &before] { before = StructureText(s, kExactDigits); });
        if (splits > 0) out::Write("Implant Refinements " + std::to_string(splits) + "\n");
    } catch (const std::exception& e) {
        if (before.empty()) throw;
        throw failed(e);
    }
    // The flux through each source element per unit of its measure, over
    // the dose per unit wafer area: |n.b| / cos tilt for the unit beam b
    // (1 on a flat surface, tan tilt on a wall that faces the beam).
    const double ct = std::cos(tilt * rad), st = std::sin(tilt * rad);
    const Location beam(ct, -st * std::cos(rotation * rad), -st * std::sin(rotation * rad));
    std::vector<double> flux(surface.size(), 1.0);
    if (s.dimension() > 1)
        for (size_t i = 0; i < surface.size(); ++i) flux[i] = std::fabs(surface[i].normal.Dot(beam)) / ct;

    std::vector<std::vector<double>> added(meshes.size());
    try {
        for (size_t k = 0; k < meshes.size(); ++k) {
            t0 = CpuSeconds();
            const int mk = static_cast<int>(k);
            std::vector<double> want(sources.size(), 0.0);
            for (size_t i = 0; i < sources.size(); ++i) want[i] = sources[i]->SurfaceDose(mk, flux[i]);
            if (models[k] && models[k]->denseMask()) {
                added[k] = DenseDoses(*meshes[k], sources, mk, want, lateral ? &s.reflect() : nullptr);
            } else {
                // Nodes between rows are put on the chords within two
                // vertical spreads: about the deepest cells whose chords
                // the refinement leaves in place.
                added[k] = SampledDoses(*meshes[k], sources, mk, want, lateral ? &s.reflect() : nullptr, order,
                                        halfWidth, surface, 2.0 * models[k]->SpreadMin() * std::cos(tilt * rad));
            }
            std::ostringstream os;
            const Material* mat = MaterialOf(*meshes[k]);
            os << "Time for Mesh " << (mat != nullptr ? mat->pdbName() : std::string()) << " " << CpuSeconds() - t0
               << "\n";
            out::Write(os.str());
        }
    } catch (const std::exception& e) {
        if (before.empty()) throw;
        throw failed(e);
    }

    // The adaptation's diagnostic fields are made for it, as an adaptation
    // makes them: never written to a structure file.
    for (const char* name : {"Error", "ErrDose"}) {
        RealData* f = s.RealFindMatch(name);
        if (f == nullptr) {
            f = new RealData(s, Element::kNode, nullptr);
            *f = 0.0;
            f->SetName(name);
        }
        f->SetStore(0);
    }
    if (field == nullptr) {
        field = new RealData(s, Element::kNode, nullptr);
        *field = 1.0;
        field->SetName(species.name());
    }
    const double minConc = table.minConc();
    for (size_t k = 0; k < meshes.size(); ++k) {
        size_t i = 0;
        for (Node* n : meshes[k]->Nodes()) {
            if (n == nullptr) continue;
            double& v = (*field)[*n];
            v += added[k][i++];
            if (minConc > v) v = minConc;
        }
    }
}
