#include "adapt/Collapse.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adapt/KeepIntegral.h"
#include "adapt/Quality.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomTri.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/ReflectSide.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"
#include "shell/Output.h"

namespace {

// The cells of the node's mesh dimension around it, shells left out.
void Cells(const Node& n, ElementSeq& out) {
    ElementSeq all;
    n.elements(all);
    out.clear();
    for (Element* e : all)
        if (!e->HasMark(Element::kShell)) out.append(e);
}

// The corners of a cell in a fixed order: a triangle in its loop order, a
// tetrahedron in its node order, an edge head then tail.
bool Corners(const Element& c, std::vector<Node*>& out) {
    out.clear();
    if (c.Type() == Element::kEdge) {
        const Edge& e = static_cast<const Edge&>(c);
        out = {e.head(), e.tail()};
        return true;
    }
    if (c.Type() == Element::kFace) {
        const Face& f = static_cast<const Face&>(c);
        if (!f.IsTriangle()) return false;
        for (int i = 0; i < 3; ++i) out.push_back(f.LoopData()[i].Start());
        return true;
    }
    if (c.Type() == Element::kVolume) {
        const Volume& v = static_cast<const Volume&>(c);
        if (!v.IsTet()) return false;
        const Tet& t = static_cast<const Tet&>(v);
        for (int i = 0; i < 4; ++i) out.push_back(t.NodeAt(i));
        return true;
    }
    return false;
}

// Signed measure of the corners with `moved` standing at p: a length along
// x-y-z from the first corner (1D), twice the x-y area (2D), six times the
// volume (3D).
double Signed(const std::vector<Node*>& c, const Node* moved, const Location& p) {
    auto at = [&](int i) -> Location { return c[i] == moved ? p : Location(*c[i]->point()); };
    if (c.size() == 2) return (at(1) - at(0)).Length();
    if (c.size() == 3) {
        Location u = at(1) - at(0), v = at(2) - at(0);
        return u.x * v.y - u.y * v.x;
    }
    Location u = at(1) - at(0), v = at(2) - at(0), w = at(3) - at(0);
    return u.Dot(v.Cross(w));
}

// The measure below which a cell counts as flat: kFlatCell times the
// longest side to the dimension's power. Corners on one line or plane give
// a signed measure of rounding size (1e-16 of that), which the absolute
// tolerance cannot tell from a small cell.
const double kFlatCell = 1e-10;

double Flat(const std::vector<Node*>& c, const Node* moved, const Location& p) {
    auto at = [&](size_t i) -> Location { return c[i] == moved ? p : Location(*c[i]->point()); };
    double longest = 0.0;
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t j = i + 1; j < c.size(); ++j) longest = std::max(longest, (at(j) - at(i)).Length());
    double power = longest;
    for (size_t k = 2; k < c.size(); ++k) power *= longest;
    return kFlatCell * power;
}

double Quality(const std::vector<Node*>& c, const Node* moved, const Location& p) {
    auto at = [&](int i) -> Location { return c[i] == moved ? p : Location(*c[i]->point()); };
    if (c.size() == 3) return TriQual(at(0), at(1), at(2));
    if (c.size() == 4) return VolQual(at(0), at(1), at(2), at(3));
    return 1.0;
}

// The edges of a node that carry the on-boundary mark (shells left out).
std::vector<Edge*> BoundaryEdges(const Node& n) {
    std::vector<Edge*> out;
    for (const OEdge& o : n.edgeList())
        if (!o.edge->HasMark(Element::kShell) && o.edge->HasMark(Element::kOnBoundary)) out.push_back(o.edge);
    return out;
}

bool SidesCovered(const Node& a, const Node& b) {
    int sides = 2 * a.mesh()->server().dimension();
    for (int s = 0; s < sides; ++s)
        if (a.isReflect(static_cast<ReflectSide>(s)) && !b.isReflect(static_cast<ReflectSide>(s))) return false;
    return true;
}

// The one-dimensional quality of a node's neighbourhood: the shortest over
// the longest of the lengths.
double LineQuality(const std::vector<double>& lengths) {
    if (lengths.empty()) return 1.0;
    auto [lo, hi] = std::minmax_element(lengths.begin(), lengths.end());
    return *hi > 0.0 ? *lo / *hi : 0.0;
}

}  // namespace

namespace {

// The score of merging a into b within their one mesh, the rest of the
// structure left aside (see ReplaceScore).
double MeshScore(const Node& a, const Node& b) {
    Mesh& m = *a.mesh();
    int dim = m.dim();
    const Edge& ab = *a.EdgeMatch(b);
    if (ab.HasMark(Element::kShell)) return -1.0;
    if (a.HasMark(Element::kOnBoundary)) {
        if (dim != 2 || !ab.HasMark(Element::kOnBoundary)) return -1.0;
        std::vector<Edge*> be = BoundaryEdges(a);
        if (be.size() != 2) return -1.0;
        const Edge* other = be[0] == &ab ? be[1] : be[1] == &ab ? be[0] : nullptr;
        if (other == nullptr) return -1.0;
        Location u = *b.point() - *a.point(), v = *other->Other(a)->point() - *a.point();
        if (std::fabs(u.x * v.y - u.y * v.x) > 1e-10 * u.Length() * v.Length() || u.Dot(v) >= 0.0) return -1.0;
    }
    const Location to = *b.point();
    double eps = Location::epsilon;
    double tiny = dim == 1 ? eps : dim == 2 ? eps * eps : eps * eps * eps;
    ElementSeq around;
    Cells(a, around);
    if (around.count() == 0) return -1.0;
    std::vector<Node*> c;
    int oldN = 0, newN = 0;
    double oldSum = 0.0, newSum = 0.0;
    if (dim == 1) {
        // An inner node of a chain: its two edges become one.
        if (around.count() != 2) return -1.0;
        std::vector<double> after;
        const Edge& keep = static_cast<const Edge&>(*(around[0] == &ab ? around[1] : around[0]));
        Location far = *keep.Other(a)->point();
        if ((far - to).Length() <= tiny) return -1.0;
        if ((far - to).Dot(far - *a.point()) <= 0.0) return -1.0;
        after.push_back((far - to).Length());
        for (const OEdge& o : b.edgeList())
            if (o.edge != &ab && !o.edge->HasMark(Element::kShell)) after.push_back(o.edge->Length());
        return LineQuality(after) - 0.4;
    }
    for (Element* cell : around) {
        if (!Corners(*cell, c)) return -1.0;
        double q = Quality(c, nullptr, to);
        ++oldN;
        oldSum += 1.0 / std::max(q, 1e-10);
        if (cell->Contains(b)) continue;
        double s0 = Signed(c, nullptr, to), s1 = Signed(c, &a, to);
        if (s0 == 0.0 || s1 * (s0 > 0.0 ? 1.0 : -1.0) <= std::max(tiny, Flat(c, &a, to))) return -1.0;
        ++newN;
        newSum += 1.0 / (Quality(c, &a, to) + 1e-10);
    }
    ElementSeq atB;
    Cells(b, atB);
    for (Element* cell : atB) {
        if (cell->Contains(a) || !Corners(*cell, c)) continue;
        double q = Quality(c, nullptr, to);
        ++oldN;
        oldSum += 1.0 / std::max(q, 1e-10);
        ++newN;
        newSum += 1.0 / (q + 1e-10);
    }
    if (newN == 0) return -1.0;
    double oldQ = oldN / oldSum, newQ = newN / newSum;
    return newQ - 0.8 * oldQ;
}

// The copies a merge of a into b moves together: for every node on a's
// point, the node of its mesh on b's point. False when some copy cannot
// follow: no such node or no edge to it, a contact, a reflecting side the
// target does not lie on, a tensor-product or invisible mesh, or a mesh
// that is neither a region of the structure's dimension nor an interface
// chain of a two-dimensional structure.
bool MergePairs(const Node& a, const Node& b, std::vector<std::pair<Node*, Node*>>& out) {
    out.clear();
    const int dim = a.mesh()->server().dimension();
    for (Node* n : a.point()->nodes()) {
        const Mesh& mn = *n->mesh();
        if (mn.kind() == Mesh::kAni || mn.kind() == Mesh::kInvisible) return false;
        if (mn.kind() == Mesh::kInterface ? (dim != 2 || mn.dim() != 1) : mn.dim() != dim) return false;
        Node* bn = b.point()->NodeofRegion(mn);
        if (bn == nullptr || n->EdgeMatch(*bn) == nullptr || n->contact() != nullptr) return false;
        if (!SidesCovered(*n, *bn)) return false;
        out.emplace_back(n, bn);
    }
    return true;
}

// The merge of a into b in their bulk mesh (the score allowed it).
void MergeCells(Node& a, Node& b) {
    Mesh& m = *a.mesh();
    bool boundary = a.HasMark(Element::kOnBoundary);
    if (boundary) m.RemoveBoundary();
    ElementSeq around;
    Cells(a, around);
    std::vector<Node*> c;
    if (m.dim() == 1) {
        Edge* ab = a.EdgeMatch(b);
        Edge* keep = static_cast<Edge*>(around[0] == ab ? around[1] : around[0]);
        Node* far = keep->Other(a);
        Edge* made = keep->head() == &a ? new Edge(m, b, *far) : new Edge(m, *far, b);
        m.DataCopy(*made, *keep);
        m.EdgeDelete(*keep);
        m.EdgeDelete(*ab);
    } else {
        for (Element* cell : around) {
            if (cell->Contains(b)) continue;
            Corners(*cell, c);
            for (Node*& n : c)
                if (n == &a) n = &b;
            Element* made = m.dim() == 2 ? static_cast<Element*>(new Tri(m, *c[0], *c[1], *c[2]))
                                         : static_cast<Element*>(new Tet(m, *c[0], *c[1], *c[2], *c[3]));
            m.DataCopy(*made, *cell);
        }
        for (Element* cell : around) m.ElementDelete(*cell);
    }
    b.GeomDirty();
    if (boundary) m.BuildBoundary();
}

// The merge of a into b in an interface chain: the edge joining them goes,
// a's other edges end at b instead.
void MergeChain(Node& a, Node& b) {
    Mesh& m = *a.mesh();
    bool shell = m.Shell().count() > 0;
    if (shell) m.RemoveBoundary();
    std::vector<Edge*> others;
    for (const OEdge& o : a.edgeList())
        if (o.edge != a.EdgeMatch(b)) others.push_back(o.edge);
    for (Edge* e : others) {
        Node* far = e->Other(a);
        if (far->EdgeMatch(b) == nullptr) {
            Edge* made = e->head() == &a ? new Edge(m, b, *far) : new Edge(m, *far, b);
            m.DataCopy(*made, *e);
        }
        m.EdgeDelete(*e);
    }
    m.EdgeDelete(*a.EdgeMatch(b));
    if (shell) m.BuildBoundary();
}

// Whether the node lies on an interface with another region of the
// structure (a copy of its point in another bulk mesh).
bool OnInterface(const Node& n) {
    for (Node* c : n.point()->nodes())
        if (c->mesh() != n.mesh() && c->mesh()->kind() == Mesh::kBulk) return true;
    return false;
}

// The better merge of the edge's two ends for the removal: CollapseScore's
// without the merges that move a node of an interface between two regions.
// Segregation moves dose across such an interface through the cells on
// either side of it, and how much depends on their size there: a merge
// along it widens the cells at the interface, and in the step after one
// such merge the oxide under a window took a tenth more of the dose than
// on the grid the anneal started from. The interface keeps the nodes the
// refinement gave it.
double RemovalScore(const Edge& e, Node*& from, Node*& to) {
    double best = -1.0;
    for (Node* x : {e.head(), e.tail()}) {
        if (OnInterface(*x)) continue;
        Node* y = e.Other(*x);
        double s = ReplaceScore(*x, *y);
        if (s < -0.5 || (best > -0.5 && s <= best)) continue;
        best = s;
        from = x;
        to = y;
    }
    return best;
}

}  // namespace

double ReplaceScore(const Node& a, const Node& b) {
    Mesh& m = *a.mesh();
    if (b.mesh() != &m || &a == &b || a.EdgeMatch(b) == nullptr) return -1.0;
    if (a.point() == nullptr || b.point() == nullptr) return -1.0;
    int dim = m.dim();
    if (dim < 1 || dim > 3 || dim != m.server().dimension() || m.kind() == Mesh::kAni ||
        m.kind() == Mesh::kInterface || m.kind() == Mesh::kInvisible)
        return -1.0;
    std::vector<std::pair<Node*, Node*>> pairs;
    if (!MergePairs(a, b, pairs)) return -1.0;
    // Every region copy is scored; the merge is as good as its worst one.
    double score = 1e300;
    for (auto& [n, bn] : pairs) {
        if (n->mesh()->kind() == Mesh::kInterface) continue;
        double s = MeshScore(*n, *bn);
        if (s < -0.5) return -1.0;
        score = std::min(score, s);
    }
    return score;
}

bool NodalReplace(Mesh& m, Node& a, Node& b, bool keepIntegrals) {
    if (a.mesh() != &m || ReplaceScore(a, b) < -0.5) return false;
    std::vector<std::pair<Node*, Node*>> pairs;
    MergePairs(a, b, pairs);
    // Every copy on a's point moves together: the interface chains, then
    // the regions. The chains' merges delete their copies of a, so the
    // copies are sorted before any merge.
    std::vector<std::pair<Node*, Node*>> chains, regions;
    for (auto& nb : pairs) (nb.first->mesh()->kind() == Mesh::kInterface ? chains : regions).push_back(nb);
    // Each mesh's integral of every stored field over the cells at the two
    // ends, before the merge; after it, over the cells at the target, which
    // are all the merge changed. Merging drops a's values and stretches
    // the cells around it over a profile's curvature (one merge beside a
    // thin oxide moved 1.7e-3 of an implant's dose), so the difference
    // goes back onto the target's neighbourhood.
    std::vector<RealData*> fields;
    if (keepIntegrals) fields = StoredNodeFields(static_cast<FieldServer&>(m.server()));
    // The cells at the corners of those cells take part too: a merge ends
    // a neighbour's pairing as the half of a rectangle with a cell at a.
    std::vector<std::vector<double>> before;
    std::vector<std::vector<Node*>> rims;
    for (auto& [n, bn] : pairs) {
        if (fields.empty()) break;
        std::vector<Node*> corners = CornersOf(CellsAt({n, bn}));
        std::vector<Element*> cells = CellsAt(corners);
        corners.erase(std::remove(corners.begin(), corners.end(), n), corners.end());
        rims.push_back(corners);
        before.push_back(CellIntegrals(cells, fields));
    }
    for (auto& [n, bn] : chains) MergeChain(*n, *bn);
    for (auto& [n, bn] : regions) MergeCells(*n, *bn);
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (fields.empty()) break;
        const std::vector<double> after = CellIntegrals(CellsAt(rims[k]), fields);
        std::vector<Node*> corners = CornersOf(CellsAt({pairs[k].second}));
        std::vector<double> weights;
        for (size_t i = 0; i < fields.size(); ++i)
            KeepIntegral(*fields[i], corners, after[i] - before[k][i], weights);
    }
    return true;
}

double CollapseScore(const Edge& e, Node*& from, Node*& to) {
    double s0 = ReplaceScore(*e.head(), *e.tail());
    double s1 = ReplaceScore(*e.tail(), *e.head());
    if (s0 < -0.5 && s1 < -0.5) return -1.0;
    if (s0 >= s1) {
        from = e.head();
        to = e.tail();
        return s0;
    }
    from = e.tail();
    to = e.head();
    return s1;
}

int PassError(const Edge& e, RealData& error, RealData& errdose, double level) {
    for (const Node* n : {e.head(), e.tail()})
        for (const OEdge& o : n->edgeList()) {
            if (o.edge->HasMark(Element::kShell)) continue;
            if (error[*o.edge] > level || errdose[*o.edge] > level) return 0;
        }
    return 1;
}

namespace {

// Whether every cell of m at n is half of an axis-aligned rectangle.
bool AmongBoxHalves(const Mesh& m, const Node& n) {
    ElementSeq cells;
    n.elements(cells);
    NodeSeq corners;
    for (Element* c : cells) {
        if (c->mesh() != &m || c->HasMark(Element::kShell) || c->Type() != Element::kFace) continue;
        c->nodes(corners);
        if (corners.count() != 3 ||
            BoxRightAngle(corners[0]->position(), corners[1]->position(), corners[2]->position()) < 0)
            return false;
    }
    return true;
}

// Whether coarsening may take the node away. In the plane it takes only
// nodes that refinement added: the grid the user drew stays. A node of
// that grid merged into a neighbour across a profile leaves cells that
// span three of the grid's depths, on which a profile of depth alone,
// once it arrives, comes out varying across the columns.
bool Removable(const Mesh& m, const Node& n) { return m.dim() != 2 || n.level() > 0; }

// The neighbour of n at n + d along an edge of m, or null.
Node* NeighbourAt(const Node& n, const Location& d) {
    const Location want = n.position() + d;
    const double tol = 1e-9 * d.Length();
    for (const OEdge& o : n.edgeList()) {
        if (o.edge->HasMark(Element::kShell)) continue;
        Node* k = o.edge->head() == &n ? o.edge->tail() : o.edge->head();
        if ((k->position() - want).Length() <= tol) return k;
    }
    return nullptr;
}

// A node whose cells are all halves of grid rectangles is one of a row
// that refinement split whole; on such halves the anneal's finite volumes
// are those of the rectangles, and a profile of depth alone stays one of
// depth alone only while the rows stay whole. Such a node goes only with
// its whole row: the merges of each node of the row (the nodes met from
// n by grid-line edges at right angles to from-to) into its neighbour at
// the same offset as to from n, each added by refinement, among halves
// of rectangles, and passing the error level. Empty when the row cannot
// go whole or from-to is no grid-line edge.
std::vector<std::pair<Node*, Node*>> WholeRow(const Mesh& m, Node& from, Node& to, RealData& error,
                                              RealData& errdose, double level) {
    std::vector<std::pair<Node*, Node*>> row;
    const Location d = to.position() - from.position();
    Location across;
    if (std::fabs(d.x) <= 1e-9 * std::fabs(d.y)) across = Location(1, 0, 0);
    else if (std::fabs(d.y) <= 1e-9 * std::fabs(d.x)) across = Location(0, 1, 0);
    else return row;
    auto take = [&](Node& k) {
        if (!Removable(m, k) || !AmongBoxHalves(m, k)) return false;
        Node* t = NeighbourAt(k, d);
        if (t == nullptr) return false;
        Edge* e = k.EdgeMatch(*t);
        if (e == nullptr || !PassError(*e, error, errdose, level)) return false;
        row.emplace_back(&k, t);
        return true;
    };
    if (!take(from)) return {};
    for (double sense : {1.0, -1.0}) {
        Node* k = &from;
        for (;;) {
            // The next node of the row: along the edge at right angles.
            Node* next = nullptr;
            for (const OEdge& o : k->edgeList()) {
                if (o.edge->HasMark(Element::kShell)) continue;
                Node* c = o.edge->head() == k ? o.edge->tail() : o.edge->head();
                const Location step = c->position() - k->position();
                if (step.Dot(across) * sense > 0 && std::fabs(step.Dot(across)) >= (1 - 1e-9) * step.Length())
                    next = c;
            }
            if (next == nullptr) break;
            if (!take(*next)) return {};
            k = next;
        }
    }
    return row;
}

// Merges each pair of the row (WholeRow) and keeps the integral of each
// stored field once, over the row's neighbourhood: kept merge by merge,
// the dose would go back unevenly along the row through the cells between
// two merges, and a profile of depth alone would keep that unevenness. A
// row with a node on an interface is kept merge by merge. The merges made.
int RowReplace(Mesh& m, const std::vector<std::pair<Node*, Node*>>& row) {
    bool alone = true;
    std::vector<Node*> ends, targets;
    for (const auto& [a, b] : row) {
        alone = alone && a->point() != nullptr && a->point()->nodes().count() == 1;
        ends.push_back(a);
        ends.push_back(b);
        targets.push_back(b);
    }
    int count = 0;
    if (!alone) {
        for (const auto& [a, b] : row)
            if (NodalReplace(m, *a, *b, true)) ++count;
        return count;
    }
    const std::vector<RealData*> fields = StoredNodeFields(static_cast<FieldServer&>(m.server()));
    std::vector<Node*> rim = CornersOf(CellsAt(ends));
    const std::vector<Element*> cells = CellsAt(rim);
    const std::vector<double> before = CellIntegrals(cells, fields);
    std::vector<Node*> gone;
    for (const auto& [a, b] : row)
        if (NodalReplace(m, *a, *b, false)) {
            ++count;
            gone.push_back(a);
        }
    rim.erase(std::remove_if(rim.begin(), rim.end(),
                             [&](Node* k) { return std::find(gone.begin(), gone.end(), k) != gone.end(); }),
              rim.end());
    const std::vector<double> after = CellIntegrals(CellsAt(rim), fields);
    const std::vector<Node*> around = CornersOf(CellsAt(targets));
    std::vector<double> weights;
    for (size_t i = 0; i < fields.size(); ++i) KeepIntegral(*fields[i], around, after[i] - before[i], weights);
    return count;
}

}  // namespace

int AdaptRemove(Mesh& m, RealData& error, RealData& errdose) {
    if (m.dim() != m.server().dimension() || !m.adaptOn || m.kind() == Mesh::kAni ||
        m.kind() == Mesh::kInterface)
        return 0;
    double level = m.AdaptDelLevel();
    // Candidates, best score first (earlier in the edge list among equals).
    using Entry = std::pair<std::pair<double, int>, Edge*>;
    std::priority_queue<Entry> queue;
    std::unordered_set<Edge*> live;
    int order = 0;
    for (Edge* e : m.Edges()) {
        ++order;
        if (e->HasMark(Element::kShell) || e->Length() > m.refineMax) continue;
        if (!PassError(*e, error, errdose, level)) continue;
        // The node that goes is one of the edge's ends: an edge between two
        // nodes coarsening may not take (the drawn grid in the plane) is
        // no candidate, whatever its score, and is not scored.
        if (!Removable(m, *e->head()) && !Removable(m, *e->tail())) continue;
        Node* from = nullptr;
        Node* to = nullptr;
        double s = RemovalScore(*e, from, to);
        if (s <= 0.0 || !Removable(m, *from)) continue;
        queue.push({{s, -order}, e});
        live.insert(e);
    }
    int count = 0;
    while (!queue.empty()) {
        Edge* e = queue.top().second;
        queue.pop();
        if (live.count(e) == 0) continue;
        Node* from = nullptr;
        Node* to = nullptr;
        if (RemovalScore(*e, from, to) < -0.5 || !Removable(m, *from)) {
            live.erase(e);
            continue;
        }
        if (m.dim() == 2 && AmongBoxHalves(m, *from)) {
            const std::vector<std::pair<Node*, Node*>> row = WholeRow(m, *from, *to, error, errdose, level);
            for (const auto& [a, b] : row)
                for (const Node* n : {a, b})
                    for (const OEdge& o : n->edgeList()) live.erase(o.edge);
            live.erase(e);
            count += RowReplace(m, row);
            continue;
        }
        // The candidates at both ends go: the merge deletes those at `from`
        // and changes the cells around `to`.
        for (const Node* n : {from, to})
            for (const OEdge& o : n->edgeList()) live.erase(o.edge);
        if (NodalReplace(m, *from, *to, true)) ++count;
    }
    const std::string name = m.region() != nullptr ? m.region()->pdbName() : std::string();
    out::Write(name + "\tNumber of removals " + std::to_string(count) + "\n");
    return count;
}
