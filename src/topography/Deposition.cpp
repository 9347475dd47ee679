#include "topography/Deposition.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelSet.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/FixedCells.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Outline.h"
#include "mesh/PointIndex.h"
#include "shell/Error.h"
#include "structure/TensorProduct.h"
#include "topography/GmshRemesh.h"
#include "topography/OutlineStage.h"
#include "topography/RemeshPdb.h"
#include "topography/TriMesh.h"
#include "topography/WorkDir.h"

namespace {

// The thickness of the new layer's first row of cells over an old surface
// of its own material, as a share of the old surface's edge there.
constexpr double kFirstRow = 0.5;

double MaxY(const Edge& e) { return std::max(e.head()->position().y, e.tail()->position().y); }
double MinY(const Edge& e) { return std::min(e.head()->position().y, e.tail()->position().y); }

// Makes the contact of that name on the new surface after a Triangle
// remeshing, as the Gmsh road names it: the region and gas nodes on the
// contour's inner points (its two ends, on the structure's sides, left
// out), the contact belonging to the grown material. A contact of that
// name already in the structure is moved there. The nodes are new, so none
// is on another contact.
void NameNewSurface(FieldServer& f, const LocationSeq& contour, const Material& material, const std::string& name) {
    PointIndex index;
    for (Coordinate* c : f.coordinates())
        if (c != nullptr) index.Add(*c);
    ContactBound& b = MakeContactBound(f, *MakeBound(name));
    b.Clear();
    for (int i = 1; i + 1 < contour.count(); ++i) {
        Coordinate* c = index.Find(contour[i]);
        if (c == nullptr) continue;
        for (Node* n : c->nodes())
            if (n->mesh()->kind() != Mesh::kInterface) b.AppendNd(*n);
    }
    b.SetContactTo(MatchMaterial(material.plName()));
    b.BuildElements();
}

// Whether a cell of the material holds the old surface's node: the new
// layer then shares that node, and the values it holds reach into the
// layer's cells on it.
bool OfMaterial(const Node& n, const Material& material) {
    for (Node* o : n.point()->nodes()) {
        const Mesh* m = o->mesh();
        if (m != nullptr && (m->kind() == Mesh::kBulk || m->kind() == Mesh::kAni) &&
            FieldServer::RegionOf(*m).pdbName() == material.pdbName())
            return true;
    }
    return false;
}

// The points that split a side of the new layer (where it meets the
// structure's left or right side) from `from` on the old surface toward
// `to` on the new one, neither included: the first piece `first` long, each
// next one half as long again, at most `most`, the last between half and one
// and a half of the one before. None when the side is shorter than three
// first pieces (a layer too thin for a first row of its own).
LocationSeq SplitSide(const Location& from, const Location& to, double first, double most) {
    LocationSeq out;
    const double length = from.Distance(to);
    if (!(first > 0.0) || length < 3.0 * first) return out;
    most = std::max(most, first);
    double at = 0.0, piece = first;
    while (at + piece < length - 0.5 * piece) {
        at += piece;
        out.append(from + (to - from) * (at / length));
        piece = std::min(1.5 * piece, most);
    }
    return out;
}

// The inner points of the new layer's first row over the old surface
// (`nodes`, in order) where it lies on its own material (OfMaterial): over
// each inner node there, a point kFirstRow of its shorter edge away into
// the layer. A point is left out where the surface turns sharply, within
// twice its distance of the new surface `top`, within half of it of
// another side of `outline` (the layer's), or within its distance of a
// point taken before.
LocationSeq FirstRow(const NodeSeq& nodes, const Material& material, const LocationSeq& top,
                     const LocationSeq& outline) {
    const LocationSeq old = Nodes2Locations(nodes);
    LocationSeq out;
    std::vector<double> taken;
    auto clear = [](const Location& q, const LocationSeq& chain, bool closed, double gap) {
        const int k = chain.count();
        for (int i = 0; i + (closed ? 0 : 1) < k; ++i)
            if (SegmentDistance(q, chain[i], chain[(i + 1) % k]) < gap) return false;
        return true;
    };
    for (int i = 1; i + 1 < old.count(); ++i) {
        if (!OfMaterial(*nodes[i], material)) continue;
        const Location a = old[i] - old[i - 1], b = old[i + 1] - old[i];
        const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
        if (!(la > 0.0 && lb > 0.0)) continue;
        // The old surface runs from the largest y down: the layer lies to
        // its right.
        const Location normal = Location(a.y, -a.x, 0.0) * (1.0 / la) + Location(b.y, -b.x, 0.0) * (1.0 / lb);
        const double ln = std::hypot(normal.x, normal.y);
        if (ln < 0.5) continue;
        const double h = kFirstRow * std::min(la, lb);
        const Location q = old[i] + normal * (h / ln);
        if (!clear(q, top, false, 2.0 * h) || !clear(q, outline, true, 0.5 * h)) continue;
        bool apart = true;
        for (int j = 0; j < out.count() && apart; ++j) apart = out[j].Distance(q) >= std::min(h, taken[j]);
        if (!apart) continue;
        out.append(q);
        taken.push_back(h);
    }
    return out;
}

}  // namespace

bool IsMeshingDisabled() {
    long v = 0;
    return RemeshPdbInt({"LevelSet", "mesh", "disable"}, v) && v != 0;
}

LocationSeq ResampleContour(const Contour& c, int m) {
    LocationSeq out;
    const LocationSeq& p = c.points();
    if (p.count() == 0) return out;
    if (m < 2) m = 2;
    out.append(p[0]);
    for (int j = 1; j <= m - 2; ++j) out.append(c.Interpolate(static_cast<double>(j) / (m - 1)));
    out.append(p[p.count() - 1]);
    return out;
}

static std::vector<double> TensorYLines() {
    std::vector<double> ys;
    for (int i = 0; i < TensorInit.y.size(); ++i) ys.push_back(TensorInit.y[i]);
    return ys;
}

LocationSeq ResampleOnYLines(const Contour& c) {
    const LocationSeq& p = c.points();
    LocationSeq out;
    if (p.count() == 0) return out;
    out.append(p[0]);
    LocationSeq inner = c.InterpolateFromY(TensorYLines());
    for (int i = 0; i < inner.count(); ++i) {
        // The end points frame the lines' points; a line on an end is
        // that end.
        if (inner[i].Distance(p[0]) < Location::epsilon || inner[i].Distance(p[p.count() - 1]) < Location::epsilon)
            continue;
        out.append(inner[i]);
    }
    out.append(p[p.count() - 1]);
    return out;
}

LocationSeq GetContour(AniMesh& grid, RealData& field) {
    Contour c(grid, field, 0.0);
    long num = 0;
    RemeshPdbInt({"LevelSet", "mesh", "num"}, num);
    if (RemeshPdbBool({"LevelSet", "mesh", "maintain"}, false)) return ResampleOnYLines(c);
    if (num != 0) return ResampleContour(c, static_cast<int>(num));
    return ResampleContour(c, c.count() / 2);
}

LocationSeq SquareCorners(const LocationSeq& all, double cell, std::vector<SquaredCorner>* corners,
                          const std::function<bool(const Location&)>& accept, bool plumb) {
    const double tol = 1e-3 * cell;
    // A crossing at a grid point comes out twice, a hair apart; the ends
    // stay as they are. `from` holds each point's index in `all`.
    LocationSeq points;
    std::vector<int> from;
    for (int i = 0; i < all.count(); ++i) {
        if (i == 0 || all[i].Distance(points[points.count() - 1]) > tol) {
            points.append(all[i]);
            from.push_back(i);
        } else if (i + 1 == all.count() && points.count() > 1) {
            points[points.count() - 1] = all[i];
            from.back() = i;
        }
    }
    const int m = points.count();
    // The distance of q from the line through a and b.
    auto off = [](const Location& a, const Location& b, const Location& q) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        return len > 0 ? std::fabs(dx * (q.y - a.y) - dy * (q.x - a.x)) / len : a.Distance(q);
    };
    // Three points from i on one line.
    auto straight = [&](int i) { return i >= 0 && i + 2 < m && off(points[i], points[i + 2], points[i + 1]) <= tol; };
    // A wall of one cell (a layer not much thicker than the cell cut
    // through under a mask's edge) has two points, not three: two points on
    // a grid line's direction at least half a cell apart are a run too,
    // when the other run at the corner is one of three.
    auto axial = [&](int i) {
        if (i < 0 || i + 1 >= m) return false;
        const Location d = points[i + 1] - points[i];
        return std::hypot(d.x, d.y) >= 0.5 * cell && (std::fabs(d.x) <= tol || std::fabs(d.y) <= tol);
    };
    LocationSeq out;
    if (corners != nullptr) corners->clear();
    int i = 0;
    while (i < m) {
        out.append(points[i]);
        const int a = i;
        // A run ends at a (a - 2, a - 1, a on a line, a + 1 off it); the
        // next starts at b (b, b + 1, b + 2 on a line).
        bool squared = false;
        // The corner where the line through pa along da meets the one
        // through pb against db: taken when they meet ahead of both. A run
        // of two points (`twoA`, `twoB`) is a wall only as tall as a layer
        // not much thicker than the cell: the corner lies within one and a
        // half cells of the run's far end.
        auto corner = [&](int b, const Location& da, const Location& db, bool twoA, bool twoB) {
            const Location& pa = points[a];
            const Location& pb = points[b];
            const double cross = da.x * db.y - da.y * db.x;
            if (std::fabs(cross) < 0.9) return false;
            // pa + s da = pb - u db. A corner within a fiftieth of a
            // cell of a run's end is square enough.
            const Location w = pb - pa;
            const double s = (w.x * db.y - w.y * db.x) / cross;
            const double u = (da.x * w.y - da.y * w.x) / cross;
            if (!(s > 0.02 * cell && s <= 1.5 * cell && u > 0.02 * cell && u <= 1.5 * cell)) return false;
            const Location q = pa + da * s;
            // Moved straight down, the walls are the grid's own lines and
            // `accept` asks for the corner a depth higher: a wall two
            // points tall (a block's wall in the finer cells of a shallow
            // etch) is one at any length up to the reach.
            if (!plumb && twoA && q.Distance(points[a - 1]) > 1.5 * cell) return false;
            if (!plumb && twoB && q.Distance(points[b + 1]) > 1.5 * cell) return false;
            if (accept && !accept(q)) return false;
            if (corners != nullptr) corners->push_back({from[static_cast<size_t>(a)], from[static_cast<size_t>(b)], q});
            out.append(q);
            i = b;
            return true;
        };
        auto unit = [](const Location& from, const Location& to) { return (to - from) * (1.0 / from.Distance(to)); };
        // A wall straight down (x) beside a run: its direction is known
        // from one point on it.
        auto down = [&](const Location& from, const Location& to) {
            return Location(to.x > from.x ? 1.0 : -1.0, 0.0, 0.0);
        };
        const bool three = straight(a - 2);
        const bool endsRun = three || axial(a - 1);
        const int runStart = three ? a - 2 : a - 1;
        if (endsRun && a + 1 < m && off(points[runStart], points[a], points[a + 1]) > tol) {
            const Location da = unit(points[a - 1], points[a]);
            for (int b = a + 1; b <= a + 3 && !squared; ++b) {
                if (straight(b) || (three && axial(b)))
                    squared = corner(b, da, unit(points[b], points[b + 1]), !three, !straight(b));
                // A wall of a single point after a run of three.
                else if (plumb && b == a + 1 && three)
                    squared = corner(b, da, down(points[a], points[b]), false, false);
            }
        }
        // A wall of a single point before a run of three.
        if (!squared && plumb && a > 0 && straight(a + 1) && !three && !axial(a - 1) &&
            off(points[a + 1], points[a + 3], points[a]) > tol)
            squared = corner(a + 1, down(points[a], points[a + 1]), unit(points[a + 1], points[a + 2]), false, false);
        if (!squared) ++i;
    }
    return out;
}

LocationSeq GetContour(AniMesh& grid, RealData& field, const std::function<bool(const Location&)>& squareAt,
                       bool plumb) {
    long num = 0;
    RemeshPdbInt({"LevelSet", "mesh", "num"}, num);
    if (!squareAt || num != 0 || RemeshPdbBool({"LevelSet", "mesh", "maintain"}, false))
        return GetContour(grid, field);
    const Contour c(grid, field, 0.0);
    // Only a corner of the material the grid cut off into the gas: the
    // zero level leaves a foot in the gas's corner (a wall reaching a
    // floor) to the steps that place the feet.
    auto cutOff = [&](const Location& q) {
        if (!grid.InBounds(q) || !squareAt(q)) return false;
        double v = 0;
        Grad(grid, field, q, v);
        return v > 0;
    };
    std::vector<SquaredCorner> corners;
    SquareCorners(c.points(), grid.MinGridSpace(), &corners, cutOff, plumb);
    const LocationSeq r = ResampleContour(c, c.count() / 2);
    if (corners.empty()) return r;
    // The resampling as without corners, but the points it takes from a
    // cut (between the runs' ends) give way to the corner: every other
    // point is where it was.
    LocationSeq out;
    size_t k = 0;
    const double last = c.count() - 1, steps = r.count() - 1;
    for (int j = 0; j < r.count(); ++j) {
        const double at = steps > 0 ? last * j / steps : 0.0;
        bool cut = false;
        while (k < corners.size() && at > corners[k].last) {
            if (at < corners[k].next) {
                cut = true;
                break;
            }
            if (out.count() == 0 || out[out.count() - 1].Distance(corners[k].at) > 0) out.append(corners[k].at);
            ++k;
        }
        if (cut) {
            if (out[out.count() - 1].Distance(corners[k].at) > 0) out.append(corners[k].at);
            continue;
        }
        out.append(r[j]);
    }
    return out;
}

LocationSeq CleanContour(const LocationSeq& contour) {
    const double q = Location::epsilon / 16.0;
    LocationSeq snapped;
    for (int i = 0; i < contour.count(); ++i) {
        Location p = contour[i];
        if (q > 0.0) {
            p.x = std::round(p.x / q) * q;
            p.y = std::round(p.y / q) * q;
        }
        snapped.append(p);
    }
    if (snapped.count() < 3) return snapped;
    LocationSeq out;
    out.append(snapped[0]);
    for (int i = 1; i + 1 < snapped.count(); ++i) {
        const Location& a = out[out.count() - 1];
        const Location& p = snapped[i];
        const Location& b = snapped[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        const double off = std::fabs(dx * (p.y - a.y) - dy * (p.x - a.x));
        if (off != 0.0 && off < 1e-6 * len * len) continue;
        out.append(p);
    }
    out.append(snapped[snapped.count() - 1]);
    return out;
}

EdgeSeq GetOrderedSurface() {
    if (fs == nullptr || fs->gasMesh() == nullptr) throw TervanError("the structure has no gas mesh", {"TERVAN", "REMESH"});
    ElementSeq surface(64);
    static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(surface);
    std::vector<Edge*> pool;
    for (Element* e : surface)
        if (e != nullptr && e->Type() == Element::kEdge) pool.push_back(static_cast<Edge*>(e));
    EdgeSeq result;
    const size_t n = pool.size();
    if (n == 0) return result;
    // The chain starts at its end of largest y: an edge whose node no other
    // surface edge shares. (Comparing the edges' y alone picks a wall's edge
    // in the middle of a surface with steps.)
    std::map<const Node*, int> degree;
    for (Edge* e : pool) {
        ++degree[e->head()];
        ++degree[e->tail()];
    }
    size_t start = n;
    double best = 0.0;
    for (size_t i = 0; i < n; ++i) {
        for (const Node* v : {pool[i]->head(), pool[i]->tail()}) {
            if (degree[v] == 1 && (start == n || v->position().y > best)) {
                start = i;
                best = v->position().y;
            }
        }
    }
    if (start == n) {
        start = 0;
        for (size_t i = 1; i < n; ++i)
            if (MaxY(*pool[i]) > MinY(*pool[start])) start = i;
    }
    // Each next edge is the first left in the pool's order that shares a
    // node with the last one taken; the edges at each node, in pool order,
    // find it without scanning the pool.
    std::map<const Node*, std::vector<size_t>> at;
    for (size_t i = 0; i < n; ++i) {
        at[pool[i]->head()].push_back(i);
        if (pool[i]->tail() != pool[i]->head()) at[pool[i]->tail()].push_back(i);
    }
    std::vector<bool> taken(n, false);
    result.append(pool[start]);
    taken[start] = true;
    for (size_t k = 1; k < n; ++k) {
        Edge* last = result[result.count() - 1];
        size_t next = n;
        for (const Node* v : {last->head(), last->tail()})
            for (size_t i : at[v])
                if (!taken[i] && i < next) next = i;
        if (next == n) throw TervanError("Edge not found", {"TERVAN", "REMESH"});
        result.append(pool[next]);
        taken[next] = true;
    }
    return result;
}

NodeSeq Edges2Nodes(const EdgeSeq& edges) {
    // How often each node has been taken; a private count, so that no
    // field of the user's is touched.
    std::map<const Node*, int> taken;
    NodeSeq out;
    for (int i = 0; i < edges.count(); ++i) {
        Edge* e = edges[i];
        Node* a = e->head();
        Node* b = e->tail();
        const bool ma = taken[a] > 0, mb = taken[b] > 0;
        if (!ma && !mb) {
            if (b->position().y > a->position().y) std::swap(a, b);
            out.append(a);
            out.append(b);
        } else if (!ma) {
            out.append(a);
        } else if (!mb) {
            out.append(b);
        }
        ++taken[e->head()];
        ++taken[e->tail()];
    }
    if (out.count() != edges.count() + 1) throw TervanError("Failed to get nodes from edges", {"TERVAN", "REMESH"});
    return out;
}

LocationSeq Nodes2Locations(const NodeSeq& nodes) {
    LocationSeq out;
    for (int i = 0; i < nodes.count(); ++i) out.append(nodes[i]->position());
    return out;
}

Remesher RemeshRoad() { return RemeshPdbBool({"LevelSet", "gmsh"}, true) ? Remesher::kGmsh : Remesher::kTriangle; }

bool MeshDeposition2D(LocationSeq contour, const Material& material, const std::string& contact, double spacing,
                      double step) {
    return MeshDeposition2D(contour, material, contact, RemeshRoad(), spacing, step);
}

LocationSeq DensifyContour(const LocationSeq& contour, double step) {
    if (!(step > 0.0)) return contour;
    LocationSeq out;
    for (int i = 0; i < contour.count(); ++i) {
        if (i > 0) {
            const int parts = static_cast<int>(std::ceil(contour[i].Distance(contour[i - 1]) / step - 1e-9));
            for (int k = 1; k < parts; ++k) {
                const double t = static_cast<double>(k) / parts;
                out.append(contour[i - 1] * (1 - t) + contour[i] * t);
            }
        }
        out.append(contour[i]);
    }
    return out;
}

bool MeshDeposition2D(LocationSeq contour, const Material& material, const std::string& contact, Remesher road,
                      double spacing, double step) {
    FieldServer& f = *fs;
    if (f.gasMesh() == nullptr) throw TervanError("the structure has no gas mesh", {"TERVAN", "REMESH"});
    if (contour.count() < 2) throw TervanError("the new surface has fewer than two points", {"TERVAN", "REMESH"});
    const std::string gasName = FieldServer::RegionOf(f.gas()).pdbName();
    // The Gmsh road carries every field over through the structure's oct
    // tree, so the check may as well use it; the Triangle road needs no
    // tree of the whole structure, and the check builds one of the cells
    // near the contour only.
    if (road == Remesher::kGmsh) f.GetOctTree();
    for (const std::string& name : f.MaterNames(contour)) {
        if (name != gasName) throw TervanError("Unsupported deposition", {"TERVAN", "REMESH"});
    }
    // The polygons need the new contour from the smallest y to the largest,
    // opposite to the old surface, which runs from the largest y down.
    if (contour[0].y > contour[contour.count() - 1].y) {
        LocationSeq reversed;
        for (int i = contour.count() - 1; i >= 0; --i) reversed.append(contour[i]);
        contour = reversed;
    }
    contour = CleanContour(contour);
    if (!contact.empty()) {
        Region::CheckName(contact);
        // The contact lies on the contour's segments but its two end ones.
        if (contour.count() < 4)
            throw TervanError("the new surface has too few points (" + std::to_string(contour.count()) +
                                  ") to carry the contact " + contact,
                              {"TERVAN", "REMESH"});
    }
    const NodeSeq oldNodes = Edges2Nodes(GetOrderedSurface());
    LocationSeq old = Nodes2Locations(oldNodes);
    // The outline stage: a straight stretch of the new surface keeps a
    // point at least every level-set spacing (a single long edge over a
    // thin layer is one Gmsh cannot recover), a kept node on a new segment
    // becomes a point of it, and the loops the mesher is handed (the layer
    // and the gas over it) are checked as one planar graph.
    if (spacing > 0.0) {
        contour = DensifyContour(contour, std::max(step, spacing));
        const double tol = OutlineTolerance(spacing);
        const std::vector<Location> kept = KeptPoints(f, nullptr);
        contour = ConformToPoints(contour, false, kept, tol);
        std::vector<std::pair<LocationSeq, int>> loops;
        LocationSeq layer = contour;
        for (int i = 0; i < old.count(); ++i)
            if (layer[layer.count() - 1].Distance(old[i]) > Location::epsilon &&
                (i + 1 < old.count() || layer[0].Distance(old[i]) > Location::epsilon))
                layer.append(old[i]);
        loops.emplace_back(layer, material.number());
        loops.emplace_back(GasLoop(contour), FieldServer::RegionOf(f.gas()).number());
        CheckMesherOutline(loops, tol, kept);
    }
    // The cells of the layers under the new one keep their shape through
    // the repair that glues the new layer to a layer of its material: a
    // flip there would carry the profile they hold across new diagonals.
    std::vector<Mesh*> under;
    for (Mesh* m : f.meshes())
        if (m != nullptr && (m->kind() == Mesh::kBulk || m->kind() == Mesh::kAni || m->kind() == Mesh::kInvisible))
            under.push_back(m);
    FixedCells keep(under);
    if (road == Remesher::kGmsh) {
        GmshRemesh gmsh(f);
        gmsh.SetGrown(&material);
        gmsh.callGMSH2D(contour, {old}, {contour}, material, contact);
        return true;
    }
    WorkDir dir(RemeshPdbBool({"LevelSet", "gmshParams", "DebugMesh"}, false));
    TriMesh tri(f, dir);
    // Where the new layer lies on its own material, the old surface's
    // nodes are the layer's too, and what they hold reaches into the
    // layer's cells on them: its first row is made about as thin as the
    // old surface's edges there (Triangle's own over a fine surface is two
    // to three times thicker), and each side on such a node is split,
    // finest at the old surface (kept whole, -Y, it is one cell from the
    // old surface to the top, over which the node's values spread).
    LocationSeq below;
    const int m = old.count(), c = contour.count();
    auto side = [&](int end, int next, const Location& top, const Location& beside) {
        if (m < 2 || c < 2 || !OfMaterial(*oldNodes[end], material)) return LocationSeq();
        return SplitSide(old[end], top, kFirstRow * old[end].Distance(old[next]), top.Distance(beside));
    };
    const LocationSeq right = side(0, 1, contour[c - 1], contour[c > 1 ? c - 2 : 0]);
    for (int i = right.count() - 1; i >= 0; --i) below.append(right[i]);
    for (int i = 0; i < m; ++i) below.append(old[i]);
    const LocationSeq left = side(m - 1, m > 1 ? m - 2 : 0, contour[0], contour[c > 1 ? 1 : 0]);
    for (int i = 0; i < left.count(); ++i) below.append(left[i]);
    LocationSeq outline = contour;
    for (int i = 0; i < below.count(); ++i) outline.append(below[i]);
    tri.callTri(contour, below, material, FirstRow(oldNodes, material, contour, outline));
    tri.outputGasData(contour, 1);
    tri.Commit();
    f.CleanandRepair();
    if (!contact.empty()) NameNewSurface(f, contour, material, contact);
    return true;
}

bool MeshDeposition(AniMesh& grid, RealData& field, const Material& material, const std::string& contact,
                    double step) {
    if (IsMeshingDisabled()) return true;
    if (fs == nullptr) return false;
    if (fs->dimension() == 2) return MeshDeposition2D(GetContour(grid, field), material, contact, grid.MinGridSpace(), step);
    if (fs->dimension() == 3) return MeshDeposition3D(grid, field, material, contact);
    return false;
}
