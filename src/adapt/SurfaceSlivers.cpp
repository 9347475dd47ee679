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

// Merges node a into its neighbour b on the surface: a cell holding both
// loses a (a triangle goes), the others take b in a's place. Nothing
// changes, and the result is false, where a cell would turn over or be
// left without area, or a side of the structure across y a lies on would
// lose it.
bool MergeIntoSurface(Mesh& m, Node& a, Node& b) {
    // Only the sides across y: the top side is the bulk regions' top, which
    // a film just taken may still set, and the gas never reaches
    // the bottom.
    for (ReflectSide side : {ReflectLeft, ReflectRight})
        if (a.isReflect(side) && !b.isReflect(side)) return false;
    FaceSeq around;
    a.faces(around);
    std::vector<std::pair<Face*, std::vector<Node*>>> made;
    for (Face* cell : around) {
        if (cell->HasMark(Element::kShell) || cell->mesh() != &m) continue;
        const std::vector<Node*> was = Corners(*cell);
        const double before = CellTwiceArea(Positions(was));
        std::vector<Node*> now;
        const bool both = std::find(was.begin(), was.end(), &b) != was.end();
        for (Node* n : was)
            if (n != &a) now.push_back(n);
            else if (!both) now.push_back(&b);
        if (now.size() < 3) {
            made.emplace_back(cell, now);
            continue;
        }
        const std::vector<Location> at = Positions(now);
        const double after = CellTwiceArea(at);
        if (before == 0.0 || (after > 0.0) != (before > 0.0) || !CellHasArea(at, after)) return false;
        if (now.size() == 4) {
            try {
                Quad::Check(m, *now[0], *now[1], *now[2], *now[3]);
            } catch (const TervanError&) {
                return false;
            }
        } else if (now.size() != 3) {
            return false;
        }
        made.emplace_back(cell, now);
    }
    for (auto& [cell, now] : made) {
        if (now.size() < 3) continue;
        Element* cellMade = now.size() == 3 ? static_cast<Element*>(new Tri(m, *now[0], *now[1], *now[2]))
                                            : static_cast<Element*>(new Quad(m, *now[0], *now[1], *now[2], *now[3]));
        m.DataCopy(*cellMade, *cell);
    }
    // The old cells go; so do a's edges, a and its point with the last of
    // them.
    for (auto& entry : made) m.ElementDelete(*entry.first);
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

