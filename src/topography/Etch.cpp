#include "topography/Etch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "adapt/KeepIntegral.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/FixedCells.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Outline.h"
#include "mesh/Node.h"
#include "mesh/ReflectSide.h"
#include "shell/Error.h"
#include "shell/StructureHold.h"
#include "structure/StructureFile.h"
#include "topography/Deposition.h"
#include "topography/GmshRemesh.h"
#include "topography/OutlineStage.h"
#include "topography/PatchChains.h"
#include "topography/PatchDose.h"
#include "topography/PlanarHelpers.h"
#include "topography/Strip.h"
#include "topography/TopoStep.h"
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

// The pieces of m's cells outside the band (`inBand` tells a band cell),
// joined across their sides, that band cells enclose on every side. Each
// cell outside the band gets the index of its piece in the list returned
// (`pieceOf`); a piece with a side on the mesh's border is listed empty.
template <class InBand>
std::vector<std::vector<Element*>> EnclosedPieces(Mesh& m, InBand inBand, std::map<const Element*, int>& pieceOf) {
    std::vector<std::vector<Element*>> pieces;
    ElementIter it = m.elements();
    while (++it) {
        Element* start = it.current();
        if (start->HasMark(Element::kShell) || inBand(start) || pieceOf.count(start) != 0) continue;
        const int id = static_cast<int>(pieces.size());
        std::vector<Element*> piece = {start}, todo = {start};
        pieceOf[start] = id;
        bool enclosed = true;
        while (!todo.empty()) {
            Element* e = todo.back();
            todo.pop_back();
            OEdgeSeq edges;
            e->edges(edges);
            for (const OEdge& oe : edges) {
                ElementSeq up(4);
                oe.edge->higher(up);
                Element* next = nullptr;
                bool band = false;
                for (Element* u : up) {
                    if (u == nullptr || u == e || u->HasMark(Element::kShell) || u->mesh() != &m) continue;
                    if (inBand(u))
                        band = true;
                    else
                        next = u;
                }
                if (next == nullptr) {
                    enclosed = enclosed && band;
                } else if (pieceOf.emplace(next, id).second) {
                    piece.push_back(next);
                    todo.push_back(next);
                }
            }
        }
        pieces.push_back(enclosed ? piece : std::vector<Element*>());
    }
    return pieces;
}

// Where the cells the band leaves would touch one another at a node only
// (kept, band, kept and the border around it), the border of what is left
// cannot be walked ("Internal Loop"): a band whose depth test lands on a
// layer's middle row of nodes dips down to the layer's far side between
// two kept cells. A band cell at such a node that lies wholly in the
// material the step leaves (each of its nodes deeper than `deep`) is kept.
// Where there is none, a piece of kept cells at the node that band cells
// enclose on every side (a few cells of a layer laid on a row of nodes,
// their corners under the band's depth, touching the cells under that row
// at a node only) joins the band whole: the patch covers it, and the cells
// under the row, which the new surface does not reach, keep their shape
// and the profile they hold (a steep implanted step from that row down,
// remeshed, would be drawn over other areas and raise the dose). Where no
// such piece is at the node either (the cells at the node each reach up
// to the new surface: a coarse fill grazed by an etch that ends level with
// the layer beside it), the kept cells at the node join the band instead;
// a cell that joined is never kept again.
void KeepPinchedCells(AniMesh& grid, RealData& field, Band& b, double deep) {
    std::set<const Element*> joined;
    for (int pass = 0; pass < 8; ++pass) {
        const std::set<const Element*> band(b.selected.begin(), b.selected.end());
        // The kept cells' pieces (joined across sides) that band cells
        // enclose on every side: each cell's piece, and the pieces' cells.
        std::map<const Element*, int> pieceOf;
        const std::vector<std::vector<Element*>> enclosedPieces =
            EnclosedPieces(*b.mesh, [&band](const Element* u) { return band.count(u) != 0; }, pieceOf);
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
            // An enclosed piece at the node goes, the cells around it stay.
            bool island = false;
            for (Face* c : faces) {
                const auto at = pieceOf.find(c);
                if (at == pieceOf.end() || enclosedPieces[static_cast<size_t>(at->second)].empty()) continue;
                for (Element* e : enclosedPieces[static_cast<size_t>(at->second)]) add.insert(e);
                island = true;
            }
            if (island) continue;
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

// The cells of m the new surface may reach: those with a corner less than
// `t` inside the material, and, when `f` (the structure m is of) is given,
// every cell that holds a crossing of the level set's grid lines or a grid
// point the level set puts in the gas. Beside a wall cut under a mask the
// values in the covered column are the open column's depth scaled to put
// the crossing on the mask's edge, not distances: a node a hair from the
// wall read as deep, and the corner where the wall meets the floor reached
// into a kept cell of a coarse layer (under the floor of a window an
// earlier etch opened), whose border the new surface then crossed.
ElementSeq BandCells(AniMesh& grid, RealData& field, Mesh& m, double t, FieldServer* f) {
    ElementSeq out = GetElementsFromContour(grid, field, m, true, false, true, t);
    if (f == nullptr) return out;
    std::set<const Element*> in(out.begin(), out.end());
    OctTree& tree = f->GetOctTree();
    auto take = [&](const Location& q) {
        Element* e = tree.GetElementAt(q, &m);
        if (e != nullptr && e->mesh() == &m && in.insert(e).second) out.append(e);
    };
    const std::vector<int> slots = GridSlots(grid);
    RealView phi(field, grid, slots);
    const long nx = grid.nx(), ny = grid.ny();
    const std::vector<double>& xs = grid.Lines(0);
    const std::vector<double>& ys = grid.Lines(1);
    auto at = [&](long ix, long iy) { return Location(xs[static_cast<size_t>(ix)], ys[static_cast<size_t>(iy)], 0.0); };
    for (long iy = 0; iy < ny; ++iy) {
        for (long ix = 0; ix < nx; ++ix) {
            const long i = nx * iy + ix;
            const Location p = at(ix, iy);
            if (phi[i] > 0) take(p);
            if (ix + 1 < nx && (phi[i] > 0) != (phi[i + 1] > 0))
                take(p + (at(ix + 1, iy) - p) * (phi[i] / (phi[i] - phi[i + 1])));
            if (iy + 1 < ny && (phi[i] > 0) != (phi[i + nx] > 0))
                take(p + (at(ix, iy + 1) - p) * (phi[i] / (phi[i] - phi[i + nx])));
        }
    }
    return out;
}

// Whether the edge of m is also a side of another region's cell.
bool SharedWithOtherRegion(Edge& edge, const Mesh& m) {
    ElementSeq match(4);
    edge.ElementMatch(match);
    for (Element* c : match)
        if (c != nullptr && c->mesh() != nullptr && c->mesh() != &m && c->mesh()->kind() == Mesh::kBulk &&
            !c->HasMark(Element::kShell))
            return true;
    return false;
}

// Whether n, another node than `from`, is one where the new surface meets
// another material's border: a walk along that border under the band
// from `from` ends there. The border between two such nodes lies under
// one film that thins out to nothing at both (a film left in a hollow of
// the material under it, with bared stretches of its border on either
// side); walked on past the second node, the border the etch bared beyond
// it closed the hole up to the next film's cells, and that film's patch
// then ran across the bared stretch.
bool OtherMeetingNode(const Node& n, const Node& from, const std::vector<Location>& meets) {
    if (&n == &from) return false;
    for (const Location& q : meets)
        if (n.position().Distance(q) < Location::epsilon) return true;
    return false;
}

// The band of m: BandCells at twice its smallest edge of the new surface,
// and the cells of `crossed` (cells the new surface passes through
// although each of their corners lies deeper). `straight`: the surface
// moved straight down by columns.
Band Select(AniMesh& grid, RealData& field, Mesh& m, FieldServer* f = nullptr,
            const std::set<Element*>& crossed = {}, const std::vector<Location>& meets = {}, bool straight = false) {
    Band b;
    b.mesh = &m;
    const double t = 2.0 * SmallestResolvedEdge(m);
    b.selected = BandCells(grid, field, m, t, f);
    const double deep = -1e5 * Location::epsilon;
    KeepPinchedCells(grid, field, b, deep);
    if (!crossed.empty()) {
        const std::set<Element*> in(b.selected.begin(), b.selected.end());
        ElementIter it = m.elements();
        while (++it)
            if (crossed.count(it.current()) != 0 && in.count(it.current()) == 0) b.selected.append(it.current());
    }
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
    // A border node under the new surface by more than the level set tells
    // is under the patch, however fine the level set: a film the etch
    // leaves over another material, thinner than the fixed depth but
    // thicker than a tenth of the level set's spacing, is closed along its
    // floor like a thicker one. Its floor left open, the chain ended where
    // the film first thickened past that depth and the film beyond went.
    const double under = std::max(deep, -on);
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
                const bool headDeep = head <= under, tailDeep = tail <= under;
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
                const bool shared = SharedWithOtherRegion(*edge, m);
                auto atSurface = [&](const Location& p, double v) { return shared ? onInterface(p, v) : v <= on; };
                if (edge->isReflect() ? headDeep && tailDeep
                                      : !along && ((headDeep && atSurface(edge->tail()->position(), tail)) ||
                                                   (tailDeep && atSurface(edge->head()->position(), head))))
                    b.extra.push_back(edge);
            }
        }
        // From each node where the new surface meets another material's
        // border (SplitWhereSurfaceMeetsBorders), the border under the band
        // on the material's side, up to the first node of a kept cell or
        // the next meeting node (OtherMeetingNode), closes the hole: the
        // patch ends on the meeting node. The side the etch
        // reached (the border's far node higher in the level set) is the
        // gas's. Moved straight down (`straight`), a meeting node where the
        // border itself ends (the foot of a block's wall on the layer under
        // it, the gas beyond) has one way along it: left unwalked, the
        // patch closed from the wall's last free point to the band's last
        // border node, up to a cell of the layer's border under the block,
        // and cut the wall's foot off.
        auto keptAt = [&](Node* n) {
            FaceSeq faces;
            n->faces(faces);
            for (Face* c : faces)
                if (c->mesh() == &m && !c->HasMark(Element::kShell) && b.gone.count(c) == 0) return true;
            return false;
        };
        // The edges of m on another region's border at n, whose cell of m
        // the band takes.
        auto bandBorder = [&](Node* n) {
            std::vector<Edge*> out;
            OEdgeSeq at;
            n->edges(at);
            for (const OEdge& oe : at) {
                Edge* e = oe.edge;
                if (e == nullptr || e->isReflect() || !e->HasMark(Element::kOnBoundary) || b.KeptCount(*e) != 0)
                    continue;
                if (SharedWithOtherRegion(*e, m)) out.push_back(e);
            }
            return out;
        };
        for (const Location& q : meets) {
            Node* start = nullptr;
            for (Node* n : m.Nodes())
                if (n != nullptr && n->position().Distance(q) < Location::epsilon) start = n;
            if (start == nullptr || keptAt(start)) continue;
            std::vector<Edge*> ways = bandBorder(start);
            if (ways.empty() || ways.size() > 2 || (ways.size() == 1 && !straight)) continue;
            auto far = [&](Edge* e, Node* from) { return e->head() == from ? e->tail() : e->head(); };
            Edge* first = ways.size() == 1 || LevelAt(grid, field, far(ways[0], start)->position()) <=
                                  LevelAt(grid, field, far(ways[1], start)->position())
                              ? ways[0]
                              : ways[1];
            std::vector<Edge*> path{first};
            Node* prev = start;
            Node* cur = far(first, start);
            bool reached = keptAt(cur) || OtherMeetingNode(*cur, *start, meets);
            for (int k = 0; k < 50 && !reached; ++k) {
                std::vector<Edge*> on;
                for (Edge* e : bandBorder(cur))
                    if (far(e, cur) != prev) on.push_back(e);
                if (on.size() != 1) break;
                path.push_back(on[0]);
                prev = cur;
                cur = far(on[0], cur);
                reached = keptAt(cur) || OtherMeetingNode(*cur, *start, meets);
            }
            if (!reached) continue;
            for (Edge* e : path)
                if (std::find(b.extra.begin(), b.extra.end(), e) == b.extra.end()) b.extra.push_back(e);
        }
    };
    fill();
    // Kept cells that band cells enclose on every side (a few cells of a
    // liner on a trench's floor whose corners the depth test passed, the
    // band reaching down to the floor all around them; cells of an oxide
    // pad under spacers etched back onto it) border the hole along a
    // closed loop that no chain walks: the patch would be meshed over
    // them. They join the band, which the patch covers.
    {
        std::map<const Element*, int> pieceOf;
        ElementSeq more(16);
        for (const std::vector<Element*>& piece :
             EnclosedPieces(m, [&b](const Element* u) { return b.gone.count(u) != 0; }, pieceOf))
            for (Element* e : piece) more.append(e);
        if (more.count() != 0) {
            for (Element* e : more) b.selected.append(e);
            fill();
        }
    }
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

// The chain ends in pairs, each end followed by the other end of its
// chain, walked along the hole's boundary edges; the pairs in the order
// their first ends take in `order` (the proximity walk of the ends). The
// nearest end is not always its chain's other one (the two ends of an
// undercut's tip lie farther apart than one of them from a floor corner's
// end), and the proximity walk stops at the leftmost end, passing by any
// end it did not reach: each chain is paired, and none is left out.
LocationSeq PairChainEnds(const LocationSeq& order, const std::vector<Node*>& ends,
                          const std::vector<Edge*>& surface) {
    std::map<Node*, std::vector<Node*>> next;
    for (Edge* e : surface) {
        next[e->head()].push_back(e->tail());
        next[e->tail()].push_back(e->head());
    }
    std::vector<Node*> first;
    for (int i = 0; i < order.count(); ++i)
        for (Node* n : ends)
            if (n->position().Distance(order[i]) < Location::epsilon &&
                std::find(first.begin(), first.end(), n) == first.end())
                first.push_back(n);
    for (Node* n : ends)
        if (std::find(first.begin(), first.end(), n) == first.end()) first.push_back(n);
    LocationSeq out;
    std::set<Node*> paired;
    for (Node* start : first) {
        if (paired.count(start) != 0) continue;
        std::set<Node*> seen{start};
        Node* cur = start;
        for (;;) {
            Node* on = nullptr;
            for (Node* n : next[cur])
                if (seen.count(n) == 0) on = n;
            if (on == nullptr) break;
            seen.insert(on);
            cur = on;
        }
        if (cur == start || paired.count(cur) != 0) continue;
        paired.insert(start);
        paired.insert(cur);
        out.append(start->position());
        out.append(cur->position());
    }
    return out;
}

// The free point of the contour c (one not in `fixed`) nearest q that q
// sees: the straight line from q to it enters no other material (`other`,
// looked at every `step`). A film over another material's convex corner
// thinner than the level set's cell may leave the free points nearest a
// chain's end on the corner's other face, behind the corner: the chain's
// patch closes on its own face. With no such point within `reach` (or no
// test), the nearest free point; -1 when there is none. `distance` takes
// the point's distance from q.
int NearestFreePointInSight(const LocationSeq& c, const LocationSeq& fixed, const Location& q, double reach,
                            const PointTest& other, double step, double& distance) {
    std::vector<std::pair<double, int>> near;
    for (int i = 0; i < c.count(); ++i)
        if (!ContainsLocation(fixed, c[i])) near.emplace_back(c[i].Distance(q), i);
    if (near.empty()) return -1;
    std::sort(near.begin(), near.end());
    if (other)
        for (const auto& [d, i] : near) {
            if (d > reach) break;
            if (SegmentEntersOther(q, c[i], other, step)) continue;
            distance = d;
            return i;
        }
    distance = near[0].first;
    return near[0].second;
}

// The stretch of the contour that closes a chain from a to b: from the free
// contour point nearest b to the one nearest a, in contour order, without
// the points inside other materials. The contour is walked rather than cut
// by y, so a surface that turns back under an overhang (an undercut below
// a mask) keeps the part of it that lies below the chain's ends.
// A free point farther than `reach` from its end belongs to another stretch
// of the surface (the tip of an undercut thinner than the level set's cell
// has its free points elsewhere): with none within reach of an end, there
// is no stretch, and the piece is empty. Given `other` (and `step`), each
// end takes the nearest free point it sees (NearestFreePointInSight).
LocationSeq ContourBetween(const LocationSeq& c, const LocationSeq& fixed, const Location& a, const Location& b,
                           double reach, const PointTest& other = nullptr, double step = 0.0) {
    double da = std::numeric_limits<double>::infinity(), db = da;
    const int ia = NearestFreePointInSight(c, fixed, a, reach, other, step, da);
    const int ib = NearestFreePointInSight(c, fixed, b, reach, other, step, db);
    LocationSeq out;
    if (ia < 0 || da > reach || db > reach) return out;
    const int along = ia >= ib ? 1 : -1;
    for (int i = ib;; i += along) {
        if (!ContainsLocation(fixed, c[i])) out.append(c[i]);
        if (i == ia) break;
    }
    return out;
}

// Each distinct node of the band's cells that is not one of `border`, in
// the order the cells give them.
std::vector<Node*> BandNodesOff(const Band& b, const std::vector<Node*>& border) {
    const std::set<const Node*> skip(border.begin(), border.end());
    std::set<const Node*> seen;
    std::vector<Node*> out;
    for (Element* e : b.selected) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes)
            if (skip.count(n) == 0 && seen.insert(n).second) out.push_back(n);
    }
    return out;
}

// Whether q lies inside one of the patches: the polygon of a contour
// piece followed by the old surface under it.
bool InPatches(const std::vector<LocationSeq>& contourPieces, const std::vector<LocationSeq>& surfacePieces,
               const Location& q) {
    for (size_t k = 0; k < contourPieces.size() && k < surfacePieces.size(); ++k) {
        LocationSeq all = contourPieces[k];
        for (int i = 0; i < surfacePieces[k].count(); ++i) all.append(surfacePieces[k][i]);
        bool in = false;
        for (int i = 0, j = all.count() - 1; i < all.count(); j = i++) {
            const Location& a = all[i];
            const Location& c = all[j];
            if ((a.y > q.y) != (c.y > q.y) && q.x < (c.x - a.x) * (q.y - a.y) / (c.y - a.y) + a.x) in = !in;
        }
        if (in) return true;
    }
    return false;
}

// The band's nodes off `border` that stay for the new cells: those deeper
// than `gap` under the new surface as they are (inner), and those nearer
// to it but farther than `tol`, moved in to twice `gap` or to the middle
// of the patch under them where that is thinner (moved: the node's place,
// then where it goes). A node already half as deep as that or deeper is
// no sliver's corner and stays where it is (its place twice in moved):
// the old nodes along a layer's old surface under the band (an implanted
// pad the spacer oxide was grown on, the contour lifted a little off that
// row at the spacer's foot) hold the profile's bend to the empty layer
// over them, and moved in by a hair, no side of the old cells between
// them could be kept. With `over`
// given, a node the level set puts on the new surface or over it that
// the patch holds all the same, farther than `tol` from the contour, stays
// where it is (over): the contour is drawn straight across the level
// set's cells, and in a corner the etch leaves (the foot of a wall cut
// down onto a layer) it runs over the floor's old nodes, so that the patch
// reaches down there to the old cells' rows under the floor. Dropped, or
// thinned out, those nodes (the nearly empty old surface of an implanted
// pad) would leave the new cells to draw the implanted rows under them up
// to the contour over an area the old cells held nothing in.
void BandPoints(AniMesh& grid, RealData& field, const Band& b, const std::vector<Node*>& border,
                const std::vector<LocationSeq>& contourPieces, const std::vector<LocationSeq>& surfacePieces,
                double gap, double tol, LocationSeq& inner, std::vector<std::pair<Location, Location>>& moved,
                LocationSeq* over = nullptr) {
    for (Node* n : BandNodesOff(b, border)) {
        const Location& q = n->position();
        const double level = LevelAt(grid, field, q);
        if (level <= -gap) {
            inner.append(q);
            continue;
        }
        Location foot, base;
        if (level > 0.0) {
            if (over != nullptr && InPatches(contourPieces, surfacePieces, q) &&
                NearestOnPieces(contourPieces, q, foot) > tol)
                over->append(q);
            continue;
        }
        const double d = NearestOnPieces(contourPieces, q, foot);
        const double under = NearestOnPieces(surfacePieces, q, base);
        if (!(d > tol) || !std::isfinite(under)) continue;
        const double depth = std::min(2.0 * gap, 0.5 * (d + under));
        moved.emplace_back(q, d < 0.5 * depth ? foot + (q - foot) * (depth / d) : q);
    }
}

// The moved points of BandPoints that stay vertices of the patches, next
// to the points `taken` already: each node left where it is, and each
// one moved in that comes no nearer than `gap` to one of those or to one
// kept before (the cells between them would be slivers). The nodes left
// where they are keep their distances to the others, however near they
// lie, as the old cells had them.
std::vector<Location> KeptMoved(const std::vector<std::pair<Location, Location>>& moved,
                                const std::vector<const LocationSeq*>& taken, double gap) {
    std::vector<Location> out;
    for (const auto& [from, to] : moved)
        if (from == to) out.push_back(to);
    for (const auto& [from, to] : moved) {
        if (from == to) continue;
        bool close = false;
        for (const LocationSeq* points : taken)
            for (int i = 0; i < points->count() && !close; ++i) close = (*points)[i].Distance(to) < gap;
        for (size_t i = 0; i < out.size() && !close; ++i) close = out[i].Distance(to) < gap;
        if (!close) out.push_back(to);
    }
    return out;
}

// The points that the Gmsh road makes vertices of the patches: each node of
// the band's cells off its border (`border`) that the etch leaves in the
// material. One at least `gap` inside stays where it is, a vertex of the
// new cells as it was of the old ones. One nearer to the new surface (its
// cells there would be slivers) is moved in, along the line from its foot
// on the new surface, to the middle of the patch there (at most 2 gap
// deep): dropped, the new cells would draw chords from the kept cells'
// nodes straight to the new surface over a profile that bends between
// them, and hold more than the old cells did there with only the new
// surface's nodes to give it back (KeepPatchIntegrals). The moved points
// are thinned out as KeptMoved tells. The old nodes that the patch holds
// over the level set's surface (the pad's old surface under the contour's
// chord across a spacer's foot) stay as they are, each of them, as on the
// Triangle road: dropped, the new cells drew the implanted row under them
// up to the contour, and the patch held 30 % more than the old cells did
// there, far more than its new nodes could give back.
LocationSeq PatchInnerPoints(AniMesh& grid, RealData& field, const Band& b, const std::vector<Node*>& border,
                             const std::vector<LocationSeq>& contourPieces,
                             const std::vector<LocationSeq>& surfacePieces, double gap, double tol) {
    LocationSeq inner, over;
    std::vector<std::pair<Location, Location>> moved;
    BandPoints(grid, field, b, border, contourPieces, surfacePieces, gap, tol, inner, moved, &over);
    for (const Location& q : KeptMoved(moved, {&inner, &over}, gap)) inner.append(q);
    for (int i = 0; i < over.count(); ++i) inner.append(over[i]);
    return inner;
}

// The sides of the band's cells, each once, but those between two nodes
// of its border (`border`): the Gmsh road keeps those of them whose ends
// both stay vertices of the new cells (SetInnerSides). The new cells at a
// border node then reach no further than the old ones did where the old
// ones stay whole; drawn across an old side, to a node moved in beyond
// it, they would draw the value the border node holds (the implanted row
// of a surface a layer was grown on) over more area than the old cells
// did, with only new nodes near nothing to take it back from.
std::vector<std::pair<Location, Location>> BandSides(const Band& b, const std::vector<Node*>& border) {
    const std::set<const Node*> onBorder(border.begin(), border.end());
    std::set<std::pair<const Node*, const Node*>> seen;
    std::vector<std::pair<Location, Location>> out;
    for (Element* e : b.selected) {
        NodeSeq nodes;
        e->nodes(nodes);
        const int n = nodes.count();
        for (int i = 0; i < n; ++i) {
            const Node* u = nodes[i];
            const Node* v = nodes[(i + 1) % n];
            if (onBorder.count(u) != 0 && onBorder.count(v) != 0) continue;
            if (!seen.insert(std::minmax(u, v)).second) continue;
            out.emplace_back(u->position(), v->position());
        }
    }
    return out;
}

// The parts under the new surface of the band's sides that run from a
// node of its border up into the gas, across from another node of its
// border: a cell of a layer grown with its side unsplit reaches from an
// implanted row up to the old surface, and the part of it the etch leaves
// is drawn from that row's node. Each such side is cut where it first
// meets its chain's contour piece, the point put into the piece (a point
// of the piece within `near` stands for it: the edge between them would
// make slivers), and the part is returned, a side for the Triangle road
// to keep. The new cells at the row's node then stay within the old cell
// and hold its profile as it was (the field is linear there, the new
// nodes interpolated in it). Reaching past its side to the new surface's
// other points, they drew the node's value over an area the old cell held
// nothing in, with only the new surface's points, holding nothing, to
// take it back from.
std::vector<std::pair<Location, Location>> SidesUpToSurface(AniMesh& grid, RealData& field, const Band& b,
                                                            const std::vector<Node*>& border,
                                                            std::vector<LocationSeq>& contourPieces,
                                                            const std::vector<LocationSeq>& surfacePieces,
                                                            double near) {
    const std::set<const Node*> onBorder(border.begin(), border.end());
    std::vector<std::pair<Location, Location>> out;
    for (Element* e : b.selected) {
        NodeSeq nodes;
        e->nodes(nodes);
        if (nodes.count() != 3) continue;
        for (int i = 0; i < 3; ++i) {
            if (onBorder.count(nodes[i]) == 0) continue;
            for (const int turn : {1, 2}) {
                const Node* kept = nodes[(i + turn) % 3];
                const Node* gone = nodes[(i + 3 - turn) % 3];
                if (onBorder.count(kept) == 0 || onBorder.count(gone) != 0) continue;
                const Location& a = kept->position();
                const Location& g = gone->position();
                if (!(LevelAt(grid, field, g) > 0.0)) continue;
                size_t k = 0;
                while (k < surfacePieces.size() && !ContainsLocation(surfacePieces[k], a)) ++k;
                if (k == surfacePieces.size()) continue;
                LocationSeq& piece = contourPieces[k];
                // The first crossing from the kept end.
                double best = 2.0;
                int at = -1;
                Location q;
                for (int j = 0; j + 1 < piece.count(); ++j) {
                    const Location& u = piece[j];
                    const Location& v = piece[j + 1];
                    const double dx = g.x - a.x, dy = g.y - a.y;
                    const double ex = v.x - u.x, ey = v.y - u.y;
                    const double den = dx * ey - dy * ex;
                    if (den == 0.0) continue;
                    const double t = ((u.x - a.x) * ey - (u.y - a.y) * ex) / den;
                    const double s = ((u.x - a.x) * dy - (u.y - a.y) * dx) / den;
                    if (t <= 0.0 || t >= 1.0 || s < 0.0 || s > 1.0 || t >= best) continue;
                    best = t;
                    at = j;
                    q = Location(a.x + t * dx, a.y + t * dy, a.z);
                }
                if (at < 0) continue;
                if (q.Distance(piece[at]) <= near) {
                    q = piece[at];
                } else if (q.Distance(piece[at + 1]) <= near) {
                    q = piece[at + 1];
                } else {
                    // A point is put only into a segment that runs on in
                    // line with its neighbours: on a segment cutting across
                    // a corner it would be left off both the wall and the
                    // floor once the corner is squared.
                    auto inLine = [&](int j0, int j1, int j2) {
                        if (j0 < 0 || j2 >= piece.count()) return true;
                        const Location& p0 = piece[j0];
                        const Location& p1 = piece[j1];
                        const Location& p2 = piece[j2];
                        const double ux = p1.x - p0.x, uy = p1.y - p0.y;
                        const double vx = p2.x - p1.x, vy = p2.y - p1.y;
                        return (ux * vx + uy * vy) > 0.94 * std::hypot(ux, uy) * std::hypot(vx, vy);
                    };
                    if (!inLine(at - 1, at, at + 1) || !inLine(at, at + 1, at + 2)) continue;
                    LocationSeq split;
                    for (int j = 0; j < piece.count(); ++j) {
                        split.append(piece[j]);
                        if (j == at) split.append(q);
                    }
                    piece = split;
                }
                if (q.Distance(a) > near) out.emplace_back(a, q);
            }
        }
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

// How near to a mask's edge a border node is the foot of the wall cut
// there, for a level set of spacing h: a node that near needs no other.
double MaskEdgeTolerance(double h) { return 0.25 * h; }

// True when the edge of mesh m is also an edge of a region of another
// material than m's that is not the gas.
bool OnOtherMaterial(const Edge& e, const Mesh& m) {
    ElementSeq match(4);
    e.ElementMatch(match);
    for (Element* c : match) {
        const Mesh* o = c == nullptr ? nullptr : c->mesh();
        if (o != nullptr && o != &m && o->kind() == Mesh::kBulk && !c->HasMark(Element::kShell) &&
            o != o->server().gasMesh() && &FieldServer::RegionOf(*o) != &FieldServer::RegionOf(m))
            return true;
    }
    return false;
}

// True when q lies on one of the mask's edges (the lines y = e), within `near`.
bool OnMaskEdge(const Location& q, const std::vector<double>& edges, double near) {
    for (double e : edges)
        if (std::fabs(q.y - e) <= near) return true;
    return false;
}

// True when q lies on the mask's edge nearest to `from`, within `near`: a
// chain's end is carried to its own wall, never across the window to the
// other one.
bool OnNearestMaskEdge(const Location& q, const Location& from, const std::vector<double>& edges, double near) {
    double best = std::numeric_limits<double>::infinity(), at = 0;
    for (double e : edges)
        if (std::fabs(from.y - e) < best) {
            best = std::fabs(from.y - e);
            at = e;
        }
    return std::isfinite(best) && std::fabs(q.y - at) <= near;
}

// The points of a contour piece farther than `tol` from both a and b, the
// ends of its chain. Where the contour leaves the cover's border at the top
// of a wall cut through a layer thinner than the level set's cells, its
// first free point may fall a hair off the cover's corner, which is the
// chain's end: that point is the end itself, not a point of the wall's own,
// and kept, it closes the patch on an edge the outline cannot tell from no
// edge at all.
LocationSeq OffEnds(const LocationSeq& piece, const Location& a, const Location& b, double tol) {
    LocationSeq out;
    for (int i = 0; i < piece.count(); ++i)
        if (piece[i].Distance(a) > tol && piece[i].Distance(b) > tol) out.append(piece[i]);
    return out;
}

// Of those, the ones within `far` of a or b: a free point farther from both
// (the top corner of the cover's window, which the contour rounds a cell
// above the layer) belongs to another stretch of the surface.
LocationSeq NearEnds(const LocationSeq& piece, const Location& a, const Location& b, double tol, double far) {
    LocationSeq out;
    const LocationSeq off = OffEnds(piece, a, b, tol);
    for (int i = 0; i < off.count(); ++i)
        if (std::min(off[i].Distance(a), off[i].Distance(b)) <= far) out.append(off[i]);
    return out;
}

// The border that a chain's end shares with another material (the
// nitride over a pad, the silicon under it), walked from that end through
// the band's cells to the first node on a mask's edge, where the wall cut
// straight down stands: the nodes after `start` up to that node, or none
// when the border reaches no such node within a few edges. Where the
// border forks (the band's cells run on under the mask past the chain's
// end), the walk takes the one way that nears the wall. The chain's own
// nodes are never stepped on: a chain that runs along the border itself
// (the floor of a window the etch left a film on, the band taking the
// film's cells across the window) would be walked back along its own
// edges to the wall, and the patch would fold over the floor.
std::vector<Node*> WalkToMaskEdge(const Band& b, Node* start, const std::vector<double>& edges, double near,
                                  const NodeSeq& chain) {
    std::set<const Node*> own;
    for (int i = 0; i < chain.count(); ++i) own.insert(chain[i]);
    std::map<Node*, std::vector<Node*>> next;
    for (Edge* e : b.mesh->Edges()) {
        if (e == nullptr || e->isReflect() || b.KeptCount(*e) != 0 || !OnOtherMaterial(*e, *b.mesh)) continue;
        if (own.count(e->head()) != 0 && own.count(e->tail()) != 0) continue;
        next[e->head()].push_back(e->tail());
        next[e->tail()].push_back(e->head());
    }
    std::vector<Node*> path;
    if (OnMaskEdge(start->position(), edges, near)) return path;
    Node* prev = nullptr;
    Node* cur = start;
    for (int k = 0; k < 6; ++k) {
        std::vector<Node*> ways;
        for (Node* n : next[cur])
            if (n != prev) ways.push_back(n);
        if (ways.size() > 1) {
            double wall = std::numeric_limits<double>::infinity();
            for (double e : edges)
                if (std::fabs(start->position().y - e) < std::fabs(start->position().y - wall)) wall = e;
            std::vector<Node*> nearing;
            for (Node* n : ways)
                if (std::fabs(n->position().y - wall) < std::fabs(cur->position().y - wall)) nearing.push_back(n);
            ways = nearing;
        }
        if (ways.size() != 1) return {};
        prev = cur;
        cur = ways[0];
        path.push_back(cur);
        if (OnMaskEdge(cur->position(), edges, near))
            return OnNearestMaskEdge(cur->position(), start->position(), edges, near) ? path : std::vector<Node*>();
    }
    return {};
}

// True when n is where m's border with another material stops and its bare
// surface begins: the foot of a cover's wall on the layer.
bool EndsBorder(Node& n, const Mesh& m) {
    bool covered = false, bare = false;
    OEdgeSeq at;
    n.edges(at);
    for (const OEdge& oe : at) {
        const Edge* e = oe.edge;
        if (e == nullptr || e->isReflect() || !e->HasMark(Element::kOnBoundary)) continue;
        if (OnOtherMaterial(*e, m))
            covered = true;
        else
            bare = true;
    }
    return covered && bare;
}

// Whether q lies in a region of another material than `material` (not
// the gas).
bool InOtherMaterial(FieldServer& f, const Material& material, const Location& q) {
    Element* e = f.GetOctTree().GetElementAt(q);
    return e != nullptr && e->mesh() != nullptr && e->mesh()->kind() == Mesh::kBulk && e->mesh() != f.gasMesh() &&
           &FieldServer::RegionOf(*e->mesh()) != &material;
}

// Whether the gas's node n lies on the gas's border with a material: a
// node of another region's mesh shares its point.
bool OnGasBorder(const Node& n) {
    if (n.point() == nullptr) return false;
    for (Node* o : n.point()->nodes())
        if (o != nullptr && o != &n && o->mesh() != nullptr && o->mesh() != n.mesh() &&
            o->mesh()->kind() == Mesh::kBulk)
            return true;
    return false;
}

// The gas's nodes on its border with the materials (OnGasBorder) within
// `near` of the segment from a to b, strictly between its ends, in order
// from a to b: the old surface's points there. A node inside the gas is
// none of them, however near: a film thinner than a cell leaves the gas's
// cells over it as thin, and their inner nodes lie within a fraction of a
// cell of the surface; taken in, the gas's outline stepped off the
// surface onto such a node, a side the material beside it did not share.
LocationSeq GasNodesAlong(FieldServer& f, const Location& a, const Location& b, double near) {
    std::vector<std::pair<double, Location>> on;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    if (f.gasMesh() != nullptr && l2 > 0.0) {
        for (Node* n : f.gasMesh()->Nodes()) {
            if (n == nullptr || !OnGasBorder(*n)) continue;
            const Location& q = n->position();
            const double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2;
            if (q.Distance(a) <= Location::epsilon || q.Distance(b) <= Location::epsilon || t <= 0.0 || t >= 1.0 ||
                SegmentDistance(q, a, b) > near)
                continue;
            on.emplace_back(t, q);
        }
    }
    std::sort(on.begin(), on.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
    LocationSeq out;
    for (const auto& [t, q] : on) out.append(q);
    return out;
}

// Whether q lies on a side of the structure's bounding box.
bool OnStructureSide(FieldServer& f, const Location& q) {
    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double eps = Location::epsilon;
    return std::fabs(q.x - lo.x) <= eps || std::fabs(q.x - hi.x) <= eps || std::fabs(q.y - lo.y) <= eps ||
           std::fabs(q.y - hi.y) <= eps;
}

// Whether q lies in the gas: in its region, or outside every region.
bool InGas(FieldServer& f, const Location& q) {
    Element* e = f.GetOctTree().GetElementAt(q);
    return e == nullptr || e->mesh() == f.gasMesh();
}

// The same, or within `near` of such a region along either axis.
bool NearOtherMaterial(FieldServer& f, const Material& material, const Location& q, double near) {
    bool on = InOtherMaterial(f, material, q);
    for (int k = 0; k < 4 && !on; ++k)
        on = InOtherMaterial(f, material,
                             Location(q.x + (k == 0 ? near : k == 1 ? -near : 0.0),
                                      q.y + (k == 2 ? near : k == 3 ? -near : 0.0), q.z));
    return on;
}

// The resampled contour takes its points along the level set's own at an
// even pace, so that one may fall on the level set's segment from a wall's
// last point to the material under it: the segment crosses the cell in
// which the wall meets that material (a floor the etch stopped on), and a
// point on it, not yet near the material, stood out from the wall as a
// foot the width of a cell's share, which a later straight-down etch of
// the block's top then cut from the side. Where the wall above stands
// straight down, such a point is the wall's last point instead: the patch
// runs from there down the wall to its end on the other material's border.
template <class NearOther, class Open>
LocationSeq KeepWallFeet(const LocationSeq& raw, const LocationSeq& c, NearOther nearOther, Open open, double cell) {
    const double tol = 1e-6 * cell;
    auto onSegment = [&](const Location& a, const Location& b, const Location& q) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        if (!(l2 > 0)) return false;
        const double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2;
        if (t <= 0 || t >= 1) return false;
        return std::fabs(dx * (q.y - a.y) - dy * (q.x - a.x)) / std::sqrt(l2) <= tol;
    };
    LocationSeq out;
    for (int i = 0; i < c.count(); ++i) {
        Location q = c[i];
        if (!nearOther(q) && open(q)) {
            for (int k = 0; k + 1 < raw.count(); ++k) {
                if (!onSegment(raw[k], raw[k + 1], q)) continue;
                const bool nearA = nearOther(raw[k]), nearB = nearOther(raw[k + 1]);
                // Only the foot of a wall straight down: the wall's point
                // before its last one lies plumb over it.
                const int last = nearA ? k + 1 : k, before = nearA ? k + 2 : k - 1;
                if (nearA != nearB && before >= 0 && before < raw.count() &&
                    std::fabs(raw[before].y - raw[last].y) <= 1e-3 * cell &&
                    std::fabs(raw[before].x - raw[last].x) >= 0.5 * cell)
                    q = raw[last];
                break;
            }
        }
        if (out.count() == 0 || out[out.count() - 1].Distance(q) > tol) out.append(q);
    }
    return out;
}

// The border of a band's hole split into chains, with the mesh's nodes
// each chain runs through and what the steps of the rebuild learn of them.
struct BandChains {
    // The hole's border nodes, in the order of their first appearance.
    std::vector<Node*> border;
    PatchChains patches;
    // Per chain: its nodes, from its first end to its last.
    std::vector<NodeSeq> nodes;
    // Per chain: how far from its ends its piece may start.
    std::vector<double> reaches;
    // Border nodes a patch covers (a chain carried along another
    // material's border to a wall under a mask), and border nodes the gas
    // takes (a chain cut back to a wall), for the gas's outline.
    LocationSeq underPatch, uncovered;
};

// Which corners of the contour are square. Only the etched material's
// own: another material's corners are its own border's. Under a mask
// every corner of the etched material is. Moved straight down without a
// mask (by `straight`), a corner is square where the old surface had one
// a depth higher: the material lies in the corner's quarter at both
// heights (a corner an isotropic step rounded has gas in the old one).
// None otherwise (an empty test).
std::function<bool(const Location&)> SquareCornerTest(FieldServer& original, AniMesh& grid, const Material& material,
                                                      bool underMask, double straight, const PointTest& nearOther) {
    std::function<bool(const Location&)> squareAt;
    if (underMask) squareAt = [&nearOther](const Location& q) { return !nearOther(q); };
    else if (straight > 0)
        squareAt = [&original, &grid, &material, &nearOther, straight](const Location& q) {
            if (nearOther(q)) return false;
            const double h = 0.01 * grid.MinGridSpace();
            auto in = [&](const Location& p) {
                Element* e = original.GetOctTree().GetElementAt(p);
                return e != nullptr && e->mesh() != nullptr && e->mesh()->kind() == Mesh::kBulk &&
                       &FieldServer::RegionOf(*e->mesh()) == &material;
            };
            for (const double s : {-h, h})
                if (in(Location(q.x + h, q.y + s, q.z)) && in(Location(q.x - straight + h, q.y + s, q.z)) &&
                    !in(Location(q.x + h, q.y - s, q.z)) && !in(Location(q.x - straight - h, q.y + s, q.z)))
                    return true;
            return false;
        };
    return squareAt;
}

// The new surface: the level set's contour, cleaned, its corners square
// where SquareCornerTest tells. Under a mask, or moved straight down, a
// contour point that the resampling put on the level set's segment from a
// wall's last point to the material under it is that last point instead
// (KeepWallFeet): the wall stands straight down to its foot. Moved
// straight down without a mask, only at the foot of a wall that stood
// there before (the point lies where the gas was); a wall the etch makes
// by clearing a layer's floor beside it keeps the contour's points.
LocationSeq NewSurfaceContour(FieldServer& original, AniMesh& grid, RealData& field, const Material& material,
                              bool underMask, double straight, const PointTest& nearOther) {
    const std::function<bool(const Location&)> squareAt =
        SquareCornerTest(original, grid, material, underMask, straight, nearOther);
    LocationSeq c = CleanContour(GetContour(grid, field, squareAt, !underMask && static_cast<bool>(squareAt)));
    auto openBefore = [&](const Location& q) {
        if (underMask) return true;
        Element* e = original.GetOctTree().GetElementAt(q);
        return e == nullptr || e->mesh() == nullptr || e->mesh() == original.gasMesh();
    };
    if (!(underMask || straight > 0)) return c;
    const LocationSeq raw = Contour(grid, field, 0.0).points();
    c = KeepWallFeet(raw, c, nearOther, openBefore, grid.MinGridSpace());
    // Moved straight down, the level set holds each column's exact height:
    // a bend the resampling cut within a cell is put back.
    if (!underMask) {
        const double h = grid.MinGridSpace();
        c = KeepBendsTheResamplingCuts(
            raw, c, [&](const Location& q) { return LevelAt(grid, field, q); }, 0.25 * h, 0.1 * h);
    }
    return c;
}

// A chord of the contour between two points on other materials (both in
// `fixed`) whose middle lies in the etched material as it was
// (`wasEtched`), off every other material (`nearOther`), is a wall the
// etch cut through a layer thinner than the contour's sampling (a pad a
// cell or two thick pulled back under the nitride): it gets free points,
// at least one every `step`, as a free stretch does
// (DenseStraightStretches), those off the other materials. With none, the
// chain across the layer had no piece, its patch was dropped, and the
// layer went up to the next nodes of its borders. (Moved straight down,
// the walls stand on the mask's edges and are squared there; such points
// leaned them.)
LocationSeq PointsAcrossThinLayers(const LocationSeq& c, const LocationSeq& fixed, double step,
                                   const PointTest& nearOther, const PointTest& wasEtched) {
    LocationSeq out;
    for (int i = 0; i < c.count(); ++i) {
        if (i > 0 && ContainsLocation(fixed, c[i - 1]) && ContainsLocation(fixed, c[i])) {
            const Location mid = (c[i - 1] + c[i]) * 0.5;
            if (wasEtched(mid) && !nearOther(mid)) {
                const int parts = std::max(2, static_cast<int>(std::ceil(c[i].Distance(c[i - 1]) / step - 1e-9)));
                for (int k = 1; k < parts; ++k) {
                    const double t = static_cast<double>(k) / parts;
                    const Location q = c[i - 1] * (1 - t) + c[i] * t;
                    if (!nearOther(q)) out.append(q);
                }
            }
        }
        out.append(c[i]);
    }
    return out;
}

// The cells of the band's mesh on either side of a cell's side that a
// free point of the contour c (one not in `fixed`) lies within tol of:
// the new surface grazes that side there. Where the side is the band's
// border against a kept cell, the patch would pinch to no thickness at
// the point and its outline touch itself (the outline's check refuses a
// point within tol of another segment); with the kept cell in the band,
// the point lies inside the patch's outline, clear of its border.
std::set<Element*> CellsTheSurfaceGrazes(FieldServer& f, const Band& b, const LocationSeq& c,
                                         const LocationSeq& fixed, double tol) {
    std::set<Element*> out;
    OctTree& tree = f.GetOctTree();
    for (int i = 0; i < c.count(); ++i) {
        if (ContainsLocation(fixed, c[i])) continue;
        Element* e = tree.GetElementAt(c[i], b.mesh);
        if (e == nullptr || e->HasMark(Element::kShell)) continue;
        NodeSeq nodes;
        e->nodes(nodes);
        LocationSeq corners;
        for (Node* n : nodes) corners.append(n->position());
        const LocationSeq probes = ProbesAcrossGrazedSides(c[i], corners, tol);
        for (int k = 0; k < probes.count(); ++k) {
            Element* at = tree.GetElementAt(probes[k], b.mesh);
            if (at != nullptr && at->mesh() == b.mesh && !at->HasMark(Element::kShell) && b.gone.count(at) == 0)
                out.insert(at);
        }
    }
    return out;
}

// A kept cell of the band's mesh that the new surface c passes through
// joins the band, and the band is selected again with it: the border of
// what is kept must not cut across the new surface. A cell holds a point
// of a free stretch of c (a few per cell of the band's finest edge) off
// its sides by more than the outline tolerance, or one of its edges
// crosses such a stretch exactly (its corner past the stretch by less
// than the tolerance). A kept cell whose side c's free point grazes
// (CellsTheSurfaceGrazes) joins too.
void JoinCellsTheSurfaceCrosses(FieldServer& f, AniMesh& grid, RealData& field, Band& b, const LocationSeq& c,
                                const LocationSeq& fixed, bool underMask, const std::vector<Location>& meets,
                                double straight) {
    const double tol = OutlineTolerance(grid.MinGridSpace());
    std::set<Element*> crossed;
    auto test = [&](const Location& q) {
        Element* e = f.GetOctTree().GetElementAt(q, b.mesh);
        if (e == nullptr || e->HasMark(Element::kShell) || b.gone.count(e) != 0) return;
        NodeSeq corners;
        e->nodes(corners);
        const int n = corners.count();
        for (int i = 0; i < n; ++i) {
            const Location& u = corners[i]->position();
            const Location& v = corners[(i + 1) % n]->position();
            const double len = u.Distance(v);
            if (!(len > 0) || std::fabs((q.x - u.x) * (v.y - u.y) - (q.y - u.y) * (v.x - u.x)) / len <= tol)
                return;
        }
        crossed.insert(e);
    };
    // Along each free stretch, a few points per cell of the band's
    // finest edge: a kept cell can poke across a segment between two
    // contour points that lie outside it.
    const double step = std::max(0.25 * SmallestResolvedEdge(*b.mesh), 0.01 * grid.MinGridSpace());
    for (int i = 0; i < c.count(); ++i) {
        if (ContainsLocation(fixed, c[i])) continue;
        test(c[i]);
        if (i == 0 || ContainsLocation(fixed, c[i - 1])) continue;
        const int parts = std::min(1000, static_cast<int>(std::ceil(c[i].Distance(c[i - 1]) / step)));
        for (int k = 1; k < parts; ++k) {
            const double s = static_cast<double>(k) / parts;
            test(c[i - 1] * (1 - s) + c[i] * s);
        }
    }
    // A kept cell whose corner the new surface passes by a hair on the
    // wrong side (a cell the depth test kept, its corner deeper by the
    // level set's interpolation than the straight segment between two
    // contour points tells) holds no sample point, the corner's sliver
    // past the segment being thinner than the tolerance: its edges
    // crossing the segment exactly tell it.
    std::vector<std::pair<Location, Location>> stretches;
    for (int i = 1; i < c.count(); ++i)
        if (!ContainsLocation(fixed, c[i - 1]) && !ContainsLocation(fixed, c[i]))
            stretches.emplace_back(c[i - 1], c[i]);
    ElementIter it = b.mesh->elements();
    while (++it) {
        Element* e = it.current();
        if (e->HasMark(Element::kShell) || b.gone.count(e) != 0 || crossed.count(e) != 0) continue;
        NodeSeq corners;
        e->nodes(corners);
        const int n = corners.count();
        if (n < 3) continue;
        Location lo = corners[0]->position(), hi = lo;
        for (int i = 1; i < n; ++i) {
            const Location& q = corners[i]->position();
            lo = Location(std::min(lo.x, q.x), std::min(lo.y, q.y), 0.0);
            hi = Location(std::max(hi.x, q.x), std::max(hi.y, q.y), 0.0);
        }
        bool cuts = false;
        for (const auto& [s0, s1] : stretches) {
            if (std::max(s0.x, s1.x) < lo.x || std::min(s0.x, s1.x) > hi.x || std::max(s0.y, s1.y) < lo.y ||
                std::min(s0.y, s1.y) > hi.y)
                continue;
            for (int i = 0; i < n && !cuts; ++i) {
                const Location& u = corners[i]->position();
                const Location& v = corners[(i + 1) % n]->position();
                cuts = Orient2D(s0, s1, u) * Orient2D(s0, s1, v) < 0 && Orient2D(u, v, s0) * Orient2D(u, v, s1) < 0;
            }
            if (cuts) break;
        }
        if (cuts) crossed.insert(e);
    }
    {
        const std::set<const Element*> in(b.selected.begin(), b.selected.end());
        for (Element* e : CellsTheSurfaceGrazes(f, b, c, fixed, tol))
            if (in.count(e) == 0) crossed.insert(e);
    }
    if (!crossed.empty()) {
        for (Element* e : b.selected) crossed.insert(e);
        b = Select(grid, field, *b.mesh, underMask ? &f : nullptr, crossed, meets, straight > 0);
    }
}

// The hole the band leaves, its border split into chains between the
// border's ends (paired as PairChainEnds pairs them), each with the piece
// of the contour c (its free points, not in `fixed`) between its ends,
// found within a reach of them: a few of the longest edges at the ends,
// and a few of the level set's cells. False when the border has no ends.
bool SplitBorderIntoChains(AniMesh& grid, const Band& b, const LocationSeq& c, const LocationSeq& fixed,
                           const PointTest& other, BandChains& bc) {
    PatchChains& pc = bc.patches;
    std::vector<Edge*> surface = GetSurface(b);
    std::map<Node*, int> count;
    for (Edge* e : surface) {
        for (Node* n : {e->head(), e->tail()}) {
            if (count[n]++ == 0) bc.border.push_back(n);
        }
    }
    std::vector<Node*> ends;
    for (Node* n : bc.border) {
        if (count[n] == 1) {
            ends.push_back(n);
        } else if (count[n] != 2) {
            throw TervanError("EtchGrid:228 number of nodes in mrk is " + std::to_string(count[n]), kCode);
        }
    }
    if (ends.empty()) return false;
    LocationSeq endPoints;
    for (Node* n : ends) endPoints.append(n->position());
    pc.ends = PairChainEnds(OrderPointsProximity(endPoints), ends, surface);
    const double eps = Location::epsilon;
    for (int k = 0; k + 1 < pc.ends.count(); k += 2) {
        const Location a = pc.ends[k], bb = pc.ends[k + 1];
        Node* from = nullptr;
        Node* to = nullptr;
        for (Node* n : ends) {
            if (n->position().Distance(a) < eps) from = n;
            if (n->position().Distance(bb) < eps) to = n;
        }
        if (from == nullptr || to == nullptr) throw TervanError("EtchGrid::OrderNodesByEdge Corners not found", kCode);
        bc.nodes.push_back(OrderNodesByEdge(surface, from, to));
        pc.chains.push_back(Nodes2Locations(bc.nodes.back()));
        // The piece starts within reach of the chain's ends: a few of the
        // longest edges at them, and a few of the level set's cells.
        double reach = 4.0 * grid.MinGridSpace();
        for (Node* n : {from, to}) {
            OEdgeSeq at;
            n->edges(at);
            for (const OEdge& e : at)
                if (e.edge != nullptr) reach = std::max(reach, 2.0 * e.edge->Length());
        }
        pc.pieces.push_back(ContourBetween(c, fixed, a, bb, reach, other, 0.05 * grid.MinGridSpace()));
        bc.reaches.push_back(reach);
    }
    return true;
}

// A chain with no piece whose end lies farther than the reach from every
// free point of c, and which runs from that end along the new surface
// (each of its nodes within a quarter of a level-set cell of c), ends
// where the contour leaves it: at its node on the surface nearest a free
// point, within the reach, and the piece between its new ends closes it.
// The nodes it gave up are the gas's. Left whole, the chain would have no
// piece and the cells beside it would keep the old cells' staircase.
void EndBareChainsWhereContourLeaves(AniMesh& grid, const LocationSeq& c, const LocationSeq& fixed,
                                     BandChains& bc) {
    PatchChains& pc = bc.patches;
    const std::vector<LocationSeq> contour{c};
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        if (pc.pieces[k].count() != 0) continue;
        NodeSeq& chain = bc.nodes[k];
        auto freeDistance = [&](const Location& q) {
            double best = std::numeric_limits<double>::infinity();
            for (int i = 0; i < c.count(); ++i)
                if (!ContainsLocation(fixed, c[i])) best = std::min(best, c[i].Distance(q));
            return best;
        };
        // Within a quarter of the level set's cell of the contour, a node
        // lies on the surface as far as the level set tells.
        const double onSurface = 0.25 * grid.MinGridSpace();
        int cut[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            const int n = chain.count() - cut[0];
            auto at = [&](int i) { return side == 0 ? chain[i] : chain[chain.count() - 1 - i]; };
            if (freeDistance(at(0)->position()) <= bc.reaches[k]) continue;
            double best = bc.reaches[k];
            auto bare = [&](int i) {
                Location foot;
                return NearestOnPieces(contour, at(i)->position(), foot) <= onSurface;
            };
            for (int i = 1; i + 2 < n && bare(i - 1) && bare(i); ++i) {
                const double d = freeDistance(at(i)->position());
                if (d <= best) {
                    best = d;
                    cut[side] = i;
                }
            }
        }
        if (cut[0] == 0 && cut[1] == 0) continue;
        const int n = chain.count();
        NodeSeq kept;
        for (int i = cut[0]; i < n - cut[1]; ++i) kept.append(chain[i]);
        const Location a = kept[0]->position(), bb = kept[kept.count() - 1]->position();
        LocationSeq piece = ContourBetween(c, fixed, a, bb, bc.reaches[k]);
        if (piece.count() == 0) continue;
        for (int i = 0; i < cut[0]; ++i) {
            pc.floorEnds.append(chain[i]->position());
            pc.floorLinks.emplace_back(chain[i]->position(), chain[i + 1]->position());
        }
        for (int i = 0; i < cut[1]; ++i) {
            pc.floorEnds.append(chain[n - 1 - i]->position());
            pc.floorLinks.emplace_back(chain[n - 1 - i]->position(), chain[n - 2 - i]->position());
        }
        chain = kept;
        pc.chains[k] = Nodes2Locations(kept);
        pc.pieces[k] = piece;
        pc.ends[2 * static_cast<int>(k)] = a;
        pc.ends[2 * static_cast<int>(k) + 1] = bb;
    }
}

// Under a mask the walls stand on its edges, where the border of the
// material above or below the etched one has a node. A chain that ends on
// such a border short of the wall is carried along the border to the
// wall's node (the border up to it lies under the patch); a chain that
// runs along a border the etch bared past the wall's node ends at that
// node (the border beyond is the gas's). A chain whose two ends stand
// across the layer from each other beside one wall, with no free point
// of its own, is that wall: its middle is the patch's one free point.
void CarryChainsToMaskEdges(AniMesh& grid, RealData& field, const Band& b, const LocationSeq& c,
                            const LocationSeq& fixed, const std::vector<double>& maskEdges, double near,
                            BandChains& bc) {
    PatchChains& pc = bc.patches;
    const double h = grid.MinGridSpace();
    const double reach = 2 * h;
    const double onEdge = MaskEdgeTolerance(h);
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        NodeSeq chain = bc.nodes[k];
        // The chain's nodes from its start along another material's
        // border up to the first node on a mask's edge (within a few
        // edges), or none.
        auto pastWall = [&](const NodeSeq& nodes, bool fromEnd) {
            const int n = nodes.count();
            for (int i = 0; i + 1 < n && i < 6; ++i) {
                Node* u = nodes[fromEnd ? n - 1 - i : i];
                Node* v = nodes[fromEnd ? n - 2 - i : i + 1];
                Edge* e = u->EdgeMatch(*v);
                if (e == nullptr || !OnOtherMaterial(*e, *b.mesh)) return 0;
                // Only a border the etch bared is the gas's: under a
                // film it leaves (thicker than the level set tells) the
                // border is the film's floor, and the chain runs on.
                // Within a level-set cell of the wall the level is
                // interpolated across the wall's corner and reads the
                // bared floor of an over-etch as under the material, so
                // there it is not trusted.
                if (LevelAt(grid, field, u->position()) <= -near && !OnMaskEdge(u->position(), maskEdges, h))
                    return 0;
                if (OnMaskEdge(v->position(), maskEdges, onEdge))
                    return OnNearestMaskEdge(v->position(), nodes[fromEnd ? n - 1 : 0]->position(), maskEdges,
                                             onEdge)
                               ? i + 1
                               : 0;
            }
            return 0;
        };
        const int cutHead = OnMaskEdge(chain[0]->position(), maskEdges, onEdge) ? 0 : pastWall(chain, false);
        const int cutTail =
            OnMaskEdge(chain[chain.count() - 1]->position(), maskEdges, onEdge) ? 0 : pastWall(chain, true);
        std::vector<Node*> head, tail;
        if (cutHead == 0) head = WalkToMaskEdge(b, chain[0], maskEdges, onEdge, chain);
        if (cutTail == 0) tail = WalkToMaskEdge(b, chain[chain.count() - 1], maskEdges, onEdge, chain);
        // A chain whose two ends stand across the layer from each other
        // beside one wall (within a level-set cell of the mask's edge),
        // with no free contour point near them other than one a hair
        // off an end (a layer thinner than the level set's cells, its
        // band running on under the mask), is that wall: its middle is
        // the patch's one free point, so the patch closes on the
        // straight line between its ends, not a film to remove (the
        // outline cannot tell the edge to a point a hair off an end from
        // none, and the film went). An end where the cover's border
        // stops (the foot of the wall an earlier etch cut through the
        // layer above, left where that etch's coarser level set put it,
        // up to a quarter of its own cell from the edge) is that wall's
        // top, within a cell of the edge, though the finer level set of
        // this etch reads it off the edge: the border cannot be walked
        // on to the edge, and left unclosed the chain dropped the
        // layer's cells under the cover back to its previous node.
        const Location& first = chain[0]->position();
        const Location& last = chain[chain.count() - 1]->position();
        Node& firstNode = *chain[0];
        Node& lastNode = *chain[chain.count() - 1];
        const bool across = std::fabs(first.y - last.y) <= onEdge ||
                            (OnMaskEdge(first, maskEdges, onEdge) && EndsBorder(lastNode, *b.mesh)) ||
                            (OnMaskEdge(last, maskEdges, onEdge) && EndsBorder(firstNode, *b.mesh));
        const bool onOneWall = NearEnds(pc.pieces[k], first, last, OutlineTolerance(h), reach).count() == 0 &&
                               across && OnMaskEdge(first, maskEdges, h) &&
                               OnNearestMaskEdge(last, first, maskEdges, h);
        if (cutHead == 0 && cutTail == 0 && head.empty() && tail.empty() && !onOneWall) continue;
        if (cutHead + cutTail >= chain.count() - 1) continue;
        NodeSeq joined;
        for (size_t i = head.size(); i-- > 0;) joined.append(head[i]);
        for (int i = cutHead; i < chain.count() - cutTail; ++i) joined.append(chain[i]);
        for (Node* n : tail) joined.append(n);
        for (int i = 0; i < cutHead; ++i) bc.uncovered.append(chain[i]->position());
        for (int i = 0; i < cutTail; ++i) bc.uncovered.append(chain[chain.count() - 1 - i]->position());
        for (size_t i = 0; i + 1 < head.size(); ++i) bc.underPatch.append(head[i]->position());
        for (size_t i = 0; i + 1 < tail.size(); ++i) bc.underPatch.append(tail[i]->position());
        if (!head.empty()) bc.underPatch.append(chain[0]->position());
        if (!tail.empty()) bc.underPatch.append(chain[chain.count() - 1]->position());
        const Location top = joined[0]->position(), foot = joined[joined.count() - 1]->position();
        // Its own test of the ends below stands for the reach.
        LocationSeq piece = ContourBetween(c, fixed, top, foot, std::numeric_limits<double>::infinity());
        // The stretch must start and end near the wall's ends: a free
        // point far from them belongs to another stretch of the surface.
        if (piece.count() > 0 &&
            (piece[0].Distance(foot) > reach + top.Distance(foot) ||
             piece[piece.count() - 1].Distance(top) > reach + top.Distance(foot) ||
             (top.Distance(foot) < 2 * reach && (piece[0].Distance(foot) > reach ||
                                                 piece[piece.count() - 1].Distance(top) > reach))))
            piece = LocationSeq();
        piece = OffEnds(piece, top, foot, OutlineTolerance(h));
        if (piece.count() == 0) {
            if (top.Distance(foot) <= OutlineTolerance(h)) continue;
            piece.append((top + foot) * 0.5);
        }
        pc.chains[k] = Nodes2Locations(joined);
        pc.pieces[k] = piece;
        pc.ends[2 * static_cast<int>(k)] = top;
        pc.ends[2 * static_cast<int>(k) + 1] = foot;
    }
}

// The chains with no piece that run along another material's border
// (not the gas's) under the band's cells and under the new surface (the
// level set at each side's middle deeper than `near`), that material
// lying over the band along most of the chain: the chain's sides there
// run more across than down, the band's cell below each. Such a chain is
// the underside of a cover narrower than the band (the nitride between
// two windows, every cell of the pad under it in the band; the pad over
// the silicon between two trenches), no surface the etch bared
// (JoinChainsUnderACover). The level set tells not which side is the
// cover's: under a mask it is no distance across a wall.
std::vector<size_t> ChainsUnderACover(AniMesh& grid, RealData& field, const Band& b, const PatchChains& pc,
                                      double near) {
    std::map<std::pair<double, double>, Node*> nodeAt;
    for (Node* n : b.mesh->Nodes())
        if (n != nullptr) nodeAt[{n->position().x, n->position().y}] = n;
    auto underCover = [&](const LocationSeq& chain) {
        double length = 0.0, covered = 0.0;
        for (int i = 0; i + 1 < chain.count(); ++i) {
            const auto u = nodeAt.find({chain[i].x, chain[i].y});
            const auto v = nodeAt.find({chain[i + 1].x, chain[i + 1].y});
            Edge* e = u != nodeAt.end() && v != nodeAt.end() ? u->second->EdgeMatch(*v->second) : nullptr;
            if (e == nullptr || e->isReflect() || b.KeptCount(*e) != 0 || !OnOtherMaterial(*e, *b.mesh)) return false;
            const Location mid = (chain[i] + chain[i + 1]) * 0.5;
            if (!(LevelAt(grid, field, mid) <= -near)) return false;
            Location centre(0.0, 0.0, 0.0);
            int corners = 0;
            ElementSeq up(4);
            e->higher(up);
            for (Element* c : up) {
                if (c == nullptr || b.gone.count(c) == 0) continue;
                NodeSeq ns;
                c->nodes(ns);
                for (Node* q : ns) centre = centre + q->position();
                corners += ns.count();
            }
            if (corners == 0) return false;
            centre = centre / static_cast<double>(corners);
            // Along the side (more lateral than deep), the band's cell
            // below it: the other material lies over the band.
            const Location side = chain[i + 1] - chain[i];
            length += side.Length();
            if (std::fabs(side.y) > std::fabs(side.x) && centre.x > mid.x) covered += side.Length();
        }
        return length > 0.0 && covered >= 0.5 * length;
    };
    std::vector<char> cover(pc.chains.size(), 0);
    for (size_t j = 0; j < pc.chains.size(); ++j)
        cover[j] = pc.pieces[j].count() == 0 && pc.chains[j].count() >= 2 && underCover(pc.chains[j]) ? 1 : 0;
    std::vector<size_t> out;
    for (size_t j = 0; j < pc.chains.size(); ++j)
        if (cover[j]) out.push_back(j);
    return out;
}

// The points the step keeps, for the outline stage: the nodes of the
// other regions, of the band's mesh outside the band, and of the hole's
// border. A kept node on a new segment becomes a point of it, so that the
// new meshes share it.
std::vector<Location> PointsTheStepKeeps(FieldServer& f, const Band& b, const std::vector<Node*>& border) {
    std::vector<Location> kept = KeptPoints(f, b.mesh);
    std::set<const Node*> band;
    for (Element* e : b.selected) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes) band.insert(n);
    }
    for (Node* n : b.mesh->Nodes())
        if (n != nullptr && band.count(n) == 0) kept.push_back(n->position());
    for (Node* n : border) kept.push_back(n->position());
    return kept;
}

// The pieces conformed to the kept points and to the band's nodes that
// lie on the new surface (within tol of a piece): the new surface passes
// through them, so that the new cells meet the kept cells' border at the
// old cells' corners and draw no chords from that border over other
// areas. A band node nearer to a piece's point than a fortieth of the
// level set's spacing h is left out (that point stands for it).
void ConformPiecesToBandNodes(const Band& b, const std::vector<Node*>& border, const std::vector<Location>& kept,
                              double h, double tol, PatchChains& pc) {
    std::vector<Location> conform = kept;
    const double apart = 0.025 * h;
    for (Node* n : BandNodesOff(b, border)) {
        const Location& q = n->position();
        Location foot;
        if (!(NearestOnPieces(pc.pieces, q, foot) <= tol)) continue;
        bool near = false;
        for (size_t k = 0; k < pc.pieces.size() && !near; ++k)
            for (int i = 0; i < pc.pieces[k].count() && !near; ++i)
                near = pc.pieces[k][i].Distance(q) < apart;
        if (!near) conform.push_back(q);
    }
    for (LocationSeq& piece : pc.pieces) piece = ConformToPoints(piece, false, conform, tol);
}

// The sides of the chains that lie on the gas's border: the band reached
// under a stretch of the old surface that the etch left where it was (the
// floor of an undercut beside a wall cut under a mask's edge), and the
// patch rebuilt under it has that stretch for its side. It stays surface:
// its nodes stay on the gas's outline, in their order along it.
std::vector<Link> ChainSidesOnGas(FieldServer& f, const BandChains& bc) {
    std::vector<Link> out;
    if (f.gasMesh() == nullptr) return out;
    for (const NodeSeq& chain : bc.nodes) {
        for (int i = 0; i + 1 < chain.count(); ++i) {
            Edge* e = chain[i]->EdgeMatch(*chain[i + 1]);
            if (e == nullptr) continue;
            ElementSeq match(4);
            e->ElementMatch(match);
            for (Element* c : match) {
                if (c == nullptr || c->mesh() != f.gasMesh() || c->Type() != Element::kEdge) continue;
                out.emplace_back(chain[i]->position(), chain[i + 1]->position());
                break;
            }
        }
    }
    return out;
}

// Whether the border nodes at a and z are the two ends of one side of
// another material than the band's (a cell of a bulk region other than
// the band's and the gas holds it).
bool OtherMaterialSideJoins(FieldServer& f, const Band& b, const std::vector<Node*>& border, const Location& a,
                            const Location& z) {
    Node* from = nullptr;
    Node* to = nullptr;
    for (Node* n : border) {
        if (n->position().Distance(a) < Location::epsilon) from = n;
        if (n->position().Distance(z) < Location::epsilon) to = n;
    }
    if (from == nullptr || to == nullptr || from == to) return false;
    Edge* e = from->EdgeMatch(*to);
    if (e == nullptr) return false;
    ElementSeq match(4);
    e->ElementMatch(match);
    for (Element* c : match)
        if (c != nullptr && c->mesh() != nullptr && c->mesh()->kind() == Mesh::kBulk && c->mesh() != f.gasMesh() &&
            c->mesh() != b.mesh && &FieldServer::RegionOf(*c->mesh()) != &FieldServer::RegionOf(*b.mesh))
            return true;
    return false;
}

// The ends of the chains' sides that stay on the gas's border. They are
// points of the gas's outline in their own right: the other materials'
// exposed edges do not hold them (they are the etched material's own
// border), and without them the walk that orders the outline has no link
// to follow along such a side and takes the nearest point instead, which
// where another material's wall leans out over that side by less than a
// cell (a hard mask's foot over the film etched next to it) is the wall's
// tip, and the outline then runs across the wall.
LocationSeq ChainSidePointsOnGas(const std::vector<Link>& onGas) {
    LocationSeq out;
    for (const Link& l : onGas) {
        out.append(l.first);
        out.append(l.second);
    }
    return out;
}

// The gas's outline over the new surface: the exposed edges of the other
// materials, the pieces, the chain ends and the points the chains gave up,
// ordered along the known edges, conformed to the kept points. The nodes
// of the chains' sides on the gas's border stay on it (ChainSidesOnGas). A chain
// left with no piece (the etch went through the layer there, down to a
// material it does not etch, leaving a film thinner than the level set
// tells) has its patch dropped: the film goes, and the chain is the new
// surface.
LocationSeq GasOutline(FieldServer& f, const Material& material, const Band& b, BandChains& bc,
                       const std::vector<Location>& kept, double tol) {
    PatchChains& pc = bc.patches;
    const double eps = Location::epsilon;
    LocationSeq gasList;
    LocationSeq excluded;
    const std::vector<Link> onGas = ChainSidesOnGas(f, bc);
    const LocationSeq bared = ChainSidePointsOnGas(onGas);
    for (Node* n : bc.border)
        if (!ContainsLocation(bc.uncovered, n->position()) && !ContainsLocation(bared, n->position()))
            excluded.append(n->position());
    for (int i = 0; i < bc.underPatch.count(); ++i) excluded.append(bc.underPatch[i]);
    LocationSeq top = TopSurface(f, material, b);
    // The outline's known edges: the exposed edges, the chains' sides on
    // the gas, the contour pieces in order, and each chain end to its
    // piece's end.
    std::vector<Link> links = onGas;
    for (int i = 0; i + 1 < top.count(); i += 2) links.emplace_back(top[i], top[i + 1]);
    links.insert(links.end(), pc.floorLinks.begin(), pc.floorLinks.end());
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq& piece = pc.pieces[k];
        if (piece.count() == 0) continue;
        for (int i = 0; i + 1 < piece.count(); ++i) links.emplace_back(piece[i], piece[i + 1]);
        links.emplace_back(pc.ends[2 * k + 1], piece[0]);
        links.emplace_back(pc.ends[2 * k], piece[piece.count() - 1]);
    }
    for (int i = 0; i < top.count(); ++i) {
        bool skip = false;
        for (int j = 0; j < excluded.count() && !skip; ++j) skip = excluded[j].Distance(top[i]) <= eps;
        if (!skip) gasList.append(top[i]);
    }
    for (int i = 0; i < bared.count(); ++i) gasList.append(bared[i]);
    // A piece with no free contour point: the etch went through the layer
    // there, down to a material it does not etch, and what it leaves is a
    // film thinner than the level set tells (a tenth of its spacing). The
    // film goes: no region is rebuilt there, and the old surface under the
    // band (the chain) is the new surface.
    for (size_t k = pc.pieces.size(); k-- > 0;) {
        if (pc.pieces[k].count() != 0) continue;
        const LocationSeq& chain = pc.chains[k];
        for (int i = 0; i + 1 < chain.count(); ++i) links.emplace_back(chain[i], chain[i + 1]);
        for (int i = 0; i < chain.count(); ++i) gasList.append(chain[i]);
        pc.pieces.erase(pc.pieces.begin() + static_cast<std::ptrdiff_t>(k));
        pc.chains.erase(pc.chains.begin() + static_cast<std::ptrdiff_t>(k));
    }
    Location lo, hi;
    f.BoundingBox(lo, hi);
    for (int i = 0; i < pc.ends.count(); ++i) {
        if (std::fabs(pc.ends[i].y - lo.y) > eps && std::fabs(pc.ends[i].y - hi.y) > eps) gasList.append(pc.ends[i]);
    }
    // A piece's points under a patch (a covered border it runs along) are
    // no point of the gas's.
    for (const LocationSeq& piece : pc.pieces)
        for (int i = 0; i < piece.count(); ++i)
            if (!ContainsLocation(bc.underPatch, piece[i])) gasList.append(piece[i]);
    for (int i = 0; i < pc.floorEnds.count(); ++i) gasList.append(pc.floorEnds[i]);
    gasList = ConformToPoints(OrderPointsProximity(UniqueLocations(gasList), links), false, kept, tol);
    return gasList;
}

// Every loop the mesher is handed, checked as one planar graph: each
// patch (its piece, then its chain) and the gas band over the surface,
// closed at its top.
void CheckPatchOutline(FieldServer& f, const Material& material, const PatchChains& pc, const LocationSeq& gasList,
                       const std::vector<Location>& kept, double tol) {
    std::vector<std::pair<LocationSeq, int>> loops;
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq loop = pc.pieces[k];
        for (int i = 0; i < pc.chains[k].count(); ++i) loop.append(pc.chains[k][i]);
        loops.emplace_back(UniqueLocations(loop), material.number());
    }
    if (gasList.count() > 1 && f.gasMesh() != nullptr) {
        loops.emplace_back(GasLoop(gasList), FieldServer::RegionOf(*f.gasMesh()).number());
    }
    CheckMesherOutline(loops, tol, kept);
}

// The patches meshed by Gmsh, the kept part of every region merged as it
// stands (the band left out); the structure is replaced only once Gmsh's
// mesh has been read.
void RebuildWithGmsh(FieldServer& f, FieldServer& original, AniMesh& grid, RealData& field, const Band& b,
                     const BandChains& bc, const LocationSeq& gasList, const Material& material, double tol) {
    const PatchChains& pc = bc.patches;
    GmshRemesh gmsh(f, &original);
    gmsh.AddExistingPhysicalNames(std::set<const Element*>(b.selected.begin(), b.selected.end()));
    gmsh.SetReplaced(std::vector<Element*>(b.selected.begin(), b.selected.end()));
    const double gap = 0.25 * grid.MinGridSpace();
    gmsh.SetInnerPoints(PatchInnerPoints(grid, field, b, bc.border, pc.pieces, pc.chains, gap, tol), 0.1 * gap);
    gmsh.SetInnerSides(BandSides(b, bc.border));
    LocationSeq surface;
    for (int i = gasList.count() - 1; i >= 0; --i) surface.append(gasList[i]);
    gmsh.callGMSH2D(surface, pc.chains, pc.pieces, material, "");
}

// The patches meshed by Triangle, one by one, then put in place of the
// band; the structure changes only once every run succeeded.
//
// The band's nodes that the etch leaves well inside the material (a
// quarter of the level set's spacing or more) stay vertices of the
// patches: the new cells then follow the old ones where the profile
// they hold bends (a peak under the old surface of a layer grown on its
// own material), instead of drawing chords from it to the new surface.
// One nearer to the new surface (its cells there would be slivers) is
// moved in, away from the surface, to twice that depth, or to the
// middle of the patch where the patch is thinner (the band's floor a
// few nm under an etch that ends on the old surface of an implanted
// layer): dropped, the patch's cells would draw the profile under it
// out to the new surface, whose nodes hold what the old cells hold
// there (nothing, over a layer grown empty on an implanted one), and
// the patch would hold more than the old cells did with nothing to take
// it back from; moved in, the node takes the value there and is one of
// the patch's new nodes, which give the old cells' integral back
// (KeepPatchIntegrals). Moved past the band's floor it would lie in the
// kept cells, outside every patch, and be dropped all the same; in the
// middle of a thin patch it stands a tenth of `gap` clear of its sides.
// The old nodes that the patch holds over the level set's surface (the
// floor under the contour's chord across a wall's foot) stay as they
// are, each of them, among the moved ones.
//
// A band cell on a node that stays (one that kept cells share, on the
// band's outline) keeps its side across from that node when both its
// ends stay as vertices (on the outline too, or where they stood): the new
// cells around the node then reach no further than the old ones did.
// Reaching further (to a node moved in beyond that side), they would
// draw the value the node holds (a pile-up at an interface, or the
// implanted old surface under a layer grown on it) over more area, and
// the patch would hold more than the old cells did with only the new
// nodes, already near nothing, to take it back from.
void RebuildWithTriangle(FieldServer& f, AniMesh& grid, RealData& field, Band& b, const BandChains& bc,
                         const LocationSeq& gasList, const Material& material, double tol,
                         const std::vector<std::pair<Location, Location>>& upToSurface) {
    const PatchChains& pc = bc.patches;
    const double gap = 0.25 * grid.MinGridSpace();
    LocationSeq inner, movedIn;
    std::vector<std::pair<Location, Location>> sides;
    {
        const std::set<const Node*> border(bc.border.begin(), bc.border.end());
        std::vector<std::pair<Location, Location>> moved;
        BandPoints(grid, field, b, bc.border, pc.pieces, pc.chains, gap, tol, inner, moved, &movedIn);
        for (const Location& q : KeptMoved(moved, {&inner, &movedIn}, gap)) movedIn.append(q);
        // The points that are band nodes where they stood.
        std::set<std::pair<double, double>> staying;
        for (const LocationSeq* points : {&inner, &movedIn})
            for (int i = 0; i < points->count(); ++i) staying.emplace((*points)[i].x, (*points)[i].y);
        auto stays = [&](const Node* n) {
            return staying.count({n->position().x, n->position().y}) != 0;
        };
        for (Element* e : b.selected) {
            NodeSeq nodes;
            e->nodes(nodes);
            if (nodes.count() != 3) continue;
            for (int i = 0; i < 3; ++i) {
                Node* at = nodes[i];
                Node* a = nodes[(i + 1) % 3];
                Node* c = nodes[(i + 2) % 3];
                if (border.count(at) == 0) continue;
                auto end = [&](const Node* v) { return border.count(v) != 0 || stays(v); };
                if (end(a) && end(c)) sides.emplace_back(a->position(), c->position());
            }
        }
        sides.insert(sides.end(), upToSurface.begin(), upToSurface.end());
    }
    WorkDir dir(false);
    TriMesh tri(f, dir);
    for (size_t k = 0; k < pc.pieces.size(); ++k)
        tri.callTri(pc.pieces[k], pc.chains[k], material, inner, gap, sides, movedIn, 0.1 * gap);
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
    std::vector<Mesh*> older;
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr) older.push_back(m);
    tri.Commit(b.mesh, std::vector<Element*>(b.selected.begin(), b.selected.end()));
    // The patches' cells hold the old cells' integral (KeepPatchIntegrals)
    // as Triangle made them, its kept sides with them: the repair that
    // joins them to the kept cells leaves them as they are. A flip there
    // (of a kept side, towards a node moved in under it that holds the
    // profile of an implanted surface further down) would draw that value
    // out to the new surface, and the patch would hold more than the old
    // cells did with nothing left to take it back from.
    std::vector<Mesh*> patches;
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr && m != f.gasMesh() && !IsIn(older, m)) patches.push_back(m);
    const FixedCells heldPatches(patches);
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
    // An excess the patches' new nodes could not give back is taken from
    // the corners of each patch, now joined to the cells the step kept.
    for (const TriMesh::Excess& left : tri.excess()) {
        std::set<std::tuple<double, double, double>> at;
        for (const Location& q : left.corners) at.emplace(q.x, q.y, q.z);
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr || &FieldServer::RegionOf(*m) != left.material) continue;
            std::vector<Node*> corners;
            for (Node* n : m->Nodes())
                if (n != nullptr && at.count({n->position().x, n->position().y, n->position().z}) != 0)
                    corners.push_back(n);
            TakeExcessAround(left.fields, corners);
        }
    }
}

// Defined with ClearedRegions' tests below.
std::vector<std::pair<Location, Location>> GasSides(FieldServer& f, Mesh& m);

// Builds the patches of one band of f; false when the band has nothing to
// rebuild. The structure changes only after every mesher run succeeded;
// Gmsh's mesh replaces `original`, the source of the fields.
bool BuildLayer(FieldServer& f, FieldServer& original, AniMesh& grid, RealData& field, Band& b,
                const Material& material, Remesher road, const std::vector<double>* maskEdges,
                const std::vector<Location>& meets, double straight) {
    if (b.selected.count() == 0) return false;
    const bool underMask = maskEdges != nullptr;
    const double h = grid.MinGridSpace();
    // A contour point in another material, or nearer to it than the level
    // set tells (a tenth of its grid's spacing), lies on that material: the
    // surface there is the material's own border, and a patch reaching down
    // to such a point would be a film of no thickness.
    const double near = 0.1 * h;
    const PointTest other = [&](const Location& q) { return InOtherMaterial(f, material, q); };
    const PointTest nearOther = [&](const Location& q) { return NearOtherMaterial(f, material, q, near); };
    // Moved straight down without a mask: the walls the step leaves where
    // they stood are the old surface.
    const bool down = !underMask && straight > 0;
    LocationSeq c = NewSurfaceContour(original, grid, field, material, underMask, straight, nearOther);
    if (down) c = OntoOldWalls(c, GasSides(f, *b.mesh), nearOther, near, OutlineTolerance(h));
    LocationSeq fixed;
    for (int i = 0; i < c.count(); ++i)
        if (nearOther(c[i])) fixed.append(c[i]);
    c = DenseStraightStretches(c, fixed, h, other);
    const PointTest wasEtched = [&](const Location& q) {
        Element* e = original.GetOctTree().GetElementAt(q);
        return e != nullptr && e->mesh() != nullptr && e->mesh()->kind() == Mesh::kBulk &&
               &FieldServer::RegionOf(*e->mesh()) == &material;
    };
    if (!underMask && !(straight > 0)) c = PointsAcrossThinLayers(c, fixed, h, nearOther, wasEtched);
    JoinCellsTheSurfaceCrosses(f, grid, field, b, c, fixed, underMask, meets, straight);

    BandChains bc;
    if (!SplitBorderIntoChains(grid, b, c, fixed, other, bc)) return false;
    PatchChains& pc = bc.patches;
    const double tol = OutlineTolerance(h);
    if (underMask)
        CarryChainsToMaskEdges(grid, field, b, c, fixed, *maskEdges, near, bc);
    else
        EndBareChainsWhereContourLeaves(grid, c, fixed, bc);
    JoinPatchesMeetingOverOneSide(
        pc, [&](const Location& a, const Location& z) { return OtherMaterialSideJoins(f, b, bc.border, a, z); });
    GiveUpSharedContourPoints(pc, tol);
    if (down) {
        EmptyPiecesAlongTheirChain(pc, c, near);
        DropPieceEndsOnTheirChainEnds(pc);
    }
    if (!underMask) EndChainsAtWallFoot(pc, other, near);
    EndChainsOnThinFilmSide(pc, tol);
    LeaveSharedPointsRoundOtherCorners(pc, other, 0.05 * h);
    GiveUpSharedPointsInGas(
        pc, [&](const Location& q) { return InGas(f, q); },
        [&](const Location& a, const Location& z) { return GasNodesAlong(f, a, z, 0.25 * h); });
    SplitPiecesAcrossOtherMaterial(pc, c, other, h, 0.05 * h);
    DropPieceEndsOverChainSide(
        pc, [&](const Location& q) { return InGas(f, q) && !OnStructureSide(f, q); }, tol, 0.5 * h);
    if (underMask) {
        const double onEdge = MaskEdgeTolerance(h);
        const PointTest own = [&](const Location& q) {
            Element* e = f.GetOctTree().GetElementAt(q);
            return e != nullptr && e->mesh() != nullptr && e->mesh()->kind() == Mesh::kBulk &&
                   &FieldServer::RegionOf(*e->mesh()) == &material;
        };
        // Up the mask's edge from the wall's foot (within a level-set cell
        // of the point it goes toward) to where the etched material ends
        // under the gas: the old surface there.
        const WallTop wallTop = [&](const Location& foot, const Location& toward, Location& top) {
            if (std::fabs(toward.y - foot.y) > h) return false;
            Location lo(foot.x - tol, foot.y, foot.z), hi(toward.x, foot.y, foot.z);
            if (!(hi.x < lo.x) || !own(lo) || !InGas(f, hi)) return false;
            for (int i = 0; i < 60 && lo.Distance(hi) > 0.01 * tol; ++i) {
                const Location mid = (lo + hi) * 0.5;
                (own(mid) ? lo : hi) = mid;
            }
            top = (lo + hi) * 0.5;
            return top.Distance(foot) > tol && InGas(f, Location(top.x - tol, top.y, top.z));
        };
        PutGasEndsOnWallTops(
            pc, [&](const Location& q) { return InGas(f, q) && !OnStructureSide(f, q); },
            [&](const Location& q) { return OnMaskEdge(q, *maskEdges, onEdge); }, wallTop);
    }

    const std::vector<Location> kept = PointsTheStepKeeps(f, b, bc.border);
    ConformPiecesToBandNodes(b, bc.border, kept, h, tol, pc);
    if (down) DropPieceEndsOnTheirChainEnds(pc);
    DropPieceEndsCrossingTheirChain(pc);
    // A chain's end that the segment closing its piece would cross goes
    // before a piece within one cell is judged, so that the piece is judged
    // on the loop as it will be meshed. Dropped for a crossing that giving
    // up the end mends, the piece left its chain as the new surface, and
    // where the chain runs along another material's underside (a film under
    // a hard mask's leaning foot) the gas opened a slot under that material.
    CloseShortPiecesOnFreeChainPoint(pc, tol);
    DropPiecesWithinOneCell(pc, h, tol, kept, material.number());
    PassRoundCornersAFilmCovers(pc, tol, near);
    PassOverKeptCorners(pc, h, tol, near);
    {
        // Under a mask the walls stand straight on its edges.
        const double onEdge = MaskEdgeTolerance(h);
        const LocationSeq under = JoinChainsUnderACover(
            pc, ChainsUnderACover(grid, field, b, pc, near), [&](const Location& a, const Location& z) {
                return underMask && std::fabs(a.y - z.y) <= onEdge && OnMaskEdge(a, *maskEdges, onEdge);
            });
        for (int i = 0; i < under.count(); ++i) bc.underPatch.append(under[i]);
    }

    // On the Triangle road the band's sides from its border up into the gas
    // are cut at the new surface, their points there put into the pieces
    // before the gas's outline takes the pieces' points.
    std::vector<std::pair<Location, Location>> upToSurface;
    if (road != Remesher::kGmsh)
        upToSurface = SidesUpToSurface(grid, field, b, bc.border, pc.pieces, pc.chains, 0.025 * h);
    if (down) GasTakesKeptNodesOnTheContour(pc, c, kept);
    const LocationSeq gasList = GasOutline(f, material, b, bc, kept, tol);
    CheckPatchOutline(f, material, pc, gasList, kept, tol);
    if (road == Remesher::kGmsh)
        RebuildWithGmsh(f, original, grid, field, b, bc, gasList, material, tol);
    else
        RebuildWithTriangle(f, grid, field, b, bc, gasList, material, tol, upToSurface);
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

namespace {
// The sides of a two-dimensional region that face the gas: its edges whose
// two ends both touch the gas mesh. In three dimensions an edge between
// two such nodes can cross the region's inside (a diagonal from its top
// face to a side face), so a region there has none.
std::vector<std::pair<Location, Location>> GasSides(FieldServer& f, Mesh& m) {
    std::vector<std::pair<Location, Location>> out;
    if (f.gasMesh() == nullptr || f.dimension() != 2) return out;
    auto bare = [&](Node* n) {
        for (Node* o : n->point()->nodes())
            if (o->mesh() == f.gasMesh()) return true;
        return false;
    };
    for (Edge* e : m.Edges())
        if (e != nullptr && bare(e->head()) && bare(e->tail()))
            out.emplace_back(e->head()->position(), e->tail()->position());
    return out;
}

// Whether a node of a region lies within `t` of the region's sides that
// face the gas.
bool NearGasSide(const std::vector<std::pair<Location, Location>>& sides, const Location& q, double t) {
    for (const auto& s : sides)
        if (SegmentDistance(q, s.first, s.second) < t) return true;
    return false;
}

// Whether the etch took a node of a region of the named material: the
// level set passed it, or the node lies within `t` (the level set's
// resolution) of the region's sides on the gas. There the material is
// thinner than the level set resolves (a film a few atoms thick that an
// oxidizing anneal left along a trench), its grid does not see it, and the
// level it reads is that of the corner around it, rounded by up to a few
// tenths of a cell: the rule that takes material the surface passed to
// within `t` takes such a film too.
class TakenTest {
public:
    TakenTest(AniMesh& grid, RealData& field, FieldServer& f, Mesh& m, double beyond, bool named, double t)
        : grid_(grid), field_(field), beyond_(beyond), t_(t) {
        if (named) sides_ = GasSides(f, m);
    }
    bool operator()(const Location& q) const {
        return LevelAt(grid_, field_, q) > beyond_ || (!sides_.empty() && NearGasSide(sides_, q, t_));
    }

private:
    AniMesh& grid_;
    RealData& field_;
    double beyond_;
    double t_;
    std::vector<std::pair<Location, Location>> sides_;
};
}  // namespace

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
        const TakenTest taken(grid, field, f, *m, beyond, named, t);
        bool all = true;
        for (Node* n : m->Nodes())
            if (n != nullptr && !taken(n->position())) {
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
        const TakenTest taken(grid, field, f, *m, beyond, named, t);
        for (const std::vector<Element*>& piece : pieces) {
            bool passed = true, exposed = false;
            Node* any = nullptr;
            for (Element* c : piece) {
                NodeSeq nodes;
                c->nodes(nodes);
                for (Node* n : nodes) {
                    any = n;
                    passed = passed && taken(n->position());
                    for (Node* o : n->point()->nodes()) exposed = exposed || o->mesh() == f.gasMesh();
                }
            }
            if (passed && exposed && any != nullptr) out.push_back({m, any->position()});
        }
    }
    return out;
}

namespace {
// Whether the new surface comes within what the level set tells (a tenth
// of its spacing) of a node of m. The band takes the cells within twice
// the region's smallest edge of the surface, and a region of the etched
// material buried under another layer can lie within that depth though
// the surface never reaches it: taken for a second region the etch
// crosses, it stopped the etch at every spacing.
bool SurfaceReaches(AniMesh& grid, RealData& field, Mesh& m) {
    const double on = 0.1 * grid.MinGridSpace();
    for (Node* n : m.Nodes())
        if (n != nullptr && grid.InBounds(n->position()) && LevelAt(grid, field, n->position()) > -on) return true;
    return false;
}

std::vector<Mesh*> CrossedMeshes(AniMesh& grid, RealData& field, FieldServer& f, const Material& material) {
    const std::vector<Mesh*> cleared = ClearedRegions(grid, field, f, material);
    std::vector<Mesh*> crossed;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material || IsIn(cleared, m)) continue;
        if (SurfaceReaches(grid, field, *m) && Select(grid, field, *m).selected.count() > 0) crossed.push_back(m);
    }
    return crossed;
}
}  // namespace

int CrossedRegions(AniMesh& grid, RealData& field, FieldServer& f, const Material& material) {
    return static_cast<int>(CrossedMeshes(grid, field, f, material).size());
}

bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material) {
    return PatchwiseEtch(grid, field, material, RemeshRoad());
}

bool DeepestLeft(AniMesh& grid, RealData& field, const Material& material, double& depth, Location& at) {
    if (fs == nullptr) return false;
    bool found = false;
    depth = 0.0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material) continue;
        const Band b = Select(grid, field, *m);
        for (Element* c : b.selected) {
            NodeSeq nodes;
            c->nodes(nodes);
            for (Node* n : nodes) {
                const double v = LevelAt(grid, field, n->position());
                if (std::isfinite(v) && -v > depth) {
                    depth = -v;
                    at = n->position();
                    found = true;
                }
            }
        }
    }
    return found;
}

namespace {
// The bulk meshes that hold the dopants: all but the gas's. A border edge
// split for the new surface's end splits the cell of the other material
// beside it, which the step keeps: the split ends the pair of rectangle
// halves that cell was one of, and so moves the dose `integrate` and the
// anneal weigh there (a spacer's foot on the silicon the etch-back laid
// bare, a node put into the silicon's implanted surface: 3e-4 more
// phosphorus in the silicon) unless it is given back, onto the new node
// where it can be, so that the older nodes keep their values.
std::vector<Mesh*> DopedMeshes(FieldServer& f) {
    std::vector<Mesh*> out;
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr && m != f.gasMesh()) out.push_back(m);
    return out;
}
}  // namespace

// True when the new surface passes within a cell h of q. The level set is
// a distance only near a moving surface: beside a wall cut straight down
// under a mask its values change by the floor's depth within a cell, so a
// point on the floor's border at the mask's edge, half a cell from the
// wall, reads as deep in the material; a point a cell away along either
// axis in the gas or on the surface (the floor, as near as the level set
// tells: a tenth of its cell) shows the surface is that near. Across the
// wall (along y) the level set's step from the floor to the covered
// column's depth spreads over up to two cells, as the wall stands anywhere
// between its grid lines: the floor a cell into the window may still read
// a third of a cell deep, and the point two cells in tells.
namespace {
bool NearNewSurface(AniMesh& grid, RealData& field, const Location& q, double h) {
    if (LevelAt(grid, field, q) > -h) return true;
    for (int k = 0; k < 6; ++k) {
        const double s = k < 4 ? h : 2 * h;
        const Location d(k == 0 ? s : k == 1 ? -s : 0.0, k == 2 || k == 4 ? s : k == 3 || k == 5 ? -s : 0.0, 0.0);
        if (LevelAt(grid, field, q + d) > -0.1 * h) return true;
    }
    return false;
}
}  // namespace

// Where a wall cut straight down under a mask meets the border of another
// material (the layer over the etched one, or the one it stops on), that
// border gets a node on the mask's edge, in both regions, so that the wall
// ends there and not at the border's nearest node, up to half its line
// spacing into the window or under the mask. Only border edges within a
// cell of the new surface are split; a node within MaskEdgeTolerance of
// the edge is the wall's end as it stands.
void SplitAtMaskEdges(FieldServer& f, AniMesh& grid, RealData& field, const Material& material,
                      const std::vector<double>& edges) {
    const double h = grid.MinGridSpace();
    const double near = MaskEdgeTolerance(h);
    std::vector<std::pair<Node*, Node*>> ends;
    std::vector<Location> at;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material) continue;
        for (Edge* e : m->Edges()) {
            if (e == nullptr || e->isEdge3() || !OnOtherMaterial(*e, *m)) continue;
            const Location a = e->head()->position(), b = e->tail()->position();
            for (double y : edges) {
                if (!((a.y - y) * (b.y - y) < 0) || std::fabs(a.y - y) <= near || std::fabs(b.y - y) <= near) continue;
                const Location q = a + (b - a) * ((y - a.y) / (b.y - a.y));
                if (!NearNewSurface(grid, field, q, h)) continue;
                ends.emplace_back(e->head(), e->tail());
                at.push_back(q);
            }
        }
    }
    if (ends.empty()) return;
    MeshDoses doses(f, DopedMeshes(f));
    bool split = false;
    for (size_t i = 0; i < ends.size(); ++i) {
        Edge* e = ends[i].first->EdgeMatch(*ends[i].second);
        if (e == nullptr || e->isEdge3()) continue;
        try {
            e->Split(at[i], nullptr);
            split = true;
        } catch (const TervanError&) {
            // Refused before anything changed (an edge split already):
            // the wall ends at the border's node.
        }
    }
    if (!split) return;
    f.CleanandRepair();
    doses.GiveBackOnMade(f);
}

// Where the new surface meets the border between the etched material and
// another one the step keeps (a spacer's top against the gate's wall, its
// foot on the layer under it) between two of the border's nodes, that
// border gets a node there, in both regions, and the patch ends on it: the
// border beyond it is the gas's. Without it the patch closed from its last
// free contour point straight to the border's next node, up to a whole
// edge of the coarser region away, leaving a wedge of gas along the border
// (a spacer's foot on a pad oxide with a node every 0.05 um lifted off it,
// its top a cell down the gate's wall). The meeting point is where the
// contour's segment from its last free point towards the other material
// reaches that material's border, or that free point put on the border
// edge nearest to it (BorderEdgeTheContourReaches): near another
// material's border the level set's values are those extended into it,
// and its zero along the border lay up to a cell from where the contour
// met it. A point within MaskEdgeTolerance of a node of the border is
// that node. Answers the meeting points, for Select.
namespace {
// The border edge nearest to the free contour point `free`, within
// `within` of it, and that edge's point nearest to `free`; null for none.
std::pair<Edge*, Location> NearestBorderEdge(const std::vector<Edge*>& border, const Location& free, double within) {
    Edge* best = nullptr;
    double bd = within;
    for (Edge* e : border) {
        const double d = SegmentDistance(free, e->head()->position(), e->tail()->position());
        if (d < bd) {
            bd = d;
            best = e;
        }
    }
    if (best == nullptr) return {nullptr, free};
    const Location& a = best->head()->position();
    const Location& b = best->tail()->position();
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0.0 ? std::clamp(((free.x - a.x) * dx + (free.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    return {best, Location(a.x + t * dx, a.y + t * dy, free.z)};
}

// The border edge the contour reaches from its last free point `free`
// towards the point past it (`to`, in the other material or within
// `beyond` of it): the first that the segment from `free` through `to`,
// on by `beyond`, crosses; where it crosses none, the nearest to `free`
// within `within` (the point past it may lie over a corner of the other
// material, on its far side). Answers the edge (null for none) and the
// point the contour meets it at: the crossing, or the edge's nearest
// point to `free`. In a layer a cell thin the contour across it may have
// one free point, whose nearest border is the same for both of its ends:
// taken for both, the surface's foot on the far border was lost, and its
// patch ran on along that border to the next node.
std::pair<Edge*, Location> BorderEdgeTheContourReaches(const std::vector<Edge*>& border, const Location& free,
                                                       const Location& to, double beyond, double within) {
    const double run = free.Distance(to);
    const Location past = run > 0 ? to + (to - free) * (beyond / run) : to;
    Edge* best = nullptr;
    double first = std::numeric_limits<double>::infinity();
    for (Edge* e : border) {
        const Location& a = e->head()->position();
        const Location& b = e->tail()->position();
        if (Orient2D(free, past, a) * Orient2D(free, past, b) >= 0 || Orient2D(a, b, free) * Orient2D(a, b, past) >= 0)
            continue;
        const double den = (past.x - free.x) * (b.y - a.y) - (past.y - free.y) * (b.x - a.x);
        if (den == 0.0) continue;
        const double t = ((a.x - free.x) * (b.y - a.y) - (a.y - free.y) * (b.x - a.x)) / den;
        if (t < first) {
            first = t;
            best = e;
        }
    }
    if (best != nullptr) return {best, free + (past - free) * first};
    return NearestBorderEdge(border, free, within);
}

std::vector<Location> SplitWhereSurfaceMeetsBorders(FieldServer& f, AniMesh& grid, RealData& field,
                                                    const Material& material, bool alongContour) {
    const double h = grid.MinGridSpace();
    const double near = 0.1 * h;
    const double snap = MaskEdgeTolerance(h);
    auto nearOther = [&](const Location& q) { return NearOtherMaterial(f, material, q, near); };
    std::vector<Edge*> border;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material) continue;
        for (Edge* e : m->Edges())
            if (e != nullptr && !e->isEdge3() && !e->isReflect() && OnOtherMaterial(*e, *m)) border.push_back(e);
    }
    std::vector<Location> meets;
    if (border.empty()) return meets;
    LocationSeq c;
    try {
        c = CleanContour(Contour(grid, field, 0.0, 0, false).points());
    } catch (const TervanError&) {
        return meets;
    }
    std::vector<char> fixed(static_cast<size_t>(c.count()));
    for (int i = 0; i < c.count(); ++i) fixed[static_cast<size_t>(i)] = nearOther(c[i]) ? 1 : 0;
    std::vector<std::pair<std::pair<Node*, Node*>, Location>> splits;
    for (int i = 0; i < c.count(); ++i) {
        if (fixed[static_cast<size_t>(i)]) continue;
        for (const int j : {i - 1, i + 1}) {
            if (j < 0 || j >= c.count() || !fixed[static_cast<size_t>(j)]) continue;
            const auto [best, q] = alongContour ? BorderEdgeTheContourReaches(border, c[i], c[j], 2.0 * near, 2.0 * h)
                                                : NearestBorderEdge(border, c[i], 2.0 * h);
            if (best == nullptr) continue;
            // Only where the edge's cell of the etched material reaches the
            // new surface (a corner on it, as near as the level set tells,
            // or past it): the band takes it, and the patch ends on the
            // border there. Elsewhere the cells the step keeps run on along
            // the border past the meeting point (a liner of the etched
            // material over the other one), and their border is the
            // surface's end.
            bool crossed = false;
            ElementSeq up(4);
            best->higher(up);
            for (Element* u : up) {
                if (u == nullptr || u->HasMark(Element::kShell) || u->mesh() == nullptr ||
                    &FieldServer::RegionOf(*u->mesh()) != &material)
                    continue;
                NodeSeq corners;
                u->nodes(corners);
                for (Node* n : corners) crossed = crossed || LevelAt(grid, field, n->position()) > -near;
            }
            if (!crossed) continue;
            const Location a = best->head()->position(), b = best->tail()->position();
            if (q.Distance(a) <= snap) {
                meets.push_back(a);
            } else if (q.Distance(b) <= snap) {
                meets.push_back(b);
            } else {
                meets.push_back(q);
                splits.push_back({{best->head(), best->tail()}, q});
            }
        }
    }
    if (splits.empty()) return meets;
    MeshDoses doses(f, DopedMeshes(f));
    bool split = false;
    for (const auto& [ends, at] : splits) {
        Edge* e = ends.first->EdgeMatch(*ends.second);
        if (e == nullptr || e->isEdge3()) continue;
        try {
            e->Split(at, nullptr);
            split = true;
        } catch (const TervanError&) {
            // Refused before anything changed (the edge split already):
            // the surface ends at the border's node.
        }
    }
    if (!split) return meets;
    f.CleanandRepair();
    doses.GiveBackOnMade(f);
    return meets;
}
}  // namespace

bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material, Remesher road,
                   const std::vector<double>* maskEdges, bool othersEtched, double straight, bool joinCrossed) {
    if (IsMeshingDisabled()) return true;
    if (fs == nullptr || fs->dimension() != 2) throw TervanError("the patchwise etch remeshing is two-dimensional", kCode);
    FieldServer& f = *fs;
    if (maskEdges != nullptr) SplitAtMaskEdges(f, grid, field, material, *maskEdges);
    const std::vector<Location> meets =
        maskEdges == nullptr ? SplitWhereSurfaceMeetsBorders(f, grid, field, material, !(straight > 0))
                             : std::vector<Location>();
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
    std::vector<Mesh*> crossed = CrossedMeshes(grid, field, f, material);
    if (crossed.size() > 1 && !joinCrossed) {
        throw TervanError("the etch crosses more than one region of " + material.pdbName() +
                              ": the patchwise remeshing rebuilds only one",
                          kCode);
    }
    const std::vector<Mesh*> crossedOne = crossed.size() == 1 ? crossed : std::vector<Mesh*>();
    if (crossed.size() < 2) crossed.clear();
    ClearedWork work(f, cleared, pieces, crossed);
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
            // A region of the etched material the surface does not reach
            // is none of the step's to rebuild when one other is the one it
            // crosses (CrossedMeshes; the structure's own regions, no copy).
            if (own && &w == &f && !crossedOne.empty() && !IsIn(crossedOne, m)) continue;
            Band b = Select(grid, field, *m, maskEdges != nullptr ? &w : nullptr, {}, meets, straight > 0);
            const Material& as = own ? material : static_cast<const Material&>(FieldServer::RegionOf(*m));
            if (BuildLayer(w, work.original(), grid, field, b, as, road, maskEdges, meets, straight)) {
                work.Commit();
                return true;
            }
        }
    }
    if (!anyCleared) return false;
    work.Commit();
    return true;
}

ClearedWork::ClearedWork(FieldServer& f, const std::vector<Mesh*>& cleared, const std::vector<ClearedPiece>& pieces,
                         const std::vector<Mesh*>& joined)
    : original_(f) {
    if (cleared.empty() && pieces.empty() && joined.empty()) return;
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
        if (!glue.empty()) GlueIntoGas(*copy_, glue);
        // Regions of one material that the surface crosses become one,
        // each keeping its cells and nodes, so that a single rebuild takes
        // them all.
        Mesh* into = nullptr;
        for (Mesh* m : joined) {
            const size_t i = static_cast<size_t>(std::find(mine.begin(), mine.end(), m) - mine.begin());
            if (i >= mine.size() || mine.size() != theirs.size() ||
                &FieldServer::RegionOf(*theirs[i]) != &FieldServer::RegionOf(*m) ||
                (into != nullptr && &FieldServer::RegionOf(*into) != &FieldServer::RegionOf(*m)))
                throw TervanError("the copy of " + f.name() + " does not match it region for region", kCode);
            if (into == nullptr)
                into = theirs[i];
            else
                into->Glue(*theirs[i]);
        }
        if (into != nullptr) {
            copy_->StoreLocations();
            StepGridUpdate(*copy_);
        }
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
