// Exact remeshing after an etch: every region that the level set's zero
// contour crosses is cut along the contour and meshed anew by Gmsh from its
// outline, the gas band above the new surface with it; the other regions
// are merged as they stand.
//
// Nothing of the structure changes before Gmsh's mesh has been read: the
// elements lying wholly above the contour and the touched regions are left
// out of what is written rather than moved or deleted, so that a failure
// leaves the structure exactly as it was.
#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelSet.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "topography/Deposition.h"
#include "topography/Etch.h"
#include "topography/EtchBack3D.h"
#include "topography/GmshRemesh.h"
#include "topography/PlanarHelpers.h"
#include "topography/RemeshPdb.h"
#include "topography/Strip.h"

namespace {

const std::vector<std::string> kCode = {"TERVAN", "REMESH"};

Location Mid(const Location& a, const Location& b) { return Location(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.0); }

LocationSeq Reversed(const LocationSeq& in) {
    LocationSeq out;
    for (int i = in.count() - 1; i >= 0; --i) out.append(in[i]);
    return out;
}

// The contour points inside one touched region and its sections: each run
// of inside points, framed by the midpoints towards the outside neighbours.
struct MeshContour {
    Mesh* mesh = nullptr;
    std::vector<LocationSeq> sections;
    LocationSeq inside;

    MeshContour(const LocationSeq& contour, Mesh& m, FieldServer& f) : mesh(&m) {
        const int n = contour.count();
        std::vector<bool> in(n, false);
        for (int i = 0; i < n; ++i) {
            in[i] = f.GetOctTree().GetElementAt(contour[i], &m) != nullptr;
            if (in[i]) inside.append(contour[i]);
        }
        LocationSeq cur;
        for (int i = 0; i < n && sections.size() < 1000; ++i) {
            if (!in[i]) continue;
            if (i > 0 && !in[i - 1]) cur.append(Mid(contour[i - 1], contour[i]));
            cur.append(contour[i]);
            if (i + 1 == n || !in[i + 1]) {
                if (i + 1 < n) cur.append(Mid(contour[i], contour[i + 1]));
                sections.push_back(cur);
                cur = LocationSeq();
            }
        }
        if (sections.empty()) throw TervanError("No sections found for contour", kCode);
        std::string text = FieldServer::RegionOf(m).pdbName() + " sections length " +
                           std::to_string(sections.size()) + "\n";
        for (const LocationSeq& s : sections) text += "each section length " + std::to_string(s.count()) + "\n";
        out::Write(text);
    }

    // The index of the section with the end point nearest to p (the first
    // on ties).
    size_t Nearest(const Location& p) const {
        size_t best = 0;
        double bd = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < sections.size(); ++k) {
            const LocationSeq& s = sections[k];
            const double d = std::min(s[0].Distance(p), s[s.count() - 1].Distance(p));
            if (d < bd) {
                bd = d;
                best = k;
            }
        }
        return best;
    }

    // The section k resampled in place to n points when n is not 0.
    const LocationSeq& Resampled(size_t k, int n) {
        LocationSeq& s = sections[k];
        if (n != 0) {
            Contour c(s);
            if (RemeshPdbBool({"LevelSet", "mesh", "maintain"}, false))
                s = ResampleOnYLines(c);
            else
                s = ResampleContour(c, std::max(n, 2));
        }
        return s;
    }

    // The contour that replaces the removed border points between the kept
    // points a and b (a first along the border): every section from the
    // one whose end lies nearest a to the one whose end lies nearest b, in
    // the contour's order, each running from a's side to b's. Where the
    // contour leaves the region and comes back in between (it dips into
    // the region at the corners of a neighbour), the gap takes all the
    // pieces, so that none is left to another gap that would run back over
    // it. Each section is resampled in place to its share of n points.
    LocationSeq Between(const Location& a, const Location& b, int n) {
        const size_t i = Nearest(a), j = Nearest(b);
        LocationSeq out;
        if (i == j) {
            LocationSeq t = Resampled(i, n);
            const Location first = t[0], last = t[t.count() - 1];
            const bool aLast = last.Distance(a) < first.Distance(a);
            const bool bLast = last.Distance(b) < first.Distance(b);
            bool reverse = aLast;
            if (aLast == bLast) {
                // Both ends nearest the same end of the section.
                reverse = doIntersect(a, first, b, last) || last.y > first.y;
            }
            return reverse ? Reversed(t) : t;
        }
        const size_t lo = std::min(i, j), hi = std::max(i, j);
        double total = 0.0;
        std::vector<double> length(hi - lo + 1, 0.0);
        for (size_t k = lo; k <= hi; ++k) {
            const LocationSeq& t = sections[k];
            for (int m = 1; m < t.count(); ++m) length[k - lo] += t[m].Distance(t[m - 1]);
            total += length[k - lo];
        }
        for (size_t step = 0; step <= hi - lo; ++step) {
            const size_t k = i < j ? lo + step : hi - step;
            const int share =
                n == 0 ? 0 : total > 0.0 ? std::max(2, static_cast<int>(std::lround(n * length[k - lo] / total))) : n;
            const LocationSeq& t = Resampled(k, share);
            for (int m = 0; m < t.count(); ++m) out.append(t[i < j ? m : t.count() - 1 - m]);
        }
        return out;
    }
};

// The sections of every record, one after another by the smallest y of
// their first point.
LocationSeq MeshContours2Locations(const std::vector<MeshContour>& records) {
    std::vector<const LocationSeq*> all;
    for (const MeshContour& r : records)
        for (const LocationSeq& s : r.sections) all.push_back(&s);
    if (all.size() == 1) return *all[0];
    std::vector<bool> used(all.size(), false);
    LocationSeq out;
    for (size_t taken = 0; taken < all.size() && taken < 1000; ++taken) {
        size_t best = all.size();
        for (size_t k = 0; k < all.size(); ++k)
            if (!used[k] && (best == all.size() || (*all[k])[0].y < (*all[best])[0].y)) best = k;
        used[best] = true;
        for (int i = 0; i < all[best]->count(); ++i) out.append((*all[best])[i]);
    }
    return out;
}

// The bulk meshes in which some point lies, in the structure's order.
std::vector<Mesh*> FilterMeshes(FieldServer& f, const LocationSeq& points) {
    std::vector<Mesh*> out;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr) continue;
        for (int i = 0; i < points.count(); ++i) {
            if (f.GetOctTree().GetElementAt(points[i], m) != nullptr) {
                out.push_back(m);
                break;
            }
        }
    }
    return out;
}

double Elapsed(std::time_t t0) { return static_cast<double>(std::time(nullptr) - t0); }

void Progress(const std::string& what, std::time_t t0) {
    out::Write(what + " (" + std::to_string(static_cast<long>(Elapsed(t0))) + "s elapsed)\n");
}

// The border loops of the faces of m that are not removed, each edge in
// the direction that runs counter-clockwise around its face.
std::vector<std::vector<std::pair<Node*, Node*>>> BorderLoops(Mesh& m, const std::set<const Element*>& removed) {
    // Edges and nodes are taken in the order the faces list them, never by
    // address: the loops, their starts and the way through a pinch are the
    // same on every run.
    std::vector<Edge*> order;
    std::unordered_map<Edge*, int> count;
    std::unordered_map<Edge*, std::pair<Node*, Node*>> dir;
    for (Face* face : m.Faces()) {
        if (face == nullptr || removed.count(face) != 0) continue;
        OEdgeSeq edges;
        face->edges(edges);
        double area = 0.0;
        for (const OEdge& e : edges) {
            const Location a = e.Start()->position(), b = e.End()->position();
            area += a.x * b.y - b.x * a.y;
        }
        for (const OEdge& e : edges) {
            if (count[e.edge]++ == 0) order.push_back(e.edge);
            dir[e.edge] = area >= 0 ? std::make_pair(e.Start(), e.End()) : std::make_pair(e.End(), e.Start());
        }
    }
    std::unordered_map<const Node*, size_t> rank;
    std::multimap<size_t, std::pair<Node*, Node*>> from;
    for (Edge* e : order) {
        if (count[e] != 1) continue;
        const std::pair<Node*, Node*> d = dir[e];
        for (const Node* n : {d.first, d.second}) rank.emplace(n, rank.size());
        from.emplace(rank[d.first], d);
    }
    std::vector<std::vector<std::pair<Node*, Node*>>> loops;
    while (!from.empty()) {
        std::vector<std::pair<Node*, Node*>> loop;
        auto it = from.begin();
        Node* start = it->second.first;
        for (;;) {
            std::pair<Node*, Node*> e = it->second;
            from.erase(it);
            loop.push_back(e);
            if (e.second == start) break;
            it = from.find(rank[e.second]);
            if (it == from.end()) throw TervanError("the border of " + FieldServer::RegionOf(m).pdbName() +
                                                        " left after the etch is not closed", kCode);
        }
        loops.push_back(loop);
    }
    return loops;
}

double LoopArea(const std::vector<std::pair<Node*, Node*>>& loop) {
    double a = 0.0;
    for (const auto& [s, e] : loop) a += s->position().x * e->position().y - e->position().x * s->position().y;
    return 0.5 * a;
}

}  // namespace

bool positive(bool b) { return b; }
bool negative(bool b) { return !b; }

void OverEtch(AniMesh& grid, RealData& field, bool (*predicate)(bool), const std::vector<const Material*>& materials) {
    if (IsMeshingDisabled()) return;
    if (fs == nullptr || fs->dimension() != 2) throw TervanError("the exact etch remeshing is two-dimensional", kCode);
    // Regions of the material etched away whole go into the gas of a
    // copy first, as in the patchwise remeshing: no outline is cut for
    // them.
    std::vector<Mesh*> cleared;
    std::vector<ClearedPiece> pieces;
    if (!materials.empty()) {
        cleared = ClearedRegions(grid, field, *fs, materials);
        pieces = ClearedPieces(grid, field, *fs, materials);
    }
    ClearedWork work(*fs, cleared, pieces);
    out::Write("Starting over etch\n");
    const std::time_t t0 = std::time(nullptr);
    FieldServer& f = work.structure();
    GmshRemesh gmsh(f, &work.original());

    Contour contour(grid, field, 0.0);
    const LocationSeq& cp = contour.points();
    double length = 0.0;
    for (int i = 1; i < cp.count(); ++i) length += cp[i].Distance(cp[i - 1]);
    const double e = SmallestEdge();
    int n = static_cast<int>(std::min(std::floor(length / e), 1500.0)) - 1;
    LocationSeq r = n < 2 ? ResampleContour(contour, 2) : ResampleContour(contour, n + 1);

    std::vector<Mesh*> touched = FilterMeshes(f, r);
    if (touched.empty()) {
        // The new surface lies in no region left: the etch stopped on the
        // surface of what it cannot etch, and the regions it cleared are
        // the whole change.
        if (cleared.empty() && pieces.empty()) {
            std::string names;
            for (const Material* m : materials) names += (names.empty() ? "" : " or ") + m->pdbName();
            throw TervanError(names.empty() ? UnrebuiltHead() : NoCellsToRebuildMessage(names), kCode);
        }
        work.Commit();
        return;
    }
    std::vector<MeshContour> records;
    for (Mesh* m : touched) records.emplace_back(r, *m, f);
    Progress("Done sectioning contours", t0);

    // The elements wholly above the contour go to the gas.
    std::set<const Element*> removed;
    for (Mesh* m : touched)
        for (Element* el : GetElementsFromContour(grid, field, *m, true, false, false, 0.0)) removed.insert(el);
    Progress("Done transfering elements", t0);

    // A point above the contour is where the gas now is. A point on the
    // contour (within a thousandth of the smallest edge: the level values
    // of an unmoved surface are rounding noise of either sign) goes too,
    // the contour's section taking its place: kept, such points would
    // split the section's run into pieces, each framed by the whole
    // section, and the outline would run back over itself.
    const double onContour = 0.1 * e;
    auto isRemoved = [&](const Location& p) {
        const bool inBounds = grid.InBounds(p);
        const double level = inBounds ? Grad(grid, field, p) : 0.0;
        if (inBounds && std::fabs(level) <= onContour) return true;
        return predicate(inBounds && level > 0.0);
    };
    std::vector<RemeshRegion> regions;
    for (size_t k = 0; k < touched.size(); ++k) {
        Mesh& m = *touched[k];
        auto loops = BorderLoops(m, removed);
        for (const auto& loop : loops) {
            if (LoopArea(loop) < 0.0) {
                throw TervanError("the region of " + FieldServer::RegionOf(m).pdbName() +
                                      " that the etch crosses encloses another: it cannot be cut exactly",
                                  kCode);
            }
        }
        for (const auto& loop : loops) {
            const int size = static_cast<int>(loop.size());
            int m0 = 0;
            for (const auto& edge : loop) m0 += isRemoved(edge.first->position()) ? 1 : 0;
            LocationSeq outline;
            auto add = [&](const Location& p) {
                if (outline.count() == 0 || outline[outline.count() - 1].Distance(p) >= Location::epsilon)
                    outline.append(p);
            };
            for (int i = 0; i < size; ++i) {
                const Location s = loop[i].first->position();
                if (isRemoved(s)) continue;
                add(s);
                if (!isRemoved(loop[i].second->position())) continue;
                Location q = s;
                for (int j = 1; j <= size; ++j) {
                    const Location c = loop[(i + j) % size].first->position();
                    if (!isRemoved(c)) {
                        q = c;
                        break;
                    }
                }
                const LocationSeq t = records[k].Between(s, q, m0);
                for (int j = 0; j < t.count(); ++j) add(t[j]);
            }
            // The outline closes on its first point.
            while (outline.count() > 1 && outline[outline.count() - 1].Distance(outline[0]) < Location::epsilon) {
                LocationSeq shorter;
                for (int j = 0; j + 1 < outline.count(); ++j) shorter.append(outline[j]);
                outline = shorter;
            }
            if (outline.count() < 3) continue;
            RemeshRegion region;
            region.outline = outline;
            region.material = &static_cast<const Material&>(FieldServer::RegionOf(m));
            regions.push_back(region);
        }
    }
    Progress("Generated Mesh Regions", t0);

    LocationSeq surface = MeshContours2Locations(records);
    if (surface.count() > 1 && surface[0].y > surface[surface.count() - 1].y) surface = Reversed(surface);
    LocationBag gas = GasRegion(surface, gmsh.gasLow().y, gmsh.gasHigh().y);
    Progress("Generated Gas Region", t0);

    std::set<const Mesh*> drop(touched.begin(), touched.end());
    gmsh.AddExistingPhysicalNames(removed, drop);
    for (const RemeshRegion& region : regions)
        gmsh.writer().OutputRegion(region.outline, region.keep, region.material->plName(), gmsh.params().preserve);
    Progress("Outputted Mesh Regions to Gmsh", t0);
    gmsh.writer().OutputRegion(gas, LocationBag(), "Gas", false);
    Progress("Outputted Gas Region to Gmsh", t0);
    gmsh.MeshAndRead();
    Progress("Done Meshing", t0);
}

void NewPatchwise(AniMesh& grid, RealData& field, const Material&) { OverEtch(grid, field, negative); }

std::string UnrebuiltHead() { return "etch: the etched surface crosses no region that the remeshing can rebuild"; }

std::string NoCellsToRebuildMessage(const std::string& materials) {
    return UnrebuiltHead() + ": it reaches no cells of " + materials + " to rebuild";
}

namespace {

// The regions of the material a node of which lies above the new surface
// by more than the level set tells (a tenth of its spacing): the etch takes
// something of each. The level line of one plane misses a region the etch
// takes only away from that plane (a film etched round a mask's block that
// reaches no side of the structure).
std::vector<Mesh*> RegionsTheSurfaceTakes(AniMesh& grid, RealData& field, FieldServer& f, const Material& material) {
    const double resolved = 0.1 * grid.MinGridSpace();
    std::vector<Mesh*> out;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material) continue;
        for (Node* n : m->Nodes()) {
            if (n == nullptr || !grid.InBounds(n->position())) continue;
            if (Grad(grid, field, n->position()) > resolved) {
                out.push_back(m);
                break;
            }
        }
    }
    return out;
}

// A face by its corners, in LocationLess order.
using FaceCorners = std::array<Location, 3>;

struct FaceCornersLess {
    bool operator()(const FaceCorners& a, const FaceCorners& b) const {
        const LocationLess less;
        for (size_t i = 0; i < 3; ++i) {
            if (less(a[i], b[i])) return true;
            if (less(b[i], a[i])) return false;
        }
        return false;
    }
};

bool CornersOf(const Face& face, FaceCorners& out) {
    NodeSeq ns(4);
    face.nodes(ns);
    if (ns.count() != 3) return false;
    for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] = ns[i]->position();
    std::sort(out.begin(), out.end(), LocationLess());
    return true;
}

// The outward normal of a border face of a tetrahedral region (not of
// unit length), from the face's one cell in the region (a face between two
// regions holds a cell of each, and a border face the region's shell);
// false for a face that is not a triangle of one cell of the region.
bool OutwardNormal(const Face& face, const Mesh& region, FaceCorners& corners, Location& n, Volume*& cell) {
    cell = nullptr;
    for (Volume* v : face.volumeList()) {
        if (v->mesh() != &region || v->HasMark(Element::kShell)) continue;
        if (cell != nullptr) return false;
        cell = v;
    }
    if (cell == nullptr || !CornersOf(face, corners)) return false;
    const Location u = corners[1] - corners[0], v = corners[2] - corners[0];
    n = Location(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const Location away = (corners[0] + corners[1] + corners[2]) * (1.0 / 3.0) - cell->position();
    if (n.x * away.x + n.y * away.y + n.z * away.z < 0.0) n = n * -1.0;
    return n.x != 0.0 || n.y != 0.0 || n.z != 0.0;
}

// Calls `visit` with each border face of the region, its corners, outward
// normal and cell.
template <class Visit>
void ForBorderFacesOf(Mesh& m, Visit visit) {
    for (ElementIter it = m.Borders(); it++;) {
        FaceSeq faces(8);
        it->faces(faces);
        for (Face* face : faces) {
            FaceCorners c;
            Location n;
            Volume* cell = nullptr;
            if (OutwardNormal(*face, m, c, n, cell)) visit(c, n, cell);
        }
    }
}

// The same over the material's regions.
template <class Visit>
void ForBorderFaces(FieldServer& f, const Material& material, Visit visit) {
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr && &FieldServer::RegionOf(*m) == &material) ForBorderFacesOf(*m, visit);
}

// Adds the corners of the cells' faces to `out`.
void AddFaces(const std::vector<Element*>& cells, std::set<FaceCorners, FaceCornersLess>& out) {
    for (Element* cell : cells) {
        FaceSeq faces(8);
        cell->faces(faces);
        for (Face* face : faces) {
            FaceCorners c;
            if (CornersOf(*face, c)) out.insert(c);
        }
    }
}

// The regions of other materials that lie over cells the cut takes (a face
// of theirs on one of `cut`, the faces of the cells taken, looks down),
// and those that lie over them in turn: their cells are added to `cells`
// and their faces to `cut`. The etch does not change them; they go into
// the gas with the cut and are put back as they were over the material
// put back (the repair pass would drop a region left floating). Returns
// their materials, the lowest layer first.
std::vector<const Material*> CoveringRegions(FieldServer& f, const Material& material,
                                             std::set<FaceCorners, FaceCornersLess>& cut,
                                             std::vector<Element*>& cells) {
    std::vector<std::pair<double, const Material*>> found;
    std::set<Mesh*> taken;
    for (bool more = true; more;) {
        more = false;
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr || m == f.gasMesh() || taken.count(m) > 0) continue;
            const Material* covering = dynamic_cast<const Material*>(&FieldServer::RegionOf(*m));
            if (covering == nullptr || covering == &material) continue;
            bool covers = false;
            ForBorderFacesOf(*m, [&](const FaceCorners& c, const Location& n, Volume*) {
                const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                if (n.x > 0.1 * len && cut.count(c) > 0) covers = true;
            });
            if (!covers) continue;
            taken.insert(m);
            more = true;
            std::vector<Element*> own;
            double deepest = -std::numeric_limits<double>::infinity();
            ElementIter it = m->elements();
            while (++it) {
                own.push_back(it.current());
                NodeSeq nodes;
                it.current()->nodes(nodes);
                for (Node* n : nodes) deepest = std::max(deepest, n->position().x);
            }
            AddFaces(own, cut);
            cells.insert(cells.end(), own.begin(), own.end());
            found.emplace_back(deepest, covering);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Material*> out;
    for (const auto& [deepest, m] : found)
        if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    return out;
}

// The border faces of the material's regions.
std::set<FaceCorners, FaceCornersLess> BorderFaces(FieldServer& f, const Material& material) {
    std::set<FaceCorners, FaceCornersLess> out;
    ForBorderFaces(f, material, [&](const FaceCorners& c, const Location&, Volume*) { out.insert(c); });
    return out;
}

// The cells of the material that the cut into it left with a face to the
// gas that does not look up (a border face not one of `before`, the border
// faces before the cut, lies on a cell the cut took): a cut through a
// layer grown in two steps, whose cells lie in two tiers, leaves steps of
// cells standing. The material is put back over the faces that look up,
// and such a step is no wall.
std::vector<Element*> StepsLeftByTheCut(FieldServer& f, const Material& material,
                                        const std::set<FaceCorners, FaceCornersLess>& before) {
    std::vector<Element*> out;
    std::set<Element*> taken;
    ForBorderFaces(f, material, [&](const FaceCorners& c, const Location& n, Volume* cell) {
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Looking up: the outward normal within about 84 degrees of -x.
        if (n.x < -0.1 * len || before.count(c) > 0) return;
        if (taken.insert(cell).second) out.push_back(cell);
    });
    return out;
}

}  // namespace

double SmallestEdge() {
    double s = std::numeric_limits<double>::infinity();
    if (fs == nullptr) return s;
    for (Mesh* m : fs->bulkMeshes())
        if (m != nullptr) s = std::min(s, SmallestEdge(*m));
    return s;
}

void SimpleEtch3D(AniMesh& grid, RealData& field, const Material& material, const SurfaceMask* columns,
                  double depth) {
    if (IsMeshingDisabled()) return;
    if (fs == nullptr || fs->dimension() != 3) throw TervanError("SimpleEtch3D takes a three-dimensional structure", kCode);
    out::Write("Starting over etch\n");
    FieldServer* original = fs;
    // Regions etched away whole go into the gas of a copy; with no other
    // region of the material left exposed there is no surface to deposit
    // back, and the copy takes the structure's place.
    const std::vector<Mesh*> cleared = ClearedRegions(grid, field, *original, material);
    ClearedWork work(*original, cleared);
    if (!cleared.empty()) {
        bool left = false;
        for (Mesh* m : work.structure().bulkMeshes())
            if (m != nullptr && &FieldServer::RegionOf(*m) == &material && m->isExposed()) left = true;
        if (!left) {
            work.Commit();
            return;
        }
    }
    // The etched material goes to the gas in an exact copy: the structure
    // itself changes only when the deposition back has been read.
    std::unique_ptr<FieldServer> copy = CopyStructure(work.structure());
    fs = copy.get();
    try {
        FieldServer& f = *copy;
        f.CleanandRepair();
        Contour c(grid, field, 0.0);
        LocationSeq r = ResampleContour(c, std::max(2, c.count() / 2));
        std::vector<Mesh*> touched = FilterMeshes(f, r);
        for (Mesh* m : RegionsTheSurfaceTakes(grid, field, f, material))
            if (std::find(touched.begin(), touched.end(), m) == touched.end()) touched.push_back(m);
        const double xmax = DeepestZero(grid, field);
        const double e = SmallestEdge();
        std::vector<Element*> move;
        for (Mesh* m : touched) {
            if (&FieldServer::RegionOf(*m) != &material) continue;
            ElementIter it = m->elements();
            while (++it) {
                NodeSeq nodes;
                it.current()->nodes(nodes);
                for (Node* n : nodes)
                    if (n->position().x < xmax + e) {
                        move.push_back(it.current());
                        break;
                    }
            }
        }
        const std::set<FaceCorners, FaceCornersLess> borders = BorderFaces(f, material);
        std::set<FaceCorners, FaceCornersLess> cut;
        AddFaces(move, cut);
        const std::vector<const Material*> covering = CoveringRegions(f, material, cut, move);
        for (Element* el : move) el->Transfer(*f.gasMesh());
        f.CleanandRepair();
        // The cells the cut leaves standing go too, round by round (each
        // round bares the cells behind them); the material is put back.
        for (int round = 0; round < 1000; ++round) {
            const std::vector<Element*> steps = StepsLeftByTheCut(f, material, borders);
            if (steps.empty()) break;
            for (Element* el : steps) el->Transfer(*f.gasMesh());
            f.CleanandRepair();
        }
        MeshEtchBack3D(grid, field, material, original, columns, covering, depth);
    } catch (...) {
        fs = original;
        throw;
    }
}
