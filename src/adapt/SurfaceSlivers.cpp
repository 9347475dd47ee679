#include "adapt/SurfaceSlivers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/ReflectSide.h"
#include "mesh/Tri.h"
#include "shell/Error.h"

namespace {

// The corners of a cell in its loop order.
std::vector<Node*> Corners(const Face& face) {
    std::vector<Node*> out;
    const OEdge* loop = face.LoopData();
    for (int i = 0; i < face.LoopCount(); ++i) out.push_back(loop[i].Start());
    return out;
}

// The corners' positions.
std::vector<Location> Positions(const std::vector<Node*>& corners) {
    std::vector<Location> out;
    for (const Node* n : corners) out.push_back(n->position());
    return out;
}

// Whether the point lies on m's border with another region: a mesh of
// another region holds it.
bool OnSurface(const Coordinate& c, const Mesh& m) {
    for (Node* n : c.nodes())
        if (n->mesh() != &m && n->mesh()->kind() != Mesh::kInterface && n->mesh()->dim() == m.dim()) return true;
    return false;
}

// A cell the merge makes: the old cell it replaces (whose values it
// takes), its corners in loop order, and the sign its area must keep.
struct Piece {
    Face* from;
    std::vector<Node*> corners;
    double sign;
};

// Whether the corners, in loop order, make a cell the merge can keep: an
// area of the old cell's sign, and for a quadrilateral a loop Quad accepts.
bool Keeps(Mesh& m, const std::vector<Node*>& corners, double sign) {
    const std::vector<Location> at = Positions(corners);
    const double twice = CellTwiceArea(at);
    if ((twice > 0.0) != (sign > 0.0) || !CellHasArea(at, twice)) return false;
    if (corners.size() == 3) return true;
    if (corners.size() != 4) return false;
    try {
        Quad::Check(m, *corners[0], *corners[1], *corners[2], *corners[3]);
    } catch (const TervanError&) {
        return false;
    }
    return true;
}

// The cells for a cell of four corners one of which lies on the line
// between its two neighbours (a five-node cell that lost a corner keeps
// its middle node): two triangles that share the side from that corner to
// the one across. Empty where no corner lies so.
std::vector<std::vector<Node*>> SplitAtStraightCorner(const std::vector<Node*>& q) {
    if (q.size() != 4) return {};
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<Node*> bend = {q[(i + 3) % 4], q[i], q[(i + 1) % 4]};
        const std::vector<Location> at = Positions(bend);
        if (CellHasArea(at, CellTwiceArea(at))) continue;
        return {{q[(i + 3) % 4], q[i], q[(i + 2) % 4]}, {q[i], q[(i + 1) % 4], q[(i + 2) % 4]}};
    }
    return {};
}

// A cell the merge leaves with all its corners on one line (a sliver along
// the surface, one of whose sides carries surface points between its
// ends) goes; the points between its ends join the cell across its long
// side, a triangle among those the merge makes, which becomes a fan of
// triangles from its third corner, so that the mesh stays conforming
// along the surface. False where that cell is not there or is no
// triangle, or a triangle of the fan would have no area.
bool AbsorbFlat(Mesh& m, std::vector<Node*> flat, std::vector<Piece>& pieces) {
    size_t e1 = 0, e2 = 1;
    double longest = -1.0;
    for (size_t i = 0; i < flat.size(); ++i)
        for (size_t j = i + 1; j < flat.size(); ++j) {
            const double d = flat[i]->point()->Distance(*flat[j]->point());
            if (d > longest) longest = d, e1 = i, e2 = j;
        }
    Node* end1 = flat[e1];
    Node* end2 = flat[e2];
    std::vector<Node*> middle;
    for (size_t i = 0; i < flat.size(); ++i)
        if (i != e1 && i != e2) middle.push_back(flat[i]);
    for (Piece& p : pieces) {
        if (p.corners.size() != 3) continue;
        for (size_t i = 0; i < 3; ++i) {
            Node* from = p.corners[i];
            Node* to = p.corners[(i + 1) % 3];
            if (!((from == end1 && to == end2) || (from == end2 && to == end1))) continue;
            Node* apex = p.corners[(i + 2) % 3];
            std::vector<Node*> side = middle;
            std::sort(side.begin(), side.end(), [&](const Node* x, const Node* y) {
                return x->point()->Distance(*from->point()) < y->point()->Distance(*from->point());
            });
            side.insert(side.begin(), from);
            side.push_back(to);
            std::vector<Piece> fan;
            for (size_t k = 0; k + 1 < side.size(); ++k) {
                std::vector<Node*> tri = {side[k], side[k + 1], apex};
                if (!Keeps(m, tri, p.sign)) return false;
                fan.push_back({p.from, tri, p.sign});
            }
            p = fan.back();
            fan.pop_back();
            pieces.insert(pieces.end(), fan.begin(), fan.end());
            return true;
        }
    }
    return false;
}

// Merges node a into its neighbour b on the surface: a cell holding both
// loses a (a triangle goes), the others take b in a's place. A cell of
// four corners left with a straight one becomes two triangles; a cell
// left flat goes (AbsorbFlat). Nothing changes, and the result is false,
// where a cell would turn over or be left without area, or a side of the
// structure across y a lies on would lose it.
bool MergeIntoSurface(Mesh& m, Node& a, Node& b) {
    // Only the sides across y: the top side is the bulk regions' top, which
    // a film just taken may still set, and the gas never reaches
    // the bottom.
    for (ReflectSide side : {ReflectLeft, ReflectRight})
        if (a.isReflect(side) && !b.isReflect(side)) return false;
    FaceSeq around;
    a.faces(around);
    std::vector<Face*> gone;
    std::vector<Piece> pieces;
    std::vector<std::vector<Node*>> flat;
    for (Face* cell : around) {
        if (cell->HasMark(Element::kShell) || cell->mesh() != &m) continue;
        gone.push_back(cell);
        const std::vector<Node*> was = Corners(*cell);
        const double before = CellTwiceArea(Positions(was));
        std::vector<Node*> now;
        const bool both = std::find(was.begin(), was.end(), &b) != was.end();
        for (Node* n : was)
            if (n != &a) now.push_back(n);
            else if (!both) now.push_back(&b);
        if (now.size() < 3) continue;
        if (before == 0.0) return false;
        if (Keeps(m, now, before)) {
            pieces.push_back({cell, now, before});
            continue;
        }
        const std::vector<Location> at = Positions(now);
        if (!CellHasArea(at, CellTwiceArea(at))) {
            flat.push_back(now);
            continue;
        }
        const std::vector<std::vector<Node*>> split = SplitAtStraightCorner(now);
        if (split.empty()) return false;
        for (const std::vector<Node*>& tri : split) {
            if (!Keeps(m, tri, before)) return false;
            pieces.push_back({cell, tri, before});
        }
    }
    for (const std::vector<Node*>& f : flat)
        if (!AbsorbFlat(m, f, pieces)) return false;
    for (const Piece& p : pieces) {
        const std::vector<Node*>& c = p.corners;
        Element* cellMade = c.size() == 3 ? static_cast<Element*>(new Tri(m, *c[0], *c[1], *c[2]))
                                          : static_cast<Element*>(new Quad(m, *c[0], *c[1], *c[2], *c[3]));
        m.DataCopy(*cellMade, *p.from);
    }
    // The old cells go; so do a's edges, a and its point with the last of
    // them.
    for (Face* cell : gone) m.ElementDelete(*cell);
    b.GeomDirty();
    return true;
}

}  // namespace

double CellTwiceArea(const std::vector<Location>& corners) {
    double sum = 0.0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Location& p = corners[i];
        const Location& q = corners[(i + 1) % corners.size()];
        sum += p.x * q.y - p.y * q.x;
    }
    return sum;
}

bool CellHasArea(const std::vector<Location>& corners, double twiceArea) {
    double longest = 0.0;
    for (size_t i = 0; i < corners.size(); ++i)
        for (size_t j = i + 1; j < corners.size(); ++j) longest = std::max(longest, corners[i].Distance(corners[j]));
    const double eps = Location::epsilon;
    return std::fabs(twiceArea) > 2.0 * std::max(eps * eps, 1e-10 * longest * longest);
}

int CloseSurfaceSlivers(Mesh& m, double within) {
    if (m.dim() != 2 || m.server().dimension() != 2) return 0;
    // The boundary's loop holds the border edges: it goes before the first
    // merge and comes back after the last.
    bool removed = false, had = false;
    int merged = 0;
    std::vector<std::pair<Node*, Node*>> refused;
    for (;;) {
        std::vector<std::pair<double, std::pair<Node*, Node*>>> candidates;
        for (Node* a : m.Nodes()) {
            if (a == nullptr || a->point() == nullptr || OnSurface(*a->point(), m) || a->contact() != nullptr) continue;
            for (const OEdge& o : a->edgeList()) {
                Node* b = o.edge->Other(*a);
                const double length = o.edge->Length();
                if (b != nullptr && length < within && OnSurface(*b->point(), m))
                    candidates.push_back({length, {a, b}});
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        bool any = false;
        for (auto& [length, pair] : candidates) {
            if (std::find(refused.begin(), refused.end(), pair) != refused.end()) continue;
            if (!removed) {
                had = m.Boundary() != nullptr;
                m.RemoveBoundary();
                removed = true;
            }
            if (MergeIntoSurface(m, *pair.first, *pair.second)) {
                ++merged;
                any = true;
                break;
            }
            refused.push_back(pair);
        }
        if (!any) break;
    }
    if (had) m.BuildBoundary();
    return merged;
}

