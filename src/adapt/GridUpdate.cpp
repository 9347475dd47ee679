#include "adapt/GridUpdate.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adapt/Collapse.h"
#include "adapt/Delaunay.h"
#include "adapt/KeepIntegral.h"
#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Face.h"
#include "mesh/MeshRegion.h"
#include "mesh/ReflectSide.h"
#include "mesh/Tet.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

double UserSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

bool Treated(const Mesh& m) {
    return m.dim() == m.server().dimension() && m.kind() != Mesh::kAni && m.kind() != Mesh::kInvisible &&
           m.kind() != Mesh::kInterface;
}

[[noreturn]] void Refuse(const std::string& message) { throw TervanError(message, {"TERVAN", "GRID"}); }

// A real setting: dflt when the database does not hold it (or there is no
// interpreter); a failing read is refused with `message`.
double Setting(Tcl_Interp* interp, const PdbPath& path, double dflt, const char* message, bool required) {
    if (interp == nullptr) {
        if (required) Refuse(message);
        return dflt;
    }
    int available = 0;
    if (pdbIsAvailable(interp, available, path) != 0) Refuse(message);
    if (!available) {
        if (required) Refuse(message);
        return dflt;
    }
    double v = dflt;
    if (pdbgetDouble(interp, v, path) != 0) Refuse(message);
    return v;
}

// The settings of one update, all read before anything changes.
struct Limits {
    double shrinkEarly = 0.2;
    double shrinkLate = 0.2;
    struct PerMesh {
        Mesh* mesh;
        double removeDist;
        double shrinkVal;   // region ShrinkVal, or -1 when it has none
        double shrinkLate;  // region ShrinkLate, or -1
        double perpAddDist; // growing meshes under grid addition, else 0
        bool perp;          // grid addition by GridAddPerp
        PerpLimits perpLimits;
    };
    std::vector<PerMesh> meshes;
};

// The settings of one mesh of the region named, growing as growthRole
// says; false for a mesh the update leaves alone.
bool ReadMeshLimits(Tcl_Interp* interp, const std::string& name, int growthRole, int addGrid, Limits::PerMesh& p) {
    const char* param = "param space screw up";
    const char* zero = "zero grid parameters found";
    bool perp = false;
    if (addGrid && interp != nullptr) {
        int available = 0, on = 0;
        if (pdbIsAvailable(interp, available, {name, "Grid", "GridAddPerp"}) != 0) Refuse(param);
        if (available && pdbgetBoolean(interp, on, {name, "Grid", "GridAddPerp"}) != 0) Refuse(param);
        perp = available && on;
    }
    if (growthRole == 2 && !perp) return false;
    p = Limits::PerMesh{nullptr, 1e-8, -1.0, -1.0, 0.0, perp, {0.0, 0.0, 0.0, 0.0}};
    p.removeDist = Setting(interp, {name, "Grid", "Remove.Dist"}, 1e-8, param, false);
    if (!(p.removeDist > 0.0)) Refuse(param);
    p.shrinkVal = Setting(interp, {name, "Grid", "ShrinkVal"}, -1.0, param, false);
    p.shrinkLate = Setting(interp, {name, "Grid", "ShrinkLate"}, -1.0, param, false);
    if (p.shrinkVal == 0.0 || p.shrinkLate == 0.0) Refuse(param);
    if (perp) {
        PerpLimits& q = p.perpLimits;
        q.perpAddDist = Setting(interp, {name, "Grid", "perp.add.dist"}, 0.0, zero, true);
        q.maxRadius = Setting(interp, {name, "Grid", "Max.Radius"}, 0.0, zero, true);
        q.boundAddDist = Setting(interp, {name, "Grid", "bound.add.dist"}, 0.1 * simopts.lengthScale, zero, false);
        q.cornerAdd = Setting(interp, {name, "Grid", "Corner.Add"}, 0.1 * simopts.lengthScale, zero, false);
        if (q.perpAddDist == 0.0 || q.maxRadius == 0.0 || q.boundAddDist == 0.0 || q.cornerAdd == 0.0)
            Refuse(zero);
    } else if (addGrid && growthRole == 0) {
        p.perpAddDist = Setting(interp, {name, "Grid", "perp.add.dist"}, 0.0, zero, true);
        double radius = Setting(interp, {name, "Grid", "Max.Radius"}, 0.0, zero, true);
        if (p.perpAddDist == 0.0 || radius == 0.0) Refuse(zero);
    }
    return true;
}

Limits ReadLimits(FieldServer& f, Tcl_Interp* interp, int addGrid) {
    const char* param = "param space screw up";
    Limits l;
    l.shrinkEarly = Setting(interp, {"Grid", "ShrinkEarly"}, 0.2, param, false);
    l.shrinkLate = Setting(interp, {"Grid", "ShrinkLate"}, 0.2, param, false);
    if (!(l.shrinkEarly > 0.0) || !(l.shrinkLate > 0.0)) Refuse(param);
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || !Treated(*m)) continue;
        Limits::PerMesh p{};
        if (!ReadMeshLimits(interp, FieldServer::RegionOf(*m).pdbName(), m->growthRole, addGrid, p)) continue;
        p.mesh = m;
        l.meshes.push_back(p);
    }
    return l;
}

// The best allowed merge of a node whose point no other mesh shares into
// one of its neighbours (keeping each region's integrals as NodalReplace
// does with keepIntegrals); false when none scores above 0.
bool MergeBest(Mesh& m, Node& n, bool keepIntegrals) {
    if (n.point() == nullptr || n.point()->nodes().count() != 1) return false;
    Node* best = nullptr;
    double score = 0.0;
    for (const OEdge& o : n.edgeList()) {
        if (o.edge->HasMark(Element::kShell)) continue;
        Node* other = o.edge->Other(n);
        double s = ReplaceScore(n, *other);
        if (s > score) score = s, best = other;
    }
    return best != nullptr && NodalReplace(m, n, *best, keepIntegrals);
}

// The integral of a node field over one mesh, as the anneal weighs it.
double MeshIntegral(Mesh& m, RealData& field) {
    double sum = 0.0;
    for (Node* n : m.Nodes())
        if (n != nullptr) sum += field[*n] * NodeWeight(*n);
    return sum;
}

// The three corners of a triangle in loop order.
std::vector<Node*> TriCorners(const Face& f) {
    std::vector<Node*> c;
    for (int i = 0; i < 3; ++i) c.push_back(f.LoopData()[i].Start());
    return c;
}

double TriArea(const Location& a, const Location& b, const Location& c) {
    Location u = b - a, v = c - a;
    return 0.5 * std::fabs(u.x * v.y - u.y * v.x);
}

// The triangle phase: a triangle at the boundary of a mesh that does not
// grow, whose height onto its longest side (an interface side) is below
// abstol and has not grown since the stored positions, loses its corner
// opposite that side: merged into a neighbour when its point is its own
// and, that failing, into the foot point on the side, which is split
// there first; a corner another mesh shares stays, with no split. A
// triangle that stays gets the checked mark, and so do the cells of a
// split whose merge is refused. With keepIntegrals the merges keep each
// region's integrals (NodalReplace). Returns 1 after a change.
int SubtractTriangles(Mesh& m, const LocationData& saved, double abstol, bool keepIntegrals) {
    if (m.growthRole == 0) return 0;
    std::vector<Face*> candidates;
    for (Element* shell : m.Shell()) {
        if (shell->Type() != Element::kFace) continue;
        const Face& border = static_cast<const Face&>(*shell);
        for (int i = 0; i < border.LoopCount(); ++i) {
            Edge* e = border.LoopData()[i].edge;
            for (Face* f : e->faceList())
                if (!f->HasMark(Element::kShell) && !f->HasMark(Element::kChecked) && f->IsTriangle())
                    candidates.push_back(f);
        }
    }
    ElementSeq copies;
    for (Face* f : candidates) {
        if (f->HasMark(Element::kChecked)) continue;
        f->SetMark(Element::kChecked);
        std::vector<Node*> c = TriCorners(*f);
        int longest = 0;
        for (int i = 1; i < 3; ++i)
            if (c[(i + 1) % 3]->point()->Distance(*c[i]->point()) >
                c[(longest + 1) % 3]->point()->Distance(*c[longest]->point()))
                longest = i;
        Node& p = *c[longest];
        Node& q = *c[(longest + 1) % 3];
        Node& n = *c[(longest + 2) % 3];
        double side = p.point()->Distance(*q.point());
        if (!(side > 0.0)) continue;
        double height = 2.0 * TriArea(*p.point(), *q.point(), *n.point()) / side;
        if (height > abstol) continue;
        Edge* pq = p.EdgeMatch(q);
        if (pq == nullptr) continue;
        pq->ElementMatch(copies);
        if (copies.count() < 2) continue;
        double wasSide = (saved[p] - saved[q]).Length();
        double was = wasSide > 0.0 ? 2.0 * TriArea(saved[p], saved[q], saved[n]) / wasSide : 0.0;
        if (!(was > 0.0) || height > was) continue;
        if (MergeBest(m, n, keepIntegrals)) return 1;
        // The merge into the foot point moves every node on n's point
        // there along an edge of its own mesh, and only n's mesh gets one
        // (the triangle is the one cell joining n to the side): a point
        // another mesh holds cannot follow. A split would then remove
        // nothing, only add a point to every mesh holding the side and cut
        // the flat triangle in two, one part as small as the foot lies near
        // a corner (on an oxide film a few removal distances thick, a cell
        // of 1.5e-16 um2 at a pad's end that no later etch could mesh).
        if (n.point()->nodes().count() != 1) continue;
        // The foot point of n on the side.
        Location d = *q.point() - *p.point();
        double t = (*n.point() - *p.point()).Dot(d) / d.Dot(d);
        if (t <= 0.0 || t >= 1.0) continue;
        // The split interpolates the values on the edge, but the cells it
        // cuts no longer pair as halves of a rectangle, whose corners
        // weigh otherwise: each mesh holding the edge gets its integrals
        // back around the foot point.
        std::vector<std::pair<Mesh*, std::vector<double>>> held;
        const std::vector<RealData*> fields =
            keepIntegrals ? StoredNodeFields(static_cast<FieldServer&>(m.server())) : std::vector<RealData*>();
        if (!fields.empty())
            for (Element* copy : copies) {
                Mesh* cm = copy->mesh();
                if (cm->kind() == Mesh::kInterface || cm->dim() != m.server().dimension()) continue;
                held.emplace_back(cm, std::vector<double>());
                for (RealData* field : fields) held.back().second.push_back(MeshIntegral(*cm, *field));
            }
        ElementQueue queue(64);
        Node* made = nullptr;
        try {
            made = pq->Split(*p.point() + d * t, &queue);
        } catch (const TervanError&) {
            continue;  // refused before anything changed
        }
        if (made == nullptr) continue;
        for (Node* x : made->point()->nodes()) {
            ElementSeq cells;
            x->elements(cells);
            for (Element* cell : cells)
                if (!cell->HasMark(Element::kShell) && cell->mesh()->dim() == m.server().dimension())
                    queue.Add(*cell);
        }
        DrainQueue(queue);
        for (auto& [cm, was] : held) {
            Node* at = made->point()->NodeofRegion(*cm);
            if (at == nullptr) continue;
            const std::vector<Node*> around = CornersOf(CellsAt({at}));
            for (size_t i = 0; i < fields.size(); ++i)
                KeepIntegral(*fields[i], around, MeshIntegral(*cm, *fields[i]) - was[i]);
        }
        Node* foot = made->point()->NodeofRegion(m);
        if (foot != nullptr && ReplaceScore(n, *foot) > -0.5 && NodalReplace(m, n, *foot, keepIntegrals)) return 1;
        if (foot != nullptr) {
            ElementSeq cells;
            foot->elements(cells);
            for (Element* cell : cells) cell->SetMark(Element::kChecked);
        }
        return 1;
    }
    return 0;
}

// The tetrahedron's smallness: its smallest height, or the distance of a
// pair of opposite edges whose closest points lie within both.
double TetSize(const Location p[4]) {
    double volume = std::fabs((p[1] - p[0]).Dot((p[2] - p[0]).Cross(p[3] - p[0]))) / 6.0;
    double largest = 0.0;
    for (int skip = 0; skip < 4; ++skip) {
        const Location* q[3];
        int k = 0;
        for (int i = 0; i < 4; ++i)
            if (i != skip) q[k++] = &p[i];
        largest = std::max(largest, 0.5 * (*q[1] - *q[0]).Cross(*q[2] - *q[0]).Length());
    }
    double size = largest > 0.0 ? 3.0 * volume / largest : 0.0;
    const int pairs[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}};
    for (const auto& pr : pairs) {
        Location u = p[pr[1]] - p[pr[0]], v = p[pr[3]] - p[pr[2]], w = p[pr[0]] - p[pr[2]];
        double a = u.Dot(u), b = u.Dot(v), c = v.Dot(v), d = u.Dot(w), e = v.Dot(w);
        double den = a * c - b * b;
        if (!(den > 0.0)) continue;
        double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
        if (s <= -0.001 || s >= 1.001 || t <= -0.001 || t >= 1.001) continue;
        size = std::min(size, (p[pr[0]] + u * s - (p[pr[2]] + v * t)).Length());
    }
    return size;
}

// The tetrahedron phase: a tetrahedron touching the boundary whose size is
// below abstol and has not grown since the stored positions loses the
// corner (its point its own) whose merge into a neighbour scores best. A
// tetrahedron without an allowed merge gets the checked mark. With
// keepIntegrals the merge keeps each region's integrals (NodalReplace).
// Returns 1 after a change.
int SubtractTetrahedra(Mesh& m, const LocationData& saved, double abstol, bool keepIntegrals) {
    std::vector<Volume*> candidates;
    for (Volume* v : m.Volumes()) {
        if (v->HasMark(Element::kShell) || v->HasMark(Element::kChecked) || !v->IsTet()) continue;
        const Tet& t = static_cast<const Tet&>(*v);
        for (int i = 0; i < 4; ++i)
            if (t.NodeAt(i)->HasMark(Element::kOnBoundary)) {
                candidates.push_back(v);
                break;
            }
    }
    for (Volume* v : candidates) {
        v->SetMark(Element::kChecked);
        const Tet& t = static_cast<const Tet&>(*v);
        Location now[4], was[4];
        for (int i = 0; i < 4; ++i) now[i] = *t.NodeAt(i)->point(), was[i] = saved[*t.NodeAt(i)];
        if (TetSize(now) > abstol) continue;
        auto vol = [](const Location* p) { return std::fabs((p[1] - p[0]).Dot((p[2] - p[0]).Cross(p[3] - p[0]))); };
        if (!(vol(was) > 0.0) || vol(now) > vol(was)) continue;
        Node* from = nullptr;
        Node* to = nullptr;
        double best = 0.0;
        for (int i = 0; i < 4; ++i) {
            Node* n = t.NodeAt(i);
            if (n->point()->nodes().count() != 1) continue;
            for (const OEdge& o : n->edgeList()) {
                if (o.edge->HasMark(Element::kShell)) continue;
                double s = ReplaceScore(*n, *o.edge->Other(*n));
                if (s > best) best = s, from = n, to = o.edge->Other(*n);
            }
        }
        if (from != nullptr && NodalReplace(m, *from, *to, keepIntegrals)) return 1;
    }
    return 0;
}

// The growth class of a mesh: a consumed layer 0, a passive or excluded
// mesh 1, a growing layer 2. A give prefers the higher receiving class.
int GrowthClass(const Mesh& m) {
    if (m.growthRole == 1) return 0;
    if (m.growthRole == 2 || m.growthRole == 3) return 1;
    return 2;
}

// The corner points of a triangle or tetrahedron; empty for another kind.
std::vector<Coordinate*> CellPoints(const Element& cell) {
    std::vector<Coordinate*> p;
    if (cell.Type() == Element::kFace && static_cast<const Face&>(cell).IsTriangle()) {
        for (Node* n : TriCorners(static_cast<const Face&>(cell))) p.push_back(n->point());
    } else if (cell.Type() == Element::kVolume && static_cast<const Volume&>(cell).IsTet()) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<const Tet&>(cell).NodeAt(i)->point());
    }
    return p;
}

// The cell's measure from its corner points (area or volume).
double CellSize(const std::vector<Coordinate*>& p) {
    if (p.size() == 3) return TriArea(*p[0], *p[1], *p[2]);
    return std::fabs((*p[1] - *p[0]).Dot((*p[2] - *p[0]).Cross(*p[3] - *p[0]))) / 6.0;
}

// The cell's height over its largest side (a triangle's longest edge, a
// tetrahedron's largest face): how thick it is.
double CellHeight(const std::vector<Coordinate*>& p) {
    const size_t n = p.size();
    double side = 0.0;
    for (size_t k = 0; k < n; ++k) {
        if (n == 3) {
            side = std::max(side, (*p[k] - *p[(k + 1) % 3]).Length());
        } else {
            const Location& a = *p[(k + 1) % 4];
            side = std::max(side, 0.5 * (*p[(k + 2) % 4] - a).Cross(*p[(k + 3) % 4] - a).Length());
        }
    }
    return side > 0.0 ? static_cast<double>(n - 1) * CellSize(p) / side : 0.0;
}

bool Holds(const std::vector<Coordinate*>& cell, Coordinate* c) {
    return std::find(cell.begin(), cell.end(), c) != cell.end();
}

// Two cells of one dimension share a side (dim points in common).
bool ShareSide(const std::vector<Coordinate*>& a, const std::vector<Coordinate*>& b, int dim) {
    int common = 0;
    for (Coordinate* c : a) common += Holds(b, c);
    return common >= dim;
}

// The cells of mesh m (its own dimension, no shell) that hold point c.
std::vector<Element*> CellsAt(const Mesh& m, Coordinate& c) {
    std::vector<Element*> out;
    Node* n = c.NodeofRegion(m);
    if (n == nullptr) return out;
    ElementSeq cells;
    n->elements(cells);
    for (Element* cell : cells)
        if (cell->mesh() == &m && cell->dimension() == m.dim() && !cell->HasMark(Element::kShell))
            out.push_back(cell);
    return out;
}

// The cells around a point form one piece, joined through their sides.
bool OnePiece(const std::vector<std::vector<Coordinate*>>& cells, int dim) {
    if (cells.empty()) return true;
    std::vector<bool> reached(cells.size(), false);
    std::vector<size_t> todo{0};
    reached[0] = true;
    size_t count = 1;
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t j = 0; j < cells.size(); ++j)
            if (!reached[j] && ShareSide(cells[i], cells[j], dim)) reached[j] = true, ++count, todo.push_back(j);
    }
    return count == cells.size();
}

// One possible give: the cells of the giving mesh around a pivot, the mesh
// that takes them.
struct GiveChoice {
    std::vector<Element*> cells;
    Mesh* giver = nullptr;
    Mesh* receiver = nullptr;
    Node* pivot = nullptr;
    int receiverClass = -1;
    int giverClass = 2;
    int sharing = 0;  // nodes on the pivot's point, 2 more on a reflecting side
    double volume = 0.0;

    // The better of two: the higher receiving class, then the lower giving
    // class, then the pivot shared by fewer nodes, then the smaller volume
    // (the later among equals).
    bool Beats(const GiveChoice& o) const {
        if (receiver == nullptr) return false;
        if (o.receiver == nullptr) return true;
        if (receiverClass != o.receiverClass) return receiverClass > o.receiverClass;
        if (giverClass != o.giverClass) return giverClass < o.giverClass;
        if (sharing != o.sharing) return sharing < o.sharing;
        return volume <= o.volume;
    }
};

// The fan of cells of m around the pivot reached from a start cell through
// sides that hold the pivot, never through the short edge (in three
// dimensions every cell at the pivot).
std::vector<Element*> Fan(const Mesh& m, Node& pivot, Element& start, const Edge& e) {
    std::vector<Element*> around = CellsAt(m, *pivot.point());
    if (m.dim() == 3) return around;
    Coordinate* far = e.Other(pivot)->point();
    std::vector<Element*> fan{&start};
    for (size_t i = 0; i < fan.size(); ++i) {
        std::vector<Coordinate*> a = CellPoints(*fan[i]);
        for (Element* c : around) {
            if (std::find(fan.begin(), fan.end(), c) != fan.end()) continue;
            std::vector<Coordinate*> b = CellPoints(*c);
            // The side the two triangles share holds the pivot; crossing
            // the short edge is not allowed.
            Coordinate* other = nullptr;
            for (Coordinate* x : a)
                if (x != pivot.point() && Holds(b, x)) other = x;
            if (other != nullptr && other != far) fan.push_back(c);
        }
    }
    return fan;
}

// The mesh that should take the cells: of the bulk meshes of the same
// dimension sharing a side with one of them, the highest growth class,
// then the largest cell along that side (the first among equals); none
// when a cell is not a triangle or tetrahedron.
Mesh* Receiver(const Mesh& m, const std::vector<Element*>& cells) {
    Mesh* best = nullptr;
    double bestSize = -1.0;
    const int dim = m.dim();
    for (Element* cell : cells) {
        std::vector<Coordinate*> p = CellPoints(*cell);
        // Only triangles and tetrahedra are given (a native layer's
        // quadrilaterals and bricks stay where they are).
        if (p.empty()) return nullptr;
        double size = CellSize(p);
        for (Coordinate* at : p)
            for (Node* x : at->nodes()) {
                Mesh* r = x->mesh();
                if (r == &m || r->kind() != Mesh::kBulk || r->dim() != dim) continue;
                bool shares = false;
                for (Element* c : CellsAt(*r, *at))
                    if (ShareSide(CellPoints(*c), p, dim)) shares = true;
                if (!shares) continue;
                if (best == nullptr || GrowthClass(*r) > GrowthClass(*best) ||
                    (GrowthClass(*r) == GrowthClass(*best) && size > bestSize))
                    best = r, bestSize = size;
            }
    }
    return best;
}

// Whether the mesh is still one of the structure's.
bool Alive(FieldServer& f, const Mesh* m) {
    for (Mesh* x : f.meshes())
        if (x == m) return true;
    return false;
}

// Whether handing the cells from m to r keeps both meshes sound: every
// cell a triangle or tetrahedron of positive measure, m keeps cells, and
// around every point of the cells the cells of each mesh after the give
// still form one piece.
bool GiveKeepsSound(const Mesh& m, const Mesh& r, const std::vector<Element*>& cells) {
    const int dim = m.dim();
    const double eps = Location::epsilon;
    std::vector<std::vector<Coordinate*>> given;
    std::vector<Coordinate*> points;
    for (Element* cell : cells) {
        std::vector<Coordinate*> p = CellPoints(*cell);
        if (p.empty() || !(CellSize(p) > 0.5 * std::pow(eps, dim))) return false;
        for (Coordinate* c : p)
            if (!Holds(points, c)) points.push_back(c);
        given.push_back(p);
    }
    if (static_cast<int>(cells.size()) >= const_cast<Mesh&>(m).ElementCount()) return false;
    for (Coordinate* c : points) {
        std::vector<std::vector<Coordinate*>> kept, taken;
        for (Element* cell : CellsAt(m, *c))
            if (std::find(cells.begin(), cells.end(), cell) == cells.end()) kept.push_back(CellPoints(*cell));
        for (Element* cell : CellsAt(r, *c)) taken.push_back(CellPoints(*cell));
        for (const auto& p : given)
            if (Holds(p, c)) taken.push_back(p);
        if (!OnePiece(kept, dim) || !OnePiece(taken, dim)) return false;
    }
    return true;
}

// A give has been made around the point: some node on it carries the
// checked mark.
bool GivenAround(const Coordinate& c) {
    for (Node* n : c.nodes())
        if (n->HasMark(Element::kChecked)) return true;
    return false;
}

// Delaunay flips around the given cells, wherever the repair left them:
// the edges of every triangle on the three corner points of a given cell
// are worked through the flip queue of that triangle's mesh.
void FlipAround(FieldServer& f, const std::vector<std::vector<Coordinate*>>& given) {
    std::vector<std::pair<Mesh*, std::vector<Edge*>>> work;
    for (const std::vector<Coordinate*>& p : given) {
        if (p.size() != 3) continue;
        for (Node* n : p[0]->nodes()) {
            Mesh& m = *n->mesh();
            if (m.kind() != Mesh::kBulk || m.dim() != 2) continue;
            for (Element* cell : CellsAt(m, *p[0])) {
                std::vector<Coordinate*> q = CellPoints(*cell);
                if (q.size() != 3 || !Holds(q, p[1]) || !Holds(q, p[2])) continue;
                auto at = std::find_if(work.begin(), work.end(), [&](const auto& w) { return w.first == &m; });
                if (at == work.end()) at = work.insert(work.end(), {&m, {}});
                const Face& tri = static_cast<const Face&>(*cell);
                for (int i = 0; i < 3; ++i) at->second.push_back(tri.LoopData()[i].edge);
            }
        }
    }
    for (auto& [m, edges] : work) {
        bool alive = false;
        for (Mesh* x : f.meshes()) alive = alive || x == m;
        if (!alive) continue;
        ElementQueue q(static_cast<int>(edges.size()) + 2);
        for (Edge* e : edges) q.Add(*e);
        SwapCheck(*m, q);
    }
}

// The give of the cells around one end of a short edge to a neighbouring
// region mesh, when no collapse removes the edge: of every fan of cells
// of a region copy of the edge around either end (2D: around the end from
// a cell of the edge, not across it; 3D: every cell at the end), the one
// whose receiving mesh grows most, then whose giving mesh grows least,
// then whose pivot fewest meshes share, then the smallest. Refused without
// a change when it would leave a cell inverted or flat, empty the giving
// mesh or split either mesh at a point. The repair pass follows, then, in
// two dimensions, Delaunay flips around the given cells. Every node on the
// pivot's point is marked checked; a give to a mesh that grows no more
// than the giver is refused at a marked point, so that two meshes cannot
// hand cells to and fro (a give to a mesh that grows more cannot repeat
// without end: cells only climb). A consumed mesh never takes cells from
// one that is not consumed, nor from a consumed mesh of another material
// (each would hand the cells back), and a mesh of another material takes
// cells only from a consumed one. With keepIntegrals (the removal-only
// update) a mesh of another material takes only cells no thicker than
// abstol, and the giver and the receiver hold together, after the give,
// the integral of every stored node field they held before: the given
// cells take the receiver's values at their corners, which differ from the giver's across an interface where a
// dopant segregates (a poly sliver given to the oxide beside it). True
// after a give.
bool Give(Mesh& m, Edge& e, double abstol, bool keepIntegrals) {
    if (e.HasMark(Element::kShell)) return false;
    GiveChoice best;
    ElementSeq copies;
    e.ElementMatch(copies);
    std::vector<Edge*> edges;
    for (Element* c : copies) edges.push_back(static_cast<Edge*>(c));
    for (Edge* t : edges) {
        Mesh& g = *t->mesh();
        if (g.kind() != Mesh::kBulk || g.dim() != m.dim() || !Treated(g)) continue;
        ElementSeq around;
        t->elements(around);
        for (Element* start : around) {
            if (start->mesh() != &g || start->dimension() != g.dim() || start->HasMark(Element::kShell)) continue;
            for (Node* pivot : {t->head(), t->tail()}) {
                GiveChoice c;
                c.giver = &g;
                c.pivot = pivot;
                c.cells = Fan(g, *pivot, *start, *t);
                c.receiver = Receiver(g, c.cells);
                if (c.receiver == nullptr) continue;
                c.receiverClass = GrowthClass(*c.receiver);
                c.giverClass = GrowthClass(g);
                if (c.receiverClass <= c.giverClass && GivenAround(*pivot->point())) continue;
                // A consumed layer only ever loses cells: taking them from a
                // mesh that is not consumed would turn grown material back
                // (an oxide's foot handed to the silicon it grows on), and
                // taking them from another consumed material would turn one
                // into the other (poly into silicon where a native layer's
                // end leaves a short edge on the poly's wall at their common
                // corner: the silicon then meets the same edge and hands the
                // cells back in the next update, and so on).
                if (c.receiverClass == 0 && (c.giverClass > 0 || c.receiver->region() != g.region())) continue;
                // Cells become another material only out of a consumed
                // layer, the one the step turns into another: a growing,
                // passive or excluded mesh keeps its material, or a pad
                // oxide's corner cell under a nitride's edge, flat but as
                // long as the corner, goes to the nitride for the sake of a
                // short edge at the room made for a native layer.
                if (c.giverClass > 0 && c.receiver->region() != g.region()) continue;
                // A removal-only update moved no boundary, so no cell was
                // squeezed: cells handed to another material must be
                // slivers no thicker than the removal distance, or the give
                // turns a whole corner of one material into the other for
                // the sake of a short edge on its surface.
                if (keepIntegrals && c.receiver->region() != g.region() &&
                    std::any_of(c.cells.begin(), c.cells.end(),
                                [&](Element* cell) { return CellHeight(CellPoints(*cell)) > abstol; }))
                    continue;
                c.sharing = pivot->point()->nodes().count() + (pivot->isReflect() ? 2 : 0);
                for (Element* cell : c.cells) c.volume += CellSize(CellPoints(*cell));
                if (!GiveKeepsSound(g, *c.receiver, c.cells)) continue;
                if (c.Beats(best)) best = c;
            }
        }
    }
    if (best.receiver == nullptr) return false;
    Coordinate* pivot = best.pivot->point();
    std::vector<std::vector<Coordinate*>> given;
    for (Element* cell : best.cells) given.push_back(CellPoints(*cell));
    best.giver->RemoveBoundary();
    best.receiver->RemoveBoundary();
    FieldServer& f = static_cast<FieldServer&>(m.server());
    // What the giver and the receiver held together, before the cells move
    // with the values of the receiver's nodes on their corners.
    std::vector<RealData*> fields;
    std::vector<double> held;
    if (keepIntegrals) fields = StoredNodeFields(f);
    for (RealData* field : fields) held.push_back(MeshIntegral(*best.giver, *field) + MeshIntegral(*best.receiver, *field));
    Mesh* giver = best.giver;
    Mesh* receiver = best.receiver;
    for (Element* cell : best.cells) cell->Transfer(*best.receiver);
    f.CleanandRepair();
    for (Node* n : pivot->nodes()) n->SetMark(Element::kChecked);
    if (m.server().dimension() == 2) FlipAround(f, given);
    if (!fields.empty() && Alive(f, giver) && Alive(f, receiver)) {
        // The difference goes back onto the receiver's nodes of the given cells.
        std::vector<Node*> nodes;
        for (const std::vector<Coordinate*>& p : given)
            for (Coordinate* c : p)
                if (Node* n = c->NodeofRegion(*receiver);
                    n != nullptr && std::find(nodes.begin(), nodes.end(), n) == nodes.end())
                    nodes.push_back(n);
        // What those nodes cannot take within their range goes to the
        // receiver's nodes as a whole.
        std::vector<Node*> all;
        for (Node* n : receiver->Nodes())
            if (n != nullptr) all.push_back(n);
        for (size_t i = 0; i < fields.size(); ++i)
            for (const std::vector<Node*>* set : {&nodes, &all})
                KeepIntegral(*fields[i], *set,
                             MeshIntegral(*giver, *fields[i]) + MeshIntegral(*receiver, *fields[i]) - held[i]);
    }
    return true;
}

void ClearMarks(FieldServer& f) {
    for (Mesh* m : f.meshes()) {
        m->updateMark = 0;
        m->ClearChecked();
    }
}

// Removals in one mesh until none is left: reltol starts at `first` and
// becomes `late` after the first removal; a give of cells goes on with the
// mesh while it lives.
template <class Alive>
void Subtract(Mesh& m, const LocationData* saved, double first, double late, double abstol, Alive alive,
              bool keepIntegrals) {
    double reltol = first;
    for (int r = GridSub(m, saved, reltol, abstol, late, keepIntegrals); r != 0;
         r = GridSub(m, saved, reltol, abstol, late, keepIntegrals)) {
        if (!alive(&m)) return;  // the repair after a give merged it away
        if (r == 1) reltol = late;
    }
    m.updateMark = 1;
}

}  // namespace

std::vector<Mesh*> NonShrink(FieldServer& f) {
    std::vector<Mesh*> out;
    for (Mesh* m : f.meshes())
        if (m != nullptr && Treated(*m) && (m->growthRole == 0 || m->growthRole == 3)) out.push_back(m);
    std::stable_sort(out.begin(), out.end(),
                     [](Mesh* a, Mesh* b) { return a->Nodes().count() < b->Nodes().count(); });
    return out;
}

int GridSub(Mesh& m, const LocationData* saved, double reltol, double abstol, double later, bool keepIntegrals) {
    if (!Treated(m)) return 0;
    if (later < 0.0) later = reltol;
    auto removable = [&](Edge& e, double size, double tol) {
        double ratio = 2.0;
        if (saved != nullptr) {
            double was = ((*saved)[*e.head()] - (*saved)[*e.tail()]).Length();
            if (was > 0.0) ratio = size / was;
        }
        return size < abstol || ratio < tol;
    };
    std::vector<std::pair<double, Edge*>> candidates;
    for (Edge* e : m.Edges()) {
        if (e->HasMark(Element::kChecked) || e->HasMark(Element::kShell)) continue;
        double size = e->Length();
        if (removable(*e, size, reltol)) candidates.emplace_back(size, e);
        else e->SetMark(Element::kChecked);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // One sweep, shortest first, as AdaptRemove does: a collapse deletes or
    // changes only the edges at its two ends, which leave the sweep (the
    // next call sees them again), so every other candidate is still whole.
    std::unordered_set<Edge*> live;
    for (auto& c : candidates) live.insert(c.second);
    int removed = 0;
    std::vector<Edge*> around;
    for (auto& [size, e] : candidates) {
        if (live.erase(e) == 0) continue;
        // After the first removal the later ratio holds.
        if (removed > 0 && !removable(*e, size, later)) {
            e->SetMark(Element::kChecked);
            continue;
        }
        Node* from = nullptr;
        Node* to = nullptr;
        if (CollapseScore(*e, from, to) > -0.5) {
            around.clear();
            for (const Node* n : {from, to})
                for (const OEdge& o : n->edgeList()) around.push_back(o.edge);
            if (NodalReplace(m, *from, *to, keepIntegrals)) {
                for (Edge* x : around) live.erase(x);
                ++removed;
                continue;
            }
        }
        if (size < abstol) {
            // A give repairs the structure: the sweep ends before it, and a
            // call that removed nothing gives.
            if (removed > 0) return 1;
            if (Give(m, *e, abstol, keepIntegrals)) return 2;
        }
        e->SetMark(Element::kChecked);
    }
    if (removed > 0) return 1;
    if (saved == nullptr) return 0;
    if (m.dim() == 2) return SubtractTriangles(m, *saved, abstol, keepIntegrals);
    if (m.dim() == 3) return SubtractTetrahedra(m, *saved, abstol, keepIntegrals);
    return 0;
}

int GridAdd(Mesh& m, double perpAddDist) {
    if (m.growthRole != 0 || !Treated(m)) return 0;
    // The boundary nodes shared with other meshes, by point: splits add
    // nodes and edges while the walk goes on.
    std::vector<Coordinate*> points;
    for (Node* n : m.Nodes())
        if (n->HasMark(Element::kOnBoundary) && n->point() != nullptr && n->point()->nodes().count() > 1)
            points.push_back(n->point());
    int count = 0;
    ElementSeq copies;
    for (Coordinate* c : points) {
        Node* n = c->NodeofRegion(m);
        if (n == nullptr) continue;
        Edge* longest = nullptr;
        double shortestShared = -1.0;
        for (const OEdge& o : n->edgeList()) {
            Edge* e = o.edge;
            if (e->HasMark(Element::kShell)) continue;
            e->ElementMatch(copies);
            double l = e->Length();
            if (copies.count() >= 2) {
                if (shortestShared < 0.0 || l < shortestShared) shortestShared = l;
            } else if (longest == nullptr || l > longest->Length()) {
                longest = e;
            }
        }
        if (longest == nullptr || !longest->isEdge2()) continue;
        double l = longest->Length();
        if (l <= perpAddDist || (shortestShared >= 0.0 && l <= 2.0 * shortestShared)) continue;
        ElementQueue q(64);
        Node* made = nullptr;
        try {
            made = longest->Split(longest->position(), &q);
        } catch (const TervanError&) {
            continue;  // refused before anything changed
        }
        if (made != nullptr) {
            ElementSeq cells;
            made->elements(cells);
            for (Element* cell : cells)
                if (!cell->HasMark(Element::kShell)) q.Add(*cell);
        }
        DrainQueue(q);
        ++count;
    }
    return count;
}

namespace {

// Splits the edge joining the nodes of m on two points at its midpoint,
// with every copy, and reduces the cells around the new point. False when
// the edge is gone or the split is refused (nothing changed).
bool SplitBetween(Mesh& m, Coordinate& a, Coordinate& b) {
    Node* na = a.NodeofRegion(m);
    Node* nb = b.NodeofRegion(m);
    Edge* e = na != nullptr && nb != nullptr ? na->EdgeMatch(*nb) : nullptr;
    if (e == nullptr || !e->isEdge2()) return false;
    ElementQueue q(64);
    Node* made = nullptr;
    try {
        made = e->Split(e->position(), &q);
    } catch (const TervanError&) {
        return false;
    }
    if (made == nullptr) return false;
    for (Node* x : made->point()->nodes()) {
        ElementSeq cells;
        x->elements(cells);
        for (Element* cell : cells)
            if (!cell->HasMark(Element::kShell) && cell->mesh()->dim() == cell->mesh()->server().dimension())
                q.Add(*cell);
    }
    DrainQueue(q);
    return true;
}

// An edge by its two points: splits and reductions delete and make edges,
// never points.
using PointPair = std::pair<Coordinate*, Coordinate*>;

// The boundary edges of n (shells left out) whose region copies lie in
// two or more regions, in n's edge order.
std::vector<Edge*> RegionBorderEdges(const Node& n) {
    std::vector<Edge*> out;
    ElementSeq copies;
    for (const OEdge& o : n.edgeList()) {
        Edge* e = o.edge;
        if (e->HasMark(Element::kShell) || !e->HasMark(Element::kOnBoundary)) continue;
        e->ElementMatch(copies);
        const MeshRegion* first = nullptr;
        bool two = false;
        for (Element* c : copies) {
            const Mesh& cm = *c->mesh();
            if (cm.kind() != Mesh::kBulk || cm.region() == nullptr) continue;
            if (first == nullptr) first = cm.region();
            else if (cm.region() != first) two = true;
        }
        if (two) out.push_back(e);
    }
    return out;
}

bool OnNoReflectingSide(const Edge& e) {
    int sides = 2 * e.mesh()->server().dimension();
    for (int s = 0; s < sides; ++s)
        if (e.isReflect(static_cast<ReflectSide>(s))) return false;
    return true;
}

}  // namespace

int GridAddPerp(Mesh& m, const LocationData& saved, const PerpLimits& l) {
    if (!Treated(m)) return 0;
    int count = 0;
    // Corners of a region border that has moved, on a circle of at most
    // Max.Radius: their long border edges get midpoints.
    if (m.server().dimension() == 2 && m.kind() == Mesh::kBulk && m.growthRole != 2) {
        m.RemoveBoundary();
        m.BuildBoundary();
        std::vector<Coordinate*> points;
        for (Node* n : m.Nodes())
            if (n->HasMark(Element::kOnBoundary) && n->point() != nullptr) points.push_back(n->point());
        for (Coordinate* c : points) {
            Node* n = c->NodeofRegion(m);
            if (n == nullptr) continue;
            std::vector<Edge*> border = RegionBorderEdges(*n);
            if (border.size() < 2) continue;
            if ((*n->point() - saved[*n]).Length() < Location::epsilon) continue;
            Location centre;
            const Location first = *border.front()->Other(*n)->point(), last = *border.back()->Other(*n)->point();
            if (!CCenter(first, *n->point(), last, centre)) continue;
            if ((centre - *n->point()).Length() > l.maxRadius || centre.x == 0.0 || centre.y == 0.0) continue;
            std::vector<PointPair> split;
            for (Edge* e : border)
                if (e->Length() >= l.cornerAdd) split.emplace_back(e->head()->point(), e->tail()->point());
            for (auto& [a, b] : split) count += SplitBetween(m, *a, *b);
        }
    }
    // The candidates: the boundary edges in two dimensions, and at every
    // moved node of a growth border the edge that points most nearly back
    // along its motion.
    m.ClearChecked();
    m.RemoveBoundary();
    m.BuildBoundary();
    std::vector<PointPair> candidates;
    std::vector<bool> bounded;
    auto take = [&](Edge* e) {
        if (e->HasMark(Element::kChecked)) return;
        e->SetMark(Element::kChecked);
        candidates.emplace_back(e->head()->point(), e->tail()->point());
        bounded.push_back(e->HasMark(Element::kOnBoundary) && OnNoReflectingSide(*e));
    };
    if (m.dim() == 2)
        for (Edge* e : m.Edges())
            if (!e->HasMark(Element::kShell) && e->HasMark(Element::kOnBoundary)) take(e);
    for (Node* n : m.Nodes()) {
        if (!n->HasMark(Element::kOnBoundary) || (m.kind() != Mesh::kGas && !n->GrowthBorder())) continue;
        Location u = saved[*n] - *n->point();
        double moved = u.Length();
        if (!(moved > 0.0)) continue;
        u = u * (1.0 / moved);
        Edge* best = nullptr;
        double along = 0.0;
        for (const OEdge& o : n->edgeList()) {
            if (o.edge->HasMark(Element::kShell)) continue;
            Location v = *o.edge->Other(*n)->point() - *n->point();
            double len = v.Length();
            if (!(len > 0.0)) continue;
            double d = v.Dot(u) / len;
            if (d > along) along = d, best = o.edge;
        }
        if (best != nullptr) take(best);
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        Node* a = candidates[i].first->NodeofRegion(m);
        Node* b = candidates[i].second->NodeofRegion(m);
        if (a == nullptr || b == nullptr) continue;
        double limit = 2.0 * (bounded[i] ? l.boundAddDist : l.perpAddDist);
        if (a->point()->Distance(*b->point()) > limit)
            count += SplitBetween(m, *candidates[i].first, *candidates[i].second);
    }
    m.ClearChecked();
    return count;
}

double RemoveDistance(const std::string& region) {
    Tcl_Interp* interp = tcl_interp != nullptr ? tcl_interp->interp() : nullptr;
    Limits::PerMesh p{};
    ReadMeshLimits(interp, region, 3, 0, p);
    return p.removeDist;
}

void ReadGridUpdateSettings(FieldServer& f, int addGrid, const std::vector<std::string>& newRegions) {
    Tcl_Interp* interp = tcl_interp != nullptr ? tcl_interp->interp() : nullptr;
    ReadLimits(f, interp, addGrid);
    for (const std::string& name : newRegions) {
        Limits::PerMesh p{};
        // A new mesh starts passive (growthRole 3).
        ReadMeshLimits(interp, name, 3, addGrid, p);
    }
}

void FieldServer::GridUpd(int addGrid) {
    const double started = UserSeconds();
    Tcl_Interp* interp = tcl_interp != nullptr ? tcl_interp->interp() : nullptr;
    // Every setting is checked before anything changes; the repair may
    // then glue or delete meshes, so the settings are taken again from the
    // meshes that remain.
    Limits limits = ReadLimits(*this, interp, addGrid);
    CleanandRepair();
    Compute(0);
    limits = ReadLimits(*this, interp, addGrid);
    if (interp != nullptr) pdbsetDouble(interp, limits.shrinkEarly, {"Grid", "ShrinkVal"});
    const LocationData* saved = savedLocations();
    // A removal-only update (the room for a native layer, a topography
    // step's clean-up) moves no material: a collapse keeps every region's
    // dose, and cells given from one region to another keep the two
    // regions' dose together.
    const bool keep = addGrid == 0;
    auto alive = [&](Mesh* m) {
        for (Mesh* x : meshes())
            if (x == m) return true;
        return false;
    };
    ClearMarks(*this);
    bool late = false;
    for (const Limits::PerMesh& p : limits.meshes) {
        if (!alive(p.mesh) || p.mesh->growthRole != 1) continue;
        double first = late ? limits.shrinkLate : limits.shrinkEarly;
        double reltol = first;
        for (int r = GridSub(*p.mesh, saved, reltol, p.removeDist, limits.shrinkLate, keep); r != 0 && alive(p.mesh);
             r = GridSub(*p.mesh, saved, reltol, p.removeDist, limits.shrinkLate, keep)) {
            if (r != 1) continue;  // cells given away: the mesh goes on
            reltol = limits.shrinkLate;
            if (!late && interp != nullptr) pdbsetDouble(interp, limits.shrinkLate, {"Grid", "ShrinkVal"});
            late = true;
        }
        if (alive(p.mesh)) p.mesh->updateMark = 1;
    }
    ClearMarks(*this);
    std::vector<const Limits::PerMesh*> second;
    for (Mesh* m : NonShrink(*this))
        for (const Limits::PerMesh& p : limits.meshes)
            if (p.mesh == m) second.push_back(&p);
    double global = late ? limits.shrinkLate : limits.shrinkEarly;
    for (const Limits::PerMesh* p : second) {
        if (!alive(p->mesh)) continue;
        double first = p->shrinkVal > 0.0 ? p->shrinkVal : global;
        double after = p->shrinkLate > 0.0 ? p->shrinkLate : limits.shrinkLate;
        Subtract(*p->mesh, saved, first, after, p->removeDist, alive, keep);
    }
    if (addGrid)
        for (const Limits::PerMesh& p : limits.meshes) {
            if (!alive(p.mesh)) continue;
            if (p.perp && saved != nullptr) GridAddPerp(*p.mesh, *saved, p.perpLimits);
            else if (!p.perp && p.mesh->growthRole == 0) GridAdd(*p.mesh, p.perpAddDist);
        }
    ClearMarks(*this);
    CleanandRepair();
    Compute(0);
    if (simopts.verbosity > 1) {
        std::ostringstream os;
        os << "Grid Update " << UserSeconds() - started << "\n";
        out::Write(os.str());
    }
}
