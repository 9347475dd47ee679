#include "topography/Etch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "levelset/LevelSet.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/FixedCells.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/ReflectSide.h"
#include "shell/Error.h"
#include "shell/StructureHold.h"
#include "structure/StructureFile.h"
#include "topography/Deposition.h"
#include "topography/GmshRemesh.h"
#include "topography/OutlineStage.h"
#include "topography/PlanarHelpers.h"
#include "topography/Strip.h"
#include "topography/TriMesh.h"
#include "topography/WorkDir.h"

namespace {

const std::vector<std::string> kCode = {"TERVAN", "REMESH"};

double LevelAt(AniMesh& grid, RealData& field, const Location& p) {
    if (!grid.InBounds(p)) return -std::numeric_limits<double>::infinity();
    return Grad(grid, field, p);
}

bool IsIn(const std::vector<Mesh*>& list, const Mesh* m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

bool Inside(AniMesh& grid, RealData& field, const Location& p, double t) {
    return !grid.InBounds(p) || Grad(grid, field, p) <= -t;
}

// The band of one mesh as it will be after its selected elements are
// deleted: what is computed before anything is changed.
struct Band {
    Mesh* mesh = nullptr;
    ElementSeq selected{16};
    std::set<const Element*> gone;
    std::vector<Edge*> extra;

    // Elements of the mesh left once the selection is deleted; the boundary
    // shell's element over a border edge is no element of the mesh.
    int KeptCount(const Edge& e) const {
        ElementSeq up(4);
        e.higher(up);
        int n = 0;
        for (Element* u : up)
            if (u != nullptr && !u->HasMark(Element::kShell) && !gone.count(u)) ++n;
        return n;
    }
};

// Where the cells the band leaves would touch one another at a node only
// (kept, band, kept and the border around it), the border of what is left
// cannot be walked ("Internal Loop"): a band whose depth test lands on a
// layer's middle row of nodes dips down to the layer's far side between
// two kept cells. A band cell at such a node that lies wholly in the
// material the step leaves (each of its nodes deeper than `deep`) is kept.
// Where there is none (the cells at the node each reach up to the new
// surface: a coarse fill grazed by an etch that ends level with the layer
// beside it), the kept cells at the node join the band instead; a cell
// that joined is never kept again.
void KeepPinchedCells(AniMesh& grid, RealData& field, Band& b, double deep) {
    std::set<const Element*> joined;
    for (int pass = 0; pass < 8; ++pass) {
        const std::set<const Element*> band(b.selected.begin(), b.selected.end());
        auto keptCount = [&](const Edge& e) {
            ElementSeq up(4);
            e.higher(up);
            int n = 0;
            for (Element* u : up)
                if (u != nullptr && !u->HasMark(Element::kShell) && band.count(u) == 0) ++n;
            return n;
        };
        std::map<Node*, int> border;
        for (Edge* e : b.mesh->Edges()) {
            if (e == nullptr || keptCount(*e) != 1) continue;
            ++border[e->head()];
            ++border[e->tail()];
        }
        std::set<const Element*> keep, add;
        for (const auto& [n, k] : border) {
            if (k <= 2) continue;
            FaceSeq faces;
            n->faces(faces);
            bool kept = false;
            for (Face* c : faces) {
                if (band.count(c) == 0 || joined.count(c) != 0) continue;
                NodeSeq corners;
                c->nodes(corners);
                bool deepIn = true;
                for (Node* q : corners) deepIn = deepIn && LevelAt(grid, field, q->position()) <= deep;
                if (deepIn) {
                    keep.insert(c);
                    kept = true;
                }
            }
            if (kept) continue;
            // No band cell there lies wholly in what the step leaves (a
            // large cell of a coarse region reaching from the new surface
            // down to the node): the region's cells at the node join the
            // band instead, and the patch fills them again.
            for (Face* c : faces)
                if (band.count(c) == 0 && !c->HasMark(Element::kShell)) add.insert(c);
        }
        if (keep.empty() && add.empty()) return;
        ElementSeq rest(16);
        for (Element* e : b.selected)
            if (keep.count(e) == 0) rest.append(e);
        // In the mesh's own order, as the selection was made.
        ElementIter it = b.mesh->elements();
        while (++it) {
            Element* e = it.current();
            if (add.count(e) == 0) continue;
            rest.append(e);
            joined.insert(e);
        }
        b.selected = rest;
    }
}

std::vector<Edge*> GetSurface(const Band& b);

// The shortest edge of the mesh but those across a layer a few
// Location::epsilon thin (a native oxide's four, glued to a deposit of
// its material): the band is twice as deep, and at the depth of such an
// edge it kept cells whose corners lie on the new surface within the
// level set's own error, so that the contour crossed the kept cells'
// border.
double SmallestResolvedEdge(Mesh& m) {
    const double s = SmallestEdge(m, 10.0 * Location::epsilon);
    return std::isfinite(s) ? s : SmallestEdge(m);
}

Band Select(AniMesh& grid, RealData& field, Mesh& m) {
    Band b;
    b.mesh = &m;
    const double t = 2.0 * SmallestResolvedEdge(m);
    b.selected = GetElementsFromContour(grid, field, m, true, false, true, t);
    const double deep = -1e5 * Location::epsilon;
    KeepPinchedCells(grid, field, b, deep);
    // A node nearer to the new surface than the level set tells (a tenth of
    // its grid's spacing) lies on it. The level set is a distance only near
    // a moving surface: across a wall the anisotropic etch cut under a mask
    // its values change by the floor's depth within a cell, so at the end
    // of an interface with a layer the etch leaves (the nitride's corner
    // over an over-etched pad) the distance is the value over the slope.
    const double h = grid.MinGridSpace();
    const double on = 0.1 * h;
    auto onInterface = [&](const Location& p, double v) {
        if (v <= on) return true;
        double g2 = 0;
        for (int a = 0; a < 2; ++a) {
            const Location d(a == 0 ? 0.5 * h : 0.0, a == 1 ? 0.5 * h : 0.0, 0.0);
            const double dv = (LevelAt(grid, field, p + d) - LevelAt(grid, field, p - d)) / h;
            if (!std::isfinite(dv)) return false;
            g2 += dv * dv;
        }
        return v <= on * std::max(1.0, std::sqrt(g2));
    };
    // The band's cells and the edges that close the hole under them.
    auto fill = [&]() {
        b.gone.clear();
        b.extra.clear();
        for (Element* e : b.selected) {
            b.gone.insert(e);
            OEdgeSeq edges;
            e->edges(edges);
            for (const OEdge& oe : edges) {
                Edge* edge = oe.edge;
                if (!edge->HasMark(Element::kOnBoundary)) continue;
                const double head = LevelAt(grid, field, edge->head()->position());
                const double tail = LevelAt(grid, field, edge->tail()->position());
                const bool headDeep = head <= deep, tailDeep = tail <= deep;
                // A band that runs under another material to a reflecting side
                // (a thin layer under a mask) is closed there by the side's
                // edges that lie wholly in the remaining material; a side edge
                // the new surface crosses is left to the contour. An interface
                // edge that reaches out into the etched space is left to the
                // contour too: the patch ends at its inner node, and the
                // contour carries the surface on to where it meets the other
                // material. One whose outer node lies on the new surface (the
                // corner of a wall under a mask's edge) is kept, the contour
                // points that near the other material not being the surface,
                // unless the edge itself runs along the new surface (a floor
                // etched down to the interface).
                const Location mid = (edge->head()->position() + edge->tail()->position()) * 0.5;
                const bool along = LevelAt(grid, field, mid) > -on;
                ElementSeq match(4);
                edge->ElementMatch(match);
                bool shared = false;
                for (Element* c : match)
                    shared = shared || (c != nullptr && c->mesh() != nullptr && c->mesh() != &m &&
                                        c->mesh()->kind() == Mesh::kBulk && !c->HasMark(Element::kShell));
                auto atSurface = [&](const Location& p, double v) { return shared ? onInterface(p, v) : v <= on; };
                if (edge->isReflect() ? headDeep && tailDeep
                                      : !along && ((headDeep && atSurface(edge->tail()->position(), tail)) ||
                                                   (tailDeep && atSurface(edge->head()->position(), head))))
                    b.extra.push_back(edge);
            }
        }
    };
    fill();
    // Where the hole's boundary (the kept cells' border and the edges
    // that close it) meets itself at a node, it cannot be walked: a kept
    // cell whose corners the depth test passed by a hair stands alone in
    // the band, touching a thin layer's floor at one node only. The kept
    // cells at such a node join the band, which the new surface's patch
    // then covers.
    for (int pass = 0; pass < 8; ++pass) {
        std::map<Node*, int> count;
        for (Edge* e : GetSurface(b)) {
            ++count[e->head()];
            ++count[e->tail()];
        }
        std::set<Element*> more;
        for (const auto& [n, k] : count) {
            if (k <= 2) continue;
            FaceSeq faces;
            n->faces(faces);
            for (Face* c : faces)
                if (c->mesh() == &m && !c->HasMark(Element::kShell) && b.gone.count(c) == 0) more.insert(c);
        }
        if (more.empty()) break;
        for (Element* e : more) b.selected.append(e);
        fill();
    }
    return b;
}

// The hole's boundary: the extra edges, then every edge of the mesh on no
// reflecting side, in exactly one kept element and in no other mesh.
std::vector<Edge*> GetSurface(const Band& b) {
    std::vector<Edge*> s = b.extra;
    for (Edge* e : b.mesh->Edges()) {
        if (e == nullptr || e->isReflect() || b.KeptCount(*e) != 1) continue;
        ElementSeq match(4);
        e->ElementMatch(match);
        if (match.count() == 1) s.push_back(e);
    }
    return s;
}

using Link = std::pair<Location, Location>;

// Points from the rightmost (largest y) walking on until the leftmost is
// reached: along a known edge of the outline (a link) where one leaves the
// current point unwalked, else to the nearest remaining point. The links
// keep the walk on the outline where the nearest point is across a corner:
// a rounded undercut's tip just below an interface node.
LocationSeq OrderPointsProximity(const LocationSeq& in, const std::vector<Link>& links = {}) {
    LocationSeq out;
    if (in.count() == 0) return out;
    const double eps = Location::epsilon;
    auto indexOf = [&](const Location& q) {
        for (int i = 0; i < in.count(); ++i)
            if (in[i].Distance(q) <= eps) return i;
        return -1;
    };
    std::vector<std::vector<int>> linked(in.count());
    for (const Link& l : links) {
        const int i = indexOf(l.first), j = indexOf(l.second);
        if (i < 0 || j < 0 || i == j) continue;
        linked[i].push_back(j);
        linked[j].push_back(i);
    }
    int right = 0, left = 0;
    for (int i = 1; i < in.count(); ++i) {
        if (std::fabs(in[i].y - in[right].y) <= eps ? in[i].x < in[right].x : in[i].y > in[right].y) right = i;
        if (std::fabs(in[i].y - in[left].y) <= eps ? in[i].x < in[left].x : in[i].y < in[left].y) left = i;
    }
    std::vector<bool> used(in.count(), false);
    int cur = right;
    used[cur] = true;
    out.append(in[cur]);
    while (in[cur].Distance(in[left]) > eps) {
        int best = -1;
        double bd = std::numeric_limits<double>::infinity();
        for (int i : linked[cur]) {
            if (used[i] || in[i].Distance(in[cur]) >= bd) continue;
            bd = in[i].Distance(in[cur]);
            best = i;
        }
        const bool onLink = best >= 0;
        for (int i = 0; i < in.count() && !onLink; ++i) {
            if (used[i]) continue;
            double d = in[i].Distance(in[cur]);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        if (best < 0) break;
        used[best] = true;
        cur = best;
        out.append(in[cur]);
    }
    return out;
}

LocationSeq UniqueLocations(const LocationSeq& in) {
    LocationSeq out;
    for (int i = 0; i < in.count(); ++i) {
        bool near = false;
        for (int j = 0; j < out.count() && !near; ++j) near = out[j].Distance(in[i]) <= Location::epsilon;
        if (!near) out.append(in[i]);
    }
    return out;
}

bool ContainsLocation(const LocationSeq& list, const Location& p) {
    for (int i = 0; i < list.count(); ++i)
        if (list[i].Distance(p) < Location::epsilon) return true;
    return false;
}

// The exposed top edges of the other materials' meshes, as point pairs.
// The band is still in place while the patches are built: an edge whose
// only partner lies in the band (the floor of a layer etched through) is
// exposed once the band goes.
LocationSeq TopSurface(FieldServer& f, const Material& material, const Band& b) {
    LocationSeq out;
    Location lo, hi;
    f.BoundingBox(lo, hi);
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) == &material) continue;
        // The boundary shells hold the border edges one level down.
        std::vector<Edge*> borders;
        ElementIter it = m->Borders();
        while (++it) {
            Element* shell = it.current();
            if (shell == nullptr) continue;
            if (shell->Type() == Element::kEdge) {
                borders.push_back(static_cast<Edge*>(shell));
                continue;
            }
            ElementSeq lower(16);
            shell->lower(lower);
            for (Element* el : lower)
                if (el != nullptr && el->Type() == Element::kEdge) borders.push_back(static_cast<Edge*>(el));
        }
        for (Edge* e : borders) {
            ElementSeq match(4);
            e->ElementMatch(match);
            std::set<const Mesh*> meshes;
            for (Element* c : match) {
                if (c == nullptr || c->mesh() == nullptr || !f.bulkMeshes().Contains(c->mesh())) continue;
                if (c->HasMark(Element::kShell) || c->Type() != Element::kEdge) continue;
                if (c->mesh() == b.mesh && b.KeptCount(*static_cast<Edge*>(c)) == 0) continue;
                meshes.insert(c->mesh());
            }
            const int bulk = static_cast<int>(meshes.size());
            if (bulk > 1 || e->isReflect(ReflectBottom)) continue;
            // The structure's sides are no surface; a wall across the
            // lateral axis is (the side of a trench narrower than it is
            // deep, whose far wall is nearer than its floor).
            const Location& h = e->head()->position();
            const Location& t = e->tail()->position();
            if (std::fabs(h.y - t.y) < Location::epsilon &&
                (std::fabs(h.y - lo.y) < Location::epsilon || std::fabs(h.y - hi.y) < Location::epsilon))
                continue;
            out.append(e->head()->position());
            out.append(e->tail()->position());
        }
    }
    return out;
}

// The nodes of the chain from one end to the other, walked along the
// hole's boundary edges. Besides the edges of exactly one kept element these
// are the extra edges: where the band reaches under another material, its
// deleted elements' edges on that interface (and on a reflecting side below
// the new surface) close the chain, and no kept element holds them. The
// walk follows the edges, so a chain may turn back in y under an overhang.
NodeSeq OrderNodesByEdge(const std::vector<Edge*>& surface, Node* start, Node* finish) {
    std::map<Node*, std::vector<Node*>> next;
    for (Edge* e : surface) {
        next[e->head()].push_back(e->tail());
        next[e->tail()].push_back(e->head());
    }
    NodeSeq out;
    out.append(start);
    std::set<Node*> seen{start};
    Node* cur = start;
    while (cur != finish) {
        std::vector<Node*> cand;
        for (Node* n : next[cur])
            if (!seen.count(n)) cand.push_back(n);
        if (cand.size() != 1) {
            throw TervanError("the boundary of the etched band does not pair up: a walk along it found " +
                                  std::to_string(cand.size()) + " ways on instead of one",
                              kCode);
        }
        cur = cand[0];
        seen.insert(cur);
        out.append(cur);
    }
    return out;
}

// The stretch of the contour that closes a chain from a to b: from the free
// contour point nearest b to the one nearest a, in contour order, without
// the points inside other materials. The contour is walked rather than cut
// by y, so a surface that turns back under an overhang (an undercut below
// a mask) keeps the part of it that lies below the chain's ends.
LocationSeq ContourBetween(const LocationSeq& c, const LocationSeq& fixed, const Location& a, const Location& b) {
    int ia = -1, ib = -1;
    double da = std::numeric_limits<double>::infinity(), db = da;
    for (int i = 0; i < c.count(); ++i) {
        if (ContainsLocation(fixed, c[i])) continue;
        if (c[i].Distance(a) < da) {
            da = c[i].Distance(a);
            ia = i;
        }
        if (c[i].Distance(b) < db) {
            db = c[i].Distance(b);
            ib = i;
        }
    }
    LocationSeq out;
    if (ia < 0) return out;
    const int step = ia >= ib ? 1 : -1;
    for (int i = ib;; i += step) {
        if (!ContainsLocation(fixed, c[i])) out.append(c[i]);
        if (i == ia) break;
    }
    return out;
}

bool TouchesSurface(FieldServer& f, Mesh& m) {
    if (f.gasMesh() == nullptr) return false;
    ElementSeq surface(64);
    static_cast<GasMesh*>(f.gasMesh())->SurfaceElements(surface);
    for (Element* s : surface) {
        ElementSeq match(4);
        s->ElementMatch(match);
        for (Element* c : match)
            if (c != nullptr && c->mesh() == &m) return true;
    }
    return false;
}

// Builds the patches of one band of f; false when the band has nothing to
// rebuild. The structure changes only after every mesher run succeeded;
// Gmsh's mesh replaces `original`, the source of the fields.
bool BuildLayer(FieldServer& f, FieldServer& original, AniMesh& grid, RealData& field, Band& b,
                const Material& material, Remesher road, bool underMask) {
    if (b.selected.count() == 0) return false;
    // A contour point in another material, or nearer to it than the level
    // set tells (a tenth of its grid's spacing), lies on that material: the
    // surface there is the material's own border, and a patch reaching down
    // to such a point would be a film of no thickness.
    const double near = 0.1 * grid.MinGridSpace();
    auto other = [&](const Location& q) {
        Element* e = f.GetOctTree().GetElementAt(q);
        return e != nullptr && e->mesh() != nullptr && e->mesh()->kind() == Mesh::kBulk && e->mesh() != f.gasMesh() &&
               &FieldServer::RegionOf(*e->mesh()) != &material;
    };
    auto nearOther = [&](const Location& q) {
        bool on = other(q);
        for (int k = 0; k < 4 && !on; ++k)
            on = other(Location(q.x + (k == 0 ? near : k == 1 ? -near : 0.0),
                                q.y + (k == 2 ? near : k == 3 ? -near : 0.0), q.z));
        return on;
    };
    // Square corners only of the etched material itself: another
    // material's corners are its own border's.
    std::function<bool(const Location&)> squareAt;
    if (underMask) squareAt = [&](const Location& q) { return !nearOther(q); };
    LocationSeq c = CleanContour(GetContour(grid, field, squareAt));
    LocationSeq fixed;
    for (int i = 0; i < c.count(); ++i)
        if (nearOther(c[i])) fixed.append(c[i]);
    // A straight stretch of the contour between free points (a wall the
    // anisotropic etch leaves within a cell of the mask's edge) keeps a
    // point at least every grid spacing, so that the patch is meshed as
    // finely there as where the contour bends.
    {
        LocationSeq dense;
        const double step = grid.MinGridSpace();
        for (int i = 0; i < c.count(); ++i) {
            if (i > 0 && !ContainsLocation(fixed, c[i - 1]) && !ContainsLocation(fixed, c[i])) {
                const int parts = static_cast<int>(std::ceil(c[i].Distance(c[i - 1]) / step - 1e-9));
                for (int k = 1; k < parts; ++k) {
                    const double t = static_cast<double>(k) / parts;
                    dense.append(c[i - 1] * (1 - t) + c[i] * t);
                }
            }
            dense.append(c[i]);
        }
        c = dense;
    }
    // The hole's boundary, its nodes in order of first appearance and its
    // chain ends.
    std::vector<Edge*> surface = GetSurface(b);
    std::map<Node*, int> count;
    std::vector<Node*> all;
    for (Edge* e : surface) {
        for (Node* n : {e->head(), e->tail()}) {
            if (count[n]++ == 0) all.push_back(n);
        }
    }
    std::vector<Node*> ends;
    for (Node* n : all) {
        if (count[n] == 1) {
            ends.push_back(n);
        } else if (count[n] != 2) {
            throw TervanError("EtchGrid:228 number of nodes in mrk is " + std::to_string(count[n]), kCode);
        }
    }
    if (ends.empty()) return false;
    LocationSeq endPoints;
    for (Node* n : ends) endPoints.append(n->position());
    LocationSeq p = OrderPointsProximity(endPoints);
    const double eps = Location::epsilon;

    std::vector<LocationSeq> contourPieces, surfacePieces;
    for (int k = 0; k + 1 < p.count(); k += 2) {
        const Location a = p[k], bb = p[k + 1];
        Node* from = nullptr;
        Node* to = nullptr;
        for (Node* n : ends) {
            if (n->position().Distance(a) < eps) from = n;
            if (n->position().Distance(bb) < eps) to = n;
        }
        if (from == nullptr || to == nullptr) throw TervanError("EtchGrid::OrderNodesByEdge Corners not found", kCode);
        surfacePieces.push_back(Nodes2Locations(OrderNodesByEdge(surface, from, to)));
        contourPieces.push_back(ContourBetween(c, fixed, a, bb));
    }
    // The wall's foot: where the contour runs down to the floor of another
    // material between the chain's end and the chain node before it (both
    // on that floor, the end one cell out along it), the patch
    // ends at that inner node, and the floor from there to the old end is
    // the gas's. Joined to the far end, the patch kept a wedge of no
    // thickness along the floor a cell beyond the corner where the wall
    // meets it. Walls cut under a mask end on the border's nodes at the
    // mask's edges as they are: moved there, the floor beside the gate
    // took an implant's ions twice.
    auto onOther = [&](const Location& q) {
        for (int k = 0; k < 5; ++k)
            if (other(Location(q.x + (k == 1 ? near : k == 2 ? -near : 0.0), q.y + (k == 3 ? near : k == 4 ? -near : 0.0),
                               q.z)))
                return true;
        return false;
    };
    LocationSeq floorEnds;
    std::vector<Link> floorLinks;
    for (size_t k = 0; !underMask && k < contourPieces.size(); ++k) {
        const LocationSeq& piece = contourPieces[k];
        LocationSeq& chain = surfacePieces[k];
        if (piece.count() < 2 || chain.count() < 3) continue;
        for (int side = 0; side < 2; ++side) {
            // side 0: the chain's first node meets the piece's last point;
            // side 1: the chain's last node meets the piece's first.
            const int n = chain.count();
            const Location x = side == 0 ? chain[0] : chain[n - 1];
            const Location y = side == 0 ? chain[1] : chain[n - 2];
            const Location f0 = side == 0 ? piece[piece.count() - 1] : piece[0];
            const Location f1 = side == 0 ? piece[piece.count() - 2] : piece[1];
            if (!onOther(x) || !onOther(y) || onOther(f0)) continue;
            // A floor: the other material lies under the edge (deeper in
            // x), not over it as a mask does over an undercut, whose tip
            // reaches out along the mask to the chain's end.
            const Location mid = (x + y) * 0.5;
            if (std::fabs(y.x - x.x) > 0.5 * x.Distance(y) || !other(mid + Location(near, 0.0, 0.0)) ||
                other(mid - Location(near, 0.0, 0.0)))
                continue;
            // The line of the wall's last segment against the floor's edge.
            const Location d = f0 - f1, e = y - x;
            const double den = d.x * e.y - d.y * e.x;
            if (std::fabs(den) <= 1e-12 * d.Distance(Location()) * e.Distance(Location())) continue;
            const Location w = x - f1;
            const double s = (w.x * e.y - w.y * e.x) / den;   // along the wall, 1 at f0
            const double u = (w.x * d.y - w.y * d.x) / den;   // along the floor, 0 at x
            // Met within a quarter of the edge from the end, the end is the
            // foot, as before.
            if (s < 1 || u < 0.25 || u >= 1) continue;
            LocationSeq cut;
            for (int i = 0; i < n; ++i)
                if (i != (side == 0 ? 0 : n - 1)) cut.append(chain[i]);
            chain = cut;
            const int end = side == 0 ? static_cast<int>(2 * k) : static_cast<int>(2 * k + 1);
            LocationSeq q;
            for (int i = 0; i < p.count(); ++i) q.append(i == end ? y : p[i]);
            p = q;
            floorEnds.append(x);
            floorLinks.emplace_back(x, y);
        }
    }
    // The outline stage: a node the step keeps (of another region, or of
    // this one outside the band) that lies on a new segment becomes a point
    // of it, so that the new meshes share it.
    const double tol = OutlineTolerance(grid.MinGridSpace());
    std::vector<Location> kept = KeptPoints(f, b.mesh);
    {
        std::set<const Node*> band;
        for (Element* e : b.selected) {
            NodeSeq nodes;
            e->nodes(nodes);
            for (Node* n : nodes) band.insert(n);
        }
        for (Node* n : b.mesh->Nodes())
            if (n != nullptr && band.count(n) == 0) kept.push_back(n->position());
        for (Node* n : all) kept.push_back(n->position());
    }
    for (LocationSeq& piece : contourPieces) piece = ConformToPoints(piece, false, kept, tol);

    LocationSeq gasList;
    LocationSeq excluded;
    for (Node* n : all) excluded.append(n->position());
    LocationSeq top = TopSurface(f, material, b);
    // The outline's known edges: the exposed edges, the contour pieces in
    // order, and each chain end to its piece's end.
    std::vector<Link> links;
    for (int i = 0; i + 1 < top.count(); i += 2) links.emplace_back(top[i], top[i + 1]);
    links.insert(links.end(), floorLinks.begin(), floorLinks.end());
    for (size_t k = 0; k < contourPieces.size(); ++k) {
        const LocationSeq& piece = contourPieces[k];
        if (piece.count() == 0) continue;
        for (int i = 0; i + 1 < piece.count(); ++i) links.emplace_back(piece[i], piece[i + 1]);
        links.emplace_back(p[2 * k + 1], piece[0]);
        links.emplace_back(p[2 * k], piece[piece.count() - 1]);
    }
    for (int i = 0; i < top.count(); ++i) {
        bool skip = false;
        for (int j = 0; j < excluded.count() && !skip; ++j) skip = excluded[j].Distance(top[i]) <= eps;
        if (!skip) gasList.append(top[i]);
    }
    // A piece with no free contour point: the etch went through the layer
    // there, down to a material it does not etch, and what it leaves is a
    // film thinner than the level set tells (a tenth of its spacing). The
    // film goes: no region is rebuilt there, and the old surface under the
    // band (the chain) is the new surface.
    for (size_t k = contourPieces.size(); k-- > 0;) {
        if (contourPieces[k].count() != 0) continue;
        const LocationSeq& chain = surfacePieces[k];
        for (int i = 0; i + 1 < chain.count(); ++i) links.emplace_back(chain[i], chain[i + 1]);
        for (int i = 0; i < chain.count(); ++i) gasList.append(chain[i]);
        contourPieces.erase(contourPieces.begin() + static_cast<std::ptrdiff_t>(k));
        surfacePieces.erase(surfacePieces.begin() + static_cast<std::ptrdiff_t>(k));
    }
    Location lo, hi;
    f.BoundingBox(lo, hi);
    for (int i = 0; i < p.count(); ++i) {
        if (std::fabs(p[i].y - lo.y) > eps && std::fabs(p[i].y - hi.y) > eps) gasList.append(p[i]);
    }
    for (const LocationSeq& piece : contourPieces)
        for (int i = 0; i < piece.count(); ++i) gasList.append(piece[i]);
    for (int i = 0; i < floorEnds.count(); ++i) gasList.append(floorEnds[i]);
    gasList = ConformToPoints(OrderPointsProximity(UniqueLocations(gasList), links), false, kept, tol);
    {
        // Every loop the mesher is handed, checked as one planar graph:
        // each new region (its contour piece, then the old surface under
        // it) and the gas band over the surface, closed at its top.
        std::vector<std::pair<LocationSeq, int>> loops;
        for (size_t k = 0; k < contourPieces.size(); ++k) {
            LocationSeq loop = contourPieces[k];
            for (int i = 0; i < surfacePieces[k].count(); ++i) loop.append(surfacePieces[k][i]);
            loops.emplace_back(UniqueLocations(loop), material.number());
        }
        if (gasList.count() > 1 && f.gasMesh() != nullptr) {
            loops.emplace_back(GasLoop(gasList), FieldServer::RegionOf(*f.gasMesh()).number());
        }
        CheckMesherOutline(loops, tol);
    }

    if (road == Remesher::kGmsh) {
        // The kept part of every region is merged as it stands (the band
        // left out); the structure is replaced only once Gmsh's mesh has
        // been read.
        GmshRemesh gmsh(f, &original);
        gmsh.AddExistingPhysicalNames(std::set<const Element*>(b.selected.begin(), b.selected.end()));
        gmsh.SetReplaced(std::vector<Element*>(b.selected.begin(), b.selected.end()));
        LocationSeq surface;
        for (int i = gasList.count() - 1; i >= 0; --i) surface.append(gasList[i]);
        gmsh.callGMSH2D(surface, surfacePieces, contourPieces, material, "");
        return true;
    }
    // The band's nodes that the etch leaves well inside the material stay
    // vertices of the patches: the new cells then follow the old ones
    // where the profile they hold bends (a peak under the old surface of a
    // layer grown on its own material), instead of drawing chords from it
    // to the new surface.
    LocationSeq inner;
    {
        const std::set<const Node*> border(all.begin(), all.end());
        std::set<const Node*> seen;
        const double margin = 0.25 * grid.MinGridSpace();
        for (Element* e : b.selected) {
            NodeSeq nodes;
            e->nodes(nodes);
            for (Node* n : nodes)
                if (border.count(n) == 0 && seen.insert(n).second && LevelAt(grid, field, n->position()) <= -margin)
                    inner.append(n->position());
        }
    }
    WorkDir dir(false);
    TriMesh tri(f, dir);
    for (size_t k = 0; k < contourPieces.size(); ++k)
        tri.callTri(contourPieces[k], surfacePieces[k], material, inner, 0.25 * grid.MinGridSpace());
    tri.outputGasData(gasList, 0);
    // Every mesher run succeeded: now the patches come and the band goes.
    // Their edges and nodes go with them, so that the mesh keeps no loose
    // entities for the merge of the patches.
    std::set<Edge*> loose;
    for (Element* e : b.selected) {
        OEdgeSeq edges;
        e->edges(edges);
        for (const OEdge& oe : edges) loose.insert(oe.edge);
    }
    // The patches are read while the band still exists, so that their new
    // nodes take values interpolated in it.
    tri.Commit(b.mesh, std::vector<Element*>(b.selected.begin(), b.selected.end()));
    // The boundary shell holds the old border's edges: it goes first and is
    // built again around what is left.
    b.mesh->RemoveBoundary();
    for (Element* e : b.selected) b.mesh->ElementDelete(*e);
    // A deleted triangle already takes the edges it alone held: only the
    // band's edges still in the mesh are looked at (the set holds freed
    // addresses too, compared, never followed).
    std::vector<Edge*> dead;
    for (Edge* e : b.mesh->Edges())
        if (loose.count(e) != 0 && e->faceList().count() == 0) dead.push_back(e);
    for (Edge* e : dead) b.mesh->EdgeDelete(*e);
    b.mesh->BuildBoundary();
    f.CleanandRepair();
    return true;
}

}  // namespace

ElementSeq GetElementsFromContour(AniMesh& grid, RealData& field, Mesh& m, bool none, bool all, bool some,
                                  double t) {
    ElementSeq out(16);
    ElementIter it = m.elements();
    while (++it) {
        Element* e = it.current();
        NodeSeq nodes;
        e->nodes(nodes);
        int in = 0;
        for (Node* n : nodes)
            if (Inside(grid, field, n->position(), t)) ++in;
        const int n = nodes.count();
        if ((in == 0 && none) || (in > 0 && in < n && some) || (in == n && all)) out.append(e);
    }
    return out;
}

double SmallestEdge(Mesh& m, double atLeast) {
    double s = std::numeric_limits<double>::infinity();
    for (Edge* e : m.Edges())
        if (e != nullptr && e->Length() >= atLeast) s = std::min(s, e->Length());
    return s;
}

std::vector<Mesh*> ClearedRegions(AniMesh& grid, RealData& field, FieldServer& f, const Material& material) {
    return ClearedRegions(grid, field, f, std::vector<const Material*>{&material});
}

std::vector<Mesh*> ClearedRegions(AniMesh& grid, RealData& field, FieldServer& f,
                                  const std::vector<const Material*>& materials, bool othersPassed) {
    if (materials.empty()) return {};
    const Material& material = *materials.front();
    // The level set tells no finer than a tenth of its grid's spacing.
    const double t = 0.1 * grid.MinGridSpace();
    std::vector<Mesh*> cleared;
    int bulk = 0;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr) continue;
        ++bulk;
        const Region& of = FieldServer::RegionOf(*m);
        const bool named = &of == &material;
        if (!(named ? m->isExposed() : std::find(materials.begin(), materials.end(), &of) != materials.end()))
            continue;
        const double beyond = named || !othersPassed ? -t : t;
        bool all = true;
        for (Node* n : m->Nodes())
            if (n != nullptr && LevelAt(grid, field, n->position()) <= beyond) {
                all = false;
                break;
            }
        if (all) cleared.push_back(m);
    }
    if (!cleared.empty() && static_cast<int>(cleared.size()) == bulk) {
        throw TervanError("etch: etching " + material.pdbName() + " away would leave no material in the structure",
                          kCode);
    }
    return cleared;
}

std::vector<std::vector<Element*>> MeshPieces(Mesh& m) {
    std::vector<std::vector<Element*>> pieces;
    std::set<const Element*> seen;
    for (Face* seed : m.Faces()) {
        if (seed == nullptr || seed->HasMark(Element::kShell) || seen.count(seed) != 0) continue;
        std::vector<Element*> piece{seed};
        seen.insert(seed);
        for (size_t k = 0; k < piece.size(); ++k) {
            OEdgeSeq edges;
            piece[k]->edges(edges);
            for (const OEdge& oe : edges) {
                ElementSeq up(4);
                oe.edge->higher(up);
                for (Element* u : up)
                    if (u != nullptr && u->mesh() == &m && !u->HasMark(Element::kShell) && seen.insert(u).second)
                        piece.push_back(u);
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<ClearedPiece> ClearedPieces(AniMesh& grid, RealData& field, FieldServer& f,
                                        const std::vector<const Material*>& materials, bool othersPassed) {
    std::vector<ClearedPiece> out;
    if (materials.empty() || f.dimension() != 2 || f.gasMesh() == nullptr) return out;
    const double t = 0.1 * grid.MinGridSpace();
    const std::vector<Mesh*> whole = ClearedRegions(grid, field, f, materials, othersPassed);
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m == f.gasMesh() || IsIn(whole, m)) continue;
        if (std::find(materials.begin(), materials.end(), &FieldServer::RegionOf(*m)) == materials.end()) continue;
        const std::vector<std::vector<Element*>> pieces = MeshPieces(*m);
        if (pieces.size() < 2) continue;
        const bool named = &FieldServer::RegionOf(*m) == materials.front();
        const double beyond = named || !othersPassed ? -t : t;
        for (const std::vector<Element*>& piece : pieces) {
            bool passed = true, exposed = false;
            Node* any = nullptr;
            for (Element* c : piece) {
                NodeSeq nodes;
                c->nodes(nodes);
                for (Node* n : nodes) {
                    any = n;
                    passed = passed && LevelAt(grid, field, n->position()) > beyond;
                    for (Node* o : n->point()->nodes()) exposed = exposed || o->mesh() == f.gasMesh();
                }
            }
            if (passed && exposed && any != nullptr) out.push_back({m, any->position()});
        }
    }
    return out;
}

int CrossedRegions(AniMesh& grid, RealData& field, FieldServer& f, const Material& material) {
    const std::vector<Mesh*> cleared = ClearedRegions(grid, field, f, material);
    int crossed = 0;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material || IsIn(cleared, m)) continue;
        if (Select(grid, field, *m).selected.count() > 0) ++crossed;
    }
    return crossed;
}

bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material) {
    return PatchwiseEtch(grid, field, material, RemeshRoad());
}

bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material, Remesher road, bool underMask,
                   bool othersEtched) {
    if (IsMeshingDisabled()) return true;
    if (fs == nullptr || fs->dimension() != 2) throw TervanError("the patchwise etch remeshing is two-dimensional", kCode);
    FieldServer& f = *fs;
    // The materials whose regions go whole where the surface passed them:
    // the etched one, and, when the step etches every material (at a share
    // of its rate), the others where the surface passed them by more than
    // the level set resolves (a layer it stops on keeps its outline): a
    // native layer over the etched material left in the gas would be a
    // region the new mesh cannot hold.
    std::vector<const Material*> materials{&material};
    if (othersEtched) {
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr || m == f.gasMesh()) continue;
            const Material* of = &static_cast<const Material&>(FieldServer::RegionOf(*m));
            if (std::find(materials.begin(), materials.end(), of) == materials.end()) materials.push_back(of);
        }
    }
    const std::vector<Mesh*> cleared = ClearedRegions(grid, field, f, materials, othersEtched);
    const std::vector<ClearedPiece> pieces = ClearedPieces(grid, field, f, materials, othersEtched);
    if (CrossedRegions(grid, field, f, material) > 1) {
        throw TervanError("the etch crosses more than one region of " + material.pdbName() +
                              ": the patchwise remeshing rebuilds only one",
                          kCode);
    }
    ClearedWork work(f, cleared, pieces);
    FieldServer& w = work.structure();
    std::vector<Mesh*> meshes;
    for (Mesh* m : w.bulkMeshes())
        if (m != nullptr) meshes.push_back(m);
    // The cells the step keeps keep their shape through the repairs that
    // join the patches to them: a flip there would carry the profile they
    // hold across new diagonals (a peak under the old surface of a layer
    // grown on its own material spread up to the new surface), changing
    // the dose although no node value moved.
    std::vector<Mesh*> kept;
    for (Mesh* m : w.meshes())
        if (m != nullptr && (m->kind() == Mesh::kBulk || m->kind() == Mesh::kAni || m->kind() == Mesh::kInvisible))
            kept.push_back(m);
    FixedCells held(kept);
    // The etched material's own regions come first: a region of another
    // material under the surface (a mask layer the etch barely touched, or
    // the cover of a material the gas does not touch) is rebuilt only when
    // none of them could be, its patches meshed as its own material. Once a
    // region has been etched away, only regions of the etched material are
    // rebuilt: the ones under it are now the surface.
    const bool anyCleared = !cleared.empty() || !pieces.empty();
    for (const bool own : {true, false}) {
        if (!own && anyCleared) break;
        for (Mesh* m : meshes) {
            if ((&FieldServer::RegionOf(*m) == &material) != own) continue;
            if (!own && !TouchesSurface(w, *m)) continue;
            Band b = Select(grid, field, *m);
            const Material& as = own ? material : static_cast<const Material&>(FieldServer::RegionOf(*m));
            if (BuildLayer(w, work.original(), grid, field, b, as, road, underMask)) {
                work.Commit();
                return true;
            }
        }
    }
    if (!anyCleared) return false;
    work.Commit();
    return true;
}

ClearedWork::ClearedWork(FieldServer& f, const std::vector<Mesh*>& cleared, const std::vector<ClearedPiece>& pieces)
    : original_(f) {
    if (cleared.empty() && pieces.empty()) return;
    std::vector<Mesh*> mine;
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr) mine.push_back(m);
    copy_ = CopyStructure(f);
    hold_ = std::make_unique<StructureHold>(copy_.get(), copy_->name(), "the etch's remeshing");
    std::vector<Mesh*> theirs;
    for (Mesh* m : copy_->bulkMeshes())
        if (m != nullptr) theirs.push_back(m);
    // The copy keeps the regions in their order.
    std::vector<Mesh*> glue;
    for (Mesh* m : cleared) {
        const size_t i = static_cast<size_t>(std::find(mine.begin(), mine.end(), m) - mine.begin());
        if (i >= mine.size() || mine.size() != theirs.size() ||
            &FieldServer::RegionOf(*theirs[i]) != &FieldServer::RegionOf(*m) ||
            theirs[i]->Nodes().count() != m->Nodes().count())
            throw TervanError("the copy of " + f.name() + " does not match it region for region", kCode);
        glue.push_back(theirs[i]);
    }
    fs = copy_.get();
    try {
        // A cleared piece is split off its region in the copy (found by a
        // point of one of its nodes) and goes into the gas as a region would.
        for (const ClearedPiece& piece : pieces) {
            const size_t i = static_cast<size_t>(std::find(mine.begin(), mine.end(), piece.region) - mine.begin());
            if (i >= mine.size() || mine.size() != theirs.size())
                throw TervanError("the copy of " + f.name() + " does not match it region for region", kCode);
            std::vector<Element*> cells;
            for (std::vector<Element*>& candidate : MeshPieces(*theirs[i])) {
                for (Element* c : candidate) {
                    NodeSeq nodes;
                    c->nodes(nodes);
                    for (Node* n : nodes)
                        if (n->position().Distance(piece.at) < Location::epsilon) cells = candidate;
                }
                if (!cells.empty()) break;
            }
            if (cells.empty())
                throw TervanError("the copy of " + f.name() + " does not match it region for region", kCode);
            glue.push_back(theirs[i]->SplitOff(cells));
        }
        GlueIntoGas(*copy_, glue);
    } catch (...) {
        fs = &original_;
        throw;
    }
}

ClearedWork::~ClearedWork() {
    if (copy_ && fs == copy_.get()) fs = &original_;
}

void ClearedWork::Commit() {
    if (!copy_ || fs != copy_.get()) return;
    FieldServer& f = *copy_;
    f.SetName(original_.name());
    f.CleanandRepair();
    f.Compute(1);
    fs = &original_;
    InstallStructure(original_, std::move(copy_));
}
