#include "adapt/Refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "adapt/Delaunay.h"
#include "adapt/KeepIntegral.h"
#include "adapt/MeshSample.h"
#include "adapt/SplitValues.h"
#include "adapt/Quality.h"
#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshKinds.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/Pent.h"
#include "mesh/Predicates.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Signed measure of a side and a point: twice the x-y area of (s0, s1, p),
// or six times the volume of (s0, s1, s2, p).
double SignedWith(const std::vector<Node*>& side, const Location& p) {
    Location a = *side[0]->point();
    if (side.size() == 2) {
        Location u = *side[1]->point() - a, v = p - a;
        return u.x * v.y - u.y * v.x;
    }
    Location u = *side[1]->point() - a, v = *side[2]->point() - a, w = p - a;
    return u.Dot(v.Cross(w));
}

double CellQuality(const Element& c) {
    ElementQual q{0, 0.0, 0.0, 0.0};
    if (c.Type() == Element::kFace) q.SetQual(static_cast<const Face&>(c));
    else q.SetQual(static_cast<const Volume&>(c));
    return q.quality;
}

// The cells a cavity may hold: triangles and quadrilaterals (whose sides
// join the point as a triangle's do) in the plane, tetrahedra in space.
bool Fillable(const Element& c) {
    if (c.Type() == Element::kFace) {
        const Face& f = static_cast<const Face&>(c);
        return f.IsTriangle() || f.IsQuad();
    }
    if (c.Type() == Element::kVolume) return static_cast<const Volume&>(c).IsTet();
    return false;
}

// The cells on the other side of each lower entity of the cell.
void Neighbours(const Element& c, std::vector<Element*>& out) {
    out.clear();
    if (c.Type() == Element::kFace) {
        const Face& f = static_cast<const Face&>(c);
        for (int i = 0; i < f.LoopCount(); ++i)
            for (Face* g : f.LoopData()[i].edge->faceList())
                if (g != &f && !g->HasMark(Element::kShell)) out.push_back(g);
    } else {
        const Volume& v = static_cast<const Volume&>(c);
        for (int i = 0; i < v.FaceCount(); ++i)
            for (Volume* w : v.FaceData()[i]->volumeList())
                if (w != &v && !w->HasMark(Element::kShell)) out.push_back(w);
    }
}

// The cells of the edge's mesh around it.
void AroundEdge(const Edge& e, std::vector<Element*>& out) {
    out.clear();
    ElementSeq s;
    e.elements(s);
    for (Element* c : s)
        if (!c->HasMark(Element::kShell)) out.push_back(c);
}

// The in-circle test of a cell: a triangle's or tetrahedron's own; a
// quadrilateral (a native layer's, a tensor-product block's) holds the
// point when either triangle the Delaunay flips would split it into (its
// corners 0, 1, 2 and 0, 2, 3) does, the larger answer of the two.
int InSphere(const Element& c, const Location& p) {
    try {
        if (c.Type() == Element::kFace && !static_cast<const Face&>(c).IsTriangle()) {
            NodeSeq q;
            c.nodes(q);
            if (q.count() != 4) return 2;
            const int a = cmcircle(p, *q[0]->point(), *q[1]->point(), *q[2]->point(), 1e-3);
            const int b = cmcircle(p, *q[0]->point(), *q[2]->point(), *q[3]->point(), 1e-3);
            if (a == 2) return b;
            if (b == 2) return a;
            return std::max(a, b);
        }
        return c.InCircum(p);
    } catch (const TervanError&) {
        return 2;  // a flat cell never joins a cavity
    }
}

// The cells whose circles (spheres in space) hold `point`, grown from
// the cells around edge e across their sides: the cavity that a split of e
// at `point` opens, into `cavity` (cleared first).
void CavityAt(const Edge& e, const Location& point, std::vector<Element*>& cavity) {
    cavity.clear();
    std::vector<Element*> start, next, stack;
    AroundEdge(e, start);
    std::unordered_set<Element*> seen;
    for (Element* c : start) {
        seen.insert(c);
        const int in = InSphere(*c, point);
        if (in == 0 || in == 1) stack.push_back(c);
    }
    while (!stack.empty()) {
        Element* c = stack.back();
        stack.pop_back();
        cavity.push_back(c);
        Neighbours(*c, next);
        for (Element* n : next) {
            if (!seen.insert(n).second) continue;
            const int in = InSphere(*n, point);
            if (in == 0 || in == 1) stack.push_back(n);
        }
    }
}

}  // namespace

RefineEdge::RefineEdge(Edge& e, bool middle) : point(e.position()), mesh(e.mesh()), edge(&e) {
    double eps = Location::epsilon;
    // A border edge's point stays at its midpoint: its cavity is what the
    // Delaunay flips after a split would give the new node.
    double move = middle || e.HasMark(Element::kOnBoundary) ? 0.0 : 1.0;
    for (int pass = 0; pass < 4 && move > eps; ++pass) {
        FindCavity();
        BuildOuter();
        if (cavity.empty() || outer.empty()) return;
        Location c;
        std::vector<const Node*> seen;
        for (const auto& side : outer)
            for (const Node* n : side)
                if (std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
        for (const Node* n : seen) c = c + *n->point();
        c = c / static_cast<double>(seen.size());
        move = (c - point).Length();
        point = c;
    }
    FindCavity();
    BuildOuter();
    Measure();
}

void RefineEdge::FindCavity() { CavityAt(*edge, point, cavity); }

void RefineEdge::BuildOuter() {
    outer.clear();
    std::unordered_set<const Element*> in(cavity.begin(), cavity.end());
    for (Element* c : cavity) {
        if (!Fillable(*c)) {
            cavity.clear();
            outer.clear();
            return;
        }
        if (c->Type() == Element::kFace) {
            const Face& f = static_cast<const Face&>(*c);
            // Sides in loop order, reversed for a clockwise cell, so that
            // a point inside makes a positive triangle with each.
            double twice = 0.0;
            for (int i = 0; i < f.LoopCount(); ++i) {
                const Location& a = *f.LoopData()[i].Start()->point();
                const Location& b = *f.LoopData()[i].End()->point();
                twice += a.x * b.y - a.y * b.x;
            }
            const bool ccw = twice > 0.0;
            for (int i = 0; i < f.LoopCount(); ++i) {
                const Edge& g = *f.LoopData()[i].edge;
                bool shared = false;
                for (Face* h : g.faceList())
                    if (h != &f && in.count(h)) shared = true;
                if (shared) continue;
                Node* s = f.LoopData()[i].Start();
                Node* t = f.LoopData()[i].End();
                outer.push_back(ccw ? std::vector<Node*>{s, t} : std::vector<Node*>{t, s});
            }
        } else {
            const Tet& t = static_cast<const Tet&>(*c);
            for (int i = 0; i < 4; ++i) {
                const Face& g = *t.FaceAt(i);
                bool shared = false;
                for (Volume* w : g.volumeList())
                    if (w != &t && in.count(w)) shared = true;
                if (shared) continue;
                std::vector<Node*> side;
                for (int k = 0; k < 4; ++k)
                    if (k != i) side.push_back(t.NodeAt(k));
                // Oriented so that the opposite corner lies on the positive side.
                if (SignedWith(side, *t.NodeAt(i)->point()) < 0.0) std::swap(side[0], side[1]);
                outer.push_back(side);
            }
        }
    }
}

void RefineEdge::Measure() {
    newQuality = -1.0;
    if (cavity.empty() || outer.empty()) return;
    double eps = Location::epsilon;
    int dim = mesh->dim();
    double tiny = dim == 2 ? eps * eps : eps * eps * eps;
    double minDist = mesh->refineMin;
    double sum = 0.0;
    for (Element* c : cavity) sum += 1.0 / std::max(CellQuality(*c), 1e-10);
    oldQuality = static_cast<double>(cavity.size()) / sum;
    // Every corner of the cavity must be on its outer boundary, and the new
    // cells must fill exactly what the cavity held.
    std::unordered_set<const Node*> outerNodes;
    for (const auto& side : outer)
        for (const Node* n : side) outerNodes.insert(n);
    double before = 0.0, after = 0.0;
    NodeSeq corners;
    for (Element* c : cavity) {
        c->nodes(corners);
        for (Node* n : corners)
            if (!outerNodes.count(n)) return;
        before += std::fabs(c->Size());
    }
    double s = 0.0;
    for (const auto& side : outer) {
        for (const Node* n : side)
            if ((*n->point() - point).Length() < minDist) return;
        double signedMeasure = SignedWith(side, point);
        double measure = dim == 2 ? 0.5 * signedMeasure : signedMeasure / 6.0;
        if (measure <= tiny) return;
        after += measure;
        double q = dim == 2 ? TriQual(*side[0]->point(), *side[1]->point(), point)
                            : VolQual(*side[0]->point(), *side[1]->point(), *side[2]->point(), point);
        if (!(q > eps)) return;
        s += 1.0 / q;
    }
    if (std::fabs(after - before) > 1e-9 * before) return;
    newQuality = static_cast<double>(outer.size()) / s;
}

bool RefineEdge::Wide() const {
    NodeSeq corners;
    for (Element* c : cavity) {
        c->nodes(corners);
        bool touches = false;
        for (Node* n : corners) touches = touches || n == edge->head() || n == edge->tail();
        if (!touches) return true;
    }
    return false;
}

bool RefineEdge::Spreads(const MeshSample& sample, double level) const {
    const size_t count = sample.fields().size();
    std::vector<double> at, there;
    if (count == 0 || !sample.At(point, at)) return false;
    const std::vector<double>& scale = sample.largest();
    for (const auto& side : outer) {
        // The new cell's corners: the side's nodes and the point.
        std::vector<Location> corner;
        for (Node* k : side) corner.push_back(k->point()->loc());
        corner.push_back(point);
        const double share = 1.0 / static_cast<double>(corner.size());
        // Its centroid, and the middles of its sides to the point.
        std::vector<std::vector<double>> weights;
        weights.emplace_back(corner.size(), share);
        for (size_t k = 0; k + 1 < corner.size(); ++k) {
            std::vector<double> w(corner.size(), 0.0);
            w[k] = 0.5;
            w.back() = 0.5;
            weights.push_back(w);
        }
        for (const auto& w : weights) {
            Location p;
            for (size_t k = 0; k < corner.size(); ++k) p = p + corner[k] * w[k];
            if (!sample.At(p, there)) continue;
            for (size_t i = 0; i < count; ++i) {
                if (!(scale[i] > 0.0)) continue;
                double value = w.back() * at[i];
                for (size_t k = 0; k + 1 < corner.size(); ++k) value += w[k] * (*sample.fields()[i])[*side[k]];
                if (std::fabs(value - there[i]) > level * scale[i]) return true;
            }
        }
    }
    return false;
}

Node* RefineEdge::Execute(const MeshSample* sample) {
    if (newQuality < 0.0) return nullptr;
    Element* holder = nullptr;
    double best = 1e300;
    for (Element* c : cavity) {
        double v = c->Contains(point);
        if (v < best) {
            best = v;
            holder = c;
        }
    }
    if (holder == nullptr || best > 1e-6) return nullptr;
    Mesh& m = *mesh;
    std::vector<RealData*> fields = StoredNodeFields(static_cast<FieldServer&>(m.server()));
    // The cavity's cells and their neighbours, whose pairing with a
    // cavity cell as halves of a rectangle the insertion may end.
    const std::vector<Element*> around = CellsAt(CornersOf(cavity));
    const std::vector<double> before = CellIntegrals(around, fields);
    auto* c = new Coordinate(m.server(), point);
    auto* n = new Node(m, *c);
    holder->Interpolate(*n);
    if (sample != nullptr) sample->Give(*n);
    std::vector<Element*> made;
    std::vector<Node*> touched{n};
    for (const auto& side : outer) {
        if (m.dim() == 2) made.push_back(new Tri(m, *side[0], *side[1], *n));
        else made.push_back(new Tet(m, *side[0], *side[1], *side[2], *n));
        for (Node* k : side)
            if (std::find(touched.begin(), touched.end(), k) == touched.end()) touched.push_back(k);
    }
    for (Element* cell : cavity) m.ElementDelete(*cell);
    const std::vector<double> after = CellIntegrals(CellsAt(touched), fields);
    std::vector<double> weights;
    for (size_t i = 0; i < fields.size(); ++i) KeepIntegral(*fields[i], touched, after[i] - before[i], weights);
    n->GeomDirty();
    return n;
}

namespace {

// Whether the edge is more than twice as long as the shortest side of a
// cell at it: the long side of a long cell.
bool LongSide(const Edge& e) {
    std::vector<Element*> cells;
    AroundEdge(e, cells);
    NodeSeq corners;
    const double length = e.Length();
    for (Element* c : cells) {
        c->nodes(corners);
        for (int i = 0; i < corners.count(); ++i)
            for (int j = i + 1; j < corners.count(); ++j)
                if (2.0 * (*corners[i]->point() - *corners[j]->point()).Length() < length) return true;
    }
    return false;
}

// Whether a split of the border edge would, once the flips gave its
// midpoint the cells whose circles hold it, join it to cells away from the
// edge and move a sampled field there by more than `level` of its peak.
bool Spreads(Edge& e, const MeshSample& sample, double level) {
    RefineEdge r(e);
    return r.Wide() && r.Spreads(sample, level);
}

// RefineEdge(e, true).Wide() without the candidate's outer sides and
// qualities, which the answer does not need: whether the cells whose
// circles hold the edge's midpoint, all of them triangles, reach a cell
// without an end of the edge. The long sides of long cells ask this at
// every adaptation, and their cavities reach across many thin rows.
bool FanIsWide(const Edge& e) {
    std::vector<Element*> cavity;
    CavityAt(e, e.position(), cavity);
    for (Element* c : cavity)
        if (!Fillable(*c)) return false;
    NodeSeq corners;
    for (Element* c : cavity) {
        c->nodes(corners);
        bool touches = false;
        for (Node* n : corners) touches = touches || n == e.head() || n == e.tail();
        if (!touches) return true;
    }
    return false;
}

// The triangles of bulk mesh m that cover the interface face g whose
// edges were split, by their points: m's faces whose corners all lie on
// g's corners and middles (any three of those points lie in g's plane, so
// these are the faces in g). False when m lacks one of the points or its
// faces there do not cover g exactly.
bool BulkCover(const Face& g, const Mesh& m, std::vector<std::vector<Coordinate*>>& out) {
    out.clear();
    std::vector<Coordinate*> points;
    for (int i = 0; i < g.LoopCount(); ++i) {
        const OEdge& o = g.LoopData()[i];
        points.push_back(o.Start()->point());
        if (Node* mid = o.edge->Middle()) points.push_back(mid->point());
    }
    auto on = [&](const Coordinate* c) { return std::find(points.begin(), points.end(), c) != points.end(); };
    std::unordered_set<const Face*> seen;
    double area = 0.0;
    for (Coordinate* c : points) {
        Node* n = c->NodeofRegion(m);
        if (n == nullptr) return false;
        for (const OEdge& o : n->edgeList())
            for (Face* h : o.edge->faceList()) {
                if (h->HasMark(Element::kShell) || !h->IsTriangle() || !seen.insert(h).second) continue;
                std::vector<Coordinate*> corner;
                for (int i = 0; i < 3; ++i) corner.push_back(h->LoopData()[i].Start()->point());
                if (!on(corner[0]) || !on(corner[1]) || !on(corner[2])) continue;
                area += std::fabs(h->Size());
                out.push_back(corner);
            }
    }
    const double whole = std::fabs(g.Size());
    return !out.empty() && std::fabs(area - whole) <= 1e-9 * whole;
}

// The interface faces of a three-dimensional structure whose edges were
// split take the triangles of the cells they join (a side's reduced
// cells), so that each interface triangle keeps matching a cell face on
// both sides; the split edges leave with the last face that held them.
// A face that neither side covers exactly is reduced on its own.
void DivideInterfaceFaces(Mesh& face, ElementQueue& q) {
    auto* between = dynamic_cast<InterfaceMesh*>(&face);
    std::vector<Face*> split;
    for (Face* g : face.Faces()) {
        if (g->HasMark(Element::kShell)) continue;
        for (int i = 0; i < g->LoopCount(); ++i)
            if (g->LoopData()[i].edge->isEdge3()) {
                split.push_back(g);
                break;
            }
    }
    if (split.empty()) return;
    const bool shell = face.Shell().count() > 0;
    if (shell) face.RemoveBoundary();
    std::vector<std::vector<Coordinate*>> cover;
    for (Face* g : split) {
        bool covered = false;
        for (Mesh* side : {between != nullptr ? between->side1() : nullptr, between != nullptr ? between->side2() : nullptr}) {
            if (side == nullptr || !BulkCover(*g, *side, cover)) continue;
            std::vector<Node*> corner(3);
            bool complete = true;
            for (const auto& c : cover)
                for (Coordinate* p : c) complete = complete && p->NodeofRegion(face) != nullptr;
            if (!complete) continue;
            for (const auto& c : cover) {
                for (int i = 0; i < 3; ++i) corner[i] = c[i]->NodeofRegion(face);
                Face* made = new Tri(face, *corner[0], *corner[1], *corner[2]);
                face.DataCopy(*made, *g);
            }
            face.FaceDelete(*g);
            covered = true;
            break;
        }
        if (!covered) q.Add(*g);
    }
    DrainQueue(q);
    if (shell) face.BuildBoundary();
}

// The interface meshes take the halves of each split edge at once (the
// edge a split was asked for and those the cells' reductions split): the
// lines of a two-dimensional structure split their edges, the faces of a
// three-dimensional one are divided as the cells beside them, so that
// they keep matching the cells they join through every later split.
void HalveInterfaceSplits(FieldServer& f) {
    ElementQueue q(16);
    for (Mesh* line : f.meshes()) {
        if (line->kind() != Mesh::kInterface || line->dim() != 1) continue;
        for (Edge* g : line->Edges())
            if (g->isEdge3()) q.Add(*g);
    }
    DrainQueue(q);
    for (Mesh* face : f.meshes())
        if (face->kind() == Mesh::kInterface && face->dim() == 2 && f.dimension() == 3) DivideInterfaceFaces(*face, q);
}

// A split side of a quadrilateral whose ends are not both on an
// interface leaves it a five-node face (the new node in the middle of one
// side), which the equations' assembly does not take: a node only such
// faces hold is joined to no cell, and its rows of the matrix are empty
// (a native layer split across, then along its middle, made the anneal's
// first factorisation fail). Each five-node face of a bulk mesh near the
// new point is cut across: the side opposite its middle node is split at
// the point facing it (with its copies in other meshes), and the face
// becomes two quadrilaterals. The cell beyond that side may become a
// five-node face in turn and is cut the same way, so a row of
// quadrilaterals is cut through up to a border or an interface. A face
// whose opposite side cannot be split becomes the three triangles from its
// middle node.
void CutFiveNodeFaces(Coordinate& start, ElementQueue& q) {
    // A cut reaches across one cell; a row longer than this keeps its last
    // five-node face as triangles.
    constexpr size_t kCuts = 64;
    auto bulk = [](const Mesh& m) {
        return m.kind() == Mesh::kBulk && m.dim() == 2 && m.server().dimension() == 2;
    };
    std::vector<Coordinate*> points{&start};
    for (size_t i = 0; i < points.size(); ++i) {
        std::vector<Node*> at;
        for (Node* n : points[i]->nodes())
            if (bulk(*n->mesh())) at.push_back(n);
        std::vector<std::pair<Mesh*, std::array<Coordinate*, 5>>> faces;
        for (Element* c : CellsAt(CornersOf(CellsAt(at)))) {
            if (c->Type() != Element::kFace || !static_cast<Face*>(c)->IsPent()) continue;
            const Pent& p = static_cast<const Pent&>(*c);
            std::array<Coordinate*, 5> corner;
            for (int k = 0; k < 5; ++k) corner[k] = p.LoopNode(k)->point();
            faces.emplace_back(c->mesh(), corner);
        }
        for (auto& [m, corner] : faces) {
            // The face again by its corners: an earlier cut may have
            // reduced it.
            Node* p1 = corner[1]->NodeofRegion(*m);
            Pent* face = nullptr;
            ElementSeq around;
            if (p1 != nullptr) p1->elements(around);
            for (Element* c : around)
                if (c->mesh() == m && c->Type() == Element::kFace && static_cast<Face*>(c)->IsPent() &&
                    static_cast<Pent*>(c)->LoopNode(1) == p1 && static_cast<Pent*>(c)->LoopNode(3)->point() == corner[3] &&
                    static_cast<Pent*>(c)->LoopNode(4)->point() == corner[4])
                    face = static_cast<Pent*>(c);
            if (face == nullptr) continue;
            Node* p3 = face->LoopNode(3);
            Node* p4 = face->LoopNode(4);
            Edge* opposite = p3->EdgeMatch(*p4);
            Node* cut = nullptr;
            if (opposite != nullptr && !opposite->isEdge3() && points.size() < kCuts && !TouchesTensor(*opposite)) {
                // P1 lies a fraction t of the way from P0 to P2; the point
                // facing it runs from P4 (beside P0) to P3.
                const Location p0 = *corner[0];
                const double t = (*corner[1] - p0).Length() / (*corner[2] - p0).Length();
                const Location a = *corner[4];
                try {
                    cut = opposite->Split(a + (*corner[3] - a) * t, &q);
                } catch (const TervanError&) {
                    cut = nullptr;  // refused before anything changed
                }
            }
            if (cut != nullptr) {
                if (cut->point() != nullptr)
                    for (Node* n : cut->point()->nodes()) {
                        ElementSeq cells;
                        n->elements(cells);
                        for (Element* c : cells)
                            if (!c->HasMark(Element::kShell) && c->mesh()->dim() == 2) q.Add(*c);
                    }
                DrainQueue(q);
                if (cut->point() != nullptr) points.push_back(cut->point());
                continue;
            }
            Node* p[5];
            for (int k = 0; k < 5; ++k) p[k] = face->LoopNode(k);
            for (int k = 2; k < 5; ++k) {
                Face* made = new Tri(*m, *p[1], *p[k], *p[(k + 1) % 5]);
                m->DataCopy(*made, *face);
            }
            m->FaceDelete(*face);
        }
    }
}

// Splits a border edge (or an edge of a one-dimensional mesh) at its
// midpoint with its copies in other meshes, whose "Error" values become 0
// first, and reduces the cells around the new point at once; in the plane,
// five-node faces of bulk meshes that the split left are cut across
// (CutFiveNodeFaces). Returns the new node of e's mesh, or null when the
// split is refused (nothing changed).
Node* SplitBorder(Edge& e, RealData& error) {
    FieldServer& f = static_cast<FieldServer&>(e.mesh()->server());
    EdgeSeq copies;
    e.EffectEdges(copies);
    for (Edge* c : copies)
        if (error.DefinedOn(Element::kEdge) && c->Slot() >= 0) error[*c] = 0.0;
    ElementQueue q(64);
    Node* made = nullptr;
    try {
        made = e.Split(e.position(), &q);
    } catch (const TervanError&) {
        return nullptr;
    }
    if (made != nullptr && made->point() != nullptr)
        for (Node* n : made->point()->nodes()) {
            ElementSeq cells;
            n->elements(cells);
            for (Element* c : cells)
                if (!c->HasMark(Element::kShell) && c->mesh()->dim() == c->mesh()->server().dimension()) q.Add(*c);
        }
    DrainQueue(q);
    if (made != nullptr && made->point() != nullptr && f.dimension() == 2) CutFiveNodeFaces(*made->point(), q);
    HalveInterfaceSplits(f);
    return made;
}

// The dose of the stored node fields through one midpoint split in the
// plane. The split keeps the piecewise-linear field, but the two halves
// of an axis-aligned rectangle weigh their corners by the rectangle's box
// dual, and a split ends the pairs of the cells at the edge (with one
// another or with a neighbour): the dose as the anneal weighs it, taken
// before over the cells at the corners of the edge's cells (every partner
// among them), goes back onto the same neighbourhood of each new node.
class SplitDose {
public:
    explicit SplitDose(Edge& e) {
        FieldServer& f = static_cast<FieldServer&>(e.mesh()->server());
        fields_ = StoredNodeFields(f);
        EdgeSeq copies;
        e.EffectEdges(copies);
        bool own = false;
        for (Edge* c : copies) own = own || c == &e;
        if (!own) copies.append(&e);
        for (Edge* c : copies) {
            if (c->mesh()->dim() != f.dimension() || c->mesh()->kind() == Mesh::kInterface) continue;
            std::vector<Element*> cells;
            for (Element* k : CellsAt({c->head()}))
                for (Node* corner : CornersOf({k}))
                    if (corner == c->tail()) cells.push_back(k);
            cells = CellsAt(CornersOf(cells));
            before_.emplace_back(c->mesh(), CellIntegrals(cells, fields_));
        }
    }

    // Called with the new node of the split edge's mesh.
    void GiveBack(Node& made) {
        if (made.point() == nullptr) return;
        for (Node* n : made.point()->nodes())
            for (auto& [mesh, amounts] : before_) {
                if (n->mesh() != mesh) continue;
                std::vector<Node*> corners = CornersOf(CellsAt({n}));
                const std::vector<double> after = CellIntegrals(CellsAt(corners), fields_);
                std::vector<double> weights;
                for (size_t i = 0; i < fields_.size(); ++i)
                    KeepIntegral(*fields_[i], corners, after[i] - amounts[i], weights);
            }
    }

private:
    std::vector<RealData*> fields_;
    std::vector<std::pair<Mesh*, std::vector<double>>> before_;
};

// The Delaunay flips around a new node of a two-dimensional mesh, keeping
// the dose within each flip's corners; the edges at the node (the halves,
// the reductions' and the flips' edges, whose slots may hold old values)
// start at "Error" 0. The next split's edges then see the cells the flips
// left: the diagonal of a long cell whose short sides were split is gone
// before its turn comes.
void FlipAround(Mesh& m, Node& n, RealData& error) {
    ElementQueue q(64);
    try {
        ElementSeq cells;
        n.elements(cells);
        for (Element* c : cells) {
            if (c->mesh() != &m || c->HasMark(Element::kShell) || c->Type() != Element::kFace) continue;
            const Face& f = static_cast<const Face&>(*c);
            for (int i = 0; i < f.LoopCount(); ++i)
                if (!f.LoopData()[i].edge->HasMark(Element::kOnBoundary)) q.Add(*f.LoopData()[i].edge);
        }
    } catch (...) {
        q.Clear();
        throw;
    }
    if (SwapCheck(m, q, true) > 0)
        if (auto* f = dynamic_cast<FieldServer*>(&m.server())) f->SetStale();
    if (error.DefinedOn(Element::kEdge))
        for (const OEdge& o : n.edgeList())
            if (o.edge->Slot() >= 0) error[*o.edge] = 0.0;
}

// The sides that a line across a stack of thin rows through the middle of
// the long side e would cut: e, and, cell by cell away from it on either
// side, the other side of each cell that spans the same stretch of e's
// line (the cell's third corner lies on the line across e's head or its
// tail), as long as the cells are thin (that corner within half e's
// length of e's line). Every such side has its middle on the line, so
// splitting them all cuts each row's cell across into two and leaves the
// rows whole, aligned or not. Empty when a thin cell on the way has a
// corner off those two lines (earlier splits), or a side that cannot be
// split.
std::vector<Edge*> RowStack(Edge& e) {
    std::vector<Edge*> stack{&e};
    const Location head = *e.head()->point();
    Location along = *e.tail()->point() - head;
    const double length = along.Length();
    along = along / length;
    const double slack = 1e-6 * length;
    std::vector<Element*> start;
    AroundEdge(e, start);
    for (Element* first : start) {
        Edge* side = &e;
        Element* cell = first;
        while (cell != nullptr) {
            if (cell->Type() != Element::kFace || !static_cast<Face*>(cell)->IsTriangle()) return {};
            NodeSeq corners;
            cell->nodes(corners);
            Node* v = nullptr;
            for (Node* k : corners)
                if (k != side->head() && k != side->tail()) v = k;
            if (v == nullptr) return {};
            const Location d = *v->point() - head;
            const double s = d.Dot(along);
            const double off = (d - along * s).Length();
            const bool atHead = std::fabs(s) < slack, atTail = std::fabs(s - length) < slack;
            if (2.0 * off >= length) break;  // not thin: the fan stays beside the side
            if (!atHead && !atTail) return {};
            // The side of the cell that spans the stretch: from v to the end
            // of `side` on the other line.
            Node* sh = side->head();
            Node* st = side->tail();
            const double sHead = (*sh->point() - head).Dot(along);
            Node* across = (atHead == (std::fabs(sHead) < slack)) ? st : sh;
            Edge* next = v->EdgeMatch(*across);
            if (next == nullptr || TouchesTensor(*next) || !next->isEdge2()) return {};
            stack.push_back(next);
            if (next->HasMark(Element::kOnBoundary)) break;
            std::vector<Element*> beyond;
            AroundEdge(*next, beyond);
            Element* following = nullptr;
            for (Element* c : beyond)
                if (c != cell) following = c;
            side = next;
            cell = following;
        }
    }
    return stack;
}

// Refinement of a two-dimensional mesh by midpoint splits: every
// qualifying edge, shortest first, split at its middle (with its copies in
// other meshes and the cells around reduced at once), then flipped towards
// Delaunay around the new node. A midpoint takes the cubic through its
// ends' values and recovered gradients, within their range (SplitValues),
// the dose given back around it, and the splits follow the
// direction of the estimate: on cells long across a profile that varies in
// depth only, the short sides along the depth are split, each new node
// lies on a depth that every column shares, and the flips take away the
// long diagonals before their turn. Adds the number of splits to count as
// they are made.
int RefineBySplits(Mesh& m, RealData& error, const std::function<bool(const Edge&)>& qualifies, int& count) {
    const double spread = 4.0 * m.errorAdd;
    // The estimates of the edges the call found, by their ends' points
    // (splits and flips delete no point, and the slots of the edges they
    // make may still hold the values of deleted ones). Edges of cells at a
    // new node are split from half the refinement level on: the sides of a
    // row of cells across a profile carry nearly the same estimate, and a
    // level that falls between them would split the row in some columns
    // only, leaving cells that span three depths (a profile of depth alone
    // would then vary across the row).
    using Key = std::pair<const Coordinate*, const Coordinate*>;
    auto key = [](const Edge& e) {
        const Coordinate* a = e.head()->point();
        const Coordinate* b = e.tail()->point();
        return a < b ? Key(a, b) : Key(b, a);
    };
    const double closure = m.AdaptPreset() + 0.5 * m.errorAdd;
    // A side parallel to a split side (within about 10 degrees) is split
    // from the removal level on: along a row of cells the estimate of a
    // profile's tail may vary by a factor of ten between columns.
    const double row = m.AdaptPreset() + m.errorDel;
    const double parallel = std::cos(10.0 * M_PI / 180.0);
    std::map<Key, double> estimate;
    // The ends of those edges: no other node of the mesh as the call found
    // it is an end of a split.
    std::unordered_set<const Node*> ends;
    std::vector<std::tuple<double, int, Coordinate*, Coordinate*>> work;
    int order = 0;
    for (Edge* e : m.Edges()) {
        if (e->HasMark(Element::kShell) || e->Length() < m.refineMin) continue;
        if (error[*e] > row) {
            estimate[key(*e)] = error[*e];
            ends.insert(e->head());
            ends.insert(e->tail());
        }
        if (qualifies(*e)) work.emplace_back(e->Length(), order++, e->head()->point(), e->tail()->point());
    }
    // The new nodes and the direction of the side each was put on.
    std::vector<std::pair<Node*, Location>> fresh;
    if (work.empty()) return count;
    // Only border splits whose flips would reach across a long cell are
    // sampled (the grid as the call found it).
    const MeshSample sample(m);
    SplitValues values(m, &ends);
    while (!work.empty()) {
        std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
        fresh.clear();
        for (auto& [length, index, ph, pt] : work) {
            Node* h = ph->NodeofRegion(m);
            Node* t = pt->NodeofRegion(m);
            Edge* e = h != nullptr && t != nullptr ? h->EdgeMatch(*t) : nullptr;
            if (e == nullptr) continue;
            auto found = estimate.find(key(*e));
            if (found == estimate.end()) continue;
            const double mine = found->second - m.AdaptPreset();
            estimate.erase(found);
            // A side much longer than another side of one of its cells
            // whose estimate is of its size owes it to that side: the long
            // diagonal of a long cell carries the estimate of the short
            // sides along the profile, and a node on it would lie off
            // every depth the columns share.
            bool owes = false;
            std::vector<Element*> around;
            AroundEdge(*e, around);
            for (Element* c : around) {
                if (c->Type() != Element::kFace) continue;
                const Face& f = static_cast<const Face&>(*c);
                for (int i = 0; i < f.LoopCount() && !owes; ++i) {
                    const Edge* g = f.LoopData()[i].edge;
                    if (g == e || 2.0 * g->Length() >= e->Length()) continue;
                    auto other = estimate.find(key(*g));
                    double theirs = other != estimate.end() ? other->second - m.AdaptPreset() : 0.0;
                    if (g->Slot() >= 0 && error.DefinedOn(Element::kEdge))
                        theirs = std::max(theirs, error[*g] - m.AdaptPreset());
                    owes = theirs >= 0.5 * mine;
                }
            }
            if (owes) continue;
            Location along = *e->tail()->point() - *e->head()->point();
            along = along / along.Length();
            // An inner long side of a long cell whose midpoint the flips
            // would join to cells away from it is left to the short sides
            // too, whatever its estimate: the fan the flips would build
            // from that midpoint to the rows of the cells beside it makes
            // cells that span several rows, whose interpolant of a profile
            // of depth alone varies along the rows; their long sides then
            // carry the rows' estimate, each split makes such a fan again,
            // and a band of thin rows is turned, split after split, into a
            // mesh of small cells in every direction (tens of thousands of
            // nodes where a few rows carry the profile). A border side
            // keeps its own rule: the along-border variation it carries is
            // refined by nothing else. A border side whose split would fan
            // so is split with the sides a line across the thin rows
            // beneath it cuts (RowStack): the rows are cut across, from the
            // border down to the first cell that is not thin, and stay
            // whole; a border that cannot be cut so is left alone (each
            // lone midpoint's fan gave the border side beside it cells
            // reaching across the rows and an estimate that no split of it
            // lowers: hundreds of nodes along a few nanometres of the border).
            const bool border = e->HasMark(Element::kOnBoundary);
            const bool wide = !TouchesTensor(*e) && e->isEdge2() && LongSide(*e) && FanIsWide(*e);
            if (TouchesTensor(*e) || !e->isEdge2() || (border && wide && RefineEdge(*e).Spreads(sample, spread)) ||
                (!border && wide)) {
                error[*e] = 0.0;
                continue;
            }
            if (border && wide) {
                std::vector<Edge*> stack = RowStack(*e);
                error[*e] = 0.0;
                if (stack.empty()) continue;
                // By their ends' points: each split remakes the cells and
                // edges at it. All are split before any flip, which would
                // otherwise fan a midpoint whose row partner is not yet in.
                std::vector<std::pair<Coordinate*, Coordinate*>> sides;
                for (Edge* s : stack) {
                    sides.emplace_back(s->head()->point(), s->tail()->point());
                    estimate.erase(key(*s));
                }
                std::vector<Node*> made;
                for (auto& [ph, pt] : sides) {
                    Node* a = ph->NodeofRegion(m);
                    Node* b = pt->NodeofRegion(m);
                    Edge* s = a != nullptr && b != nullptr ? a->EdgeMatch(*b) : nullptr;
                    if (s == nullptr) continue;
                    SplitDose dose(*s);
                    Node* n = SplitBorder(*s, error);
                    if (n == nullptr) continue;
                    dose.GiveBack(*n);
                    values.Note(*a, *b, *n);
                    ++count;
                    made.push_back(n);
                }
                for (Node* n : made) {
                    FlipAround(m, *n, error);
                    fresh.emplace_back(n, along);
                }
                continue;
            }
            SplitDose dose(*e);
            Node* a = e->head();
            Node* b = e->tail();
            Node* made = SplitBorder(*e, error);
            if (made == nullptr) {
                error[*e] = 0.0;
                continue;
            }
            dose.GiveBack(*made);
            values.Note(*a, *b, *made);
            ++count;
            FlipAround(m, *made, error);
            fresh.emplace_back(made, along);
        }
        // The next wave: the sides of the cells at the new nodes.
        work.clear();
        ElementSeq cells;
        for (auto& [n, along] : fresh) {
            n->elements(cells);
            for (Element* c : cells) {
                if (c->mesh() != &m || c->HasMark(Element::kShell) || c->Type() != Element::kFace) continue;
                const Face& f = static_cast<const Face&>(*c);
                for (int i = 0; i < f.LoopCount(); ++i) {
                    Edge* e = f.LoopData()[i].edge;
                    if (e->head() == n || e->tail() == n) continue;
                    auto found = estimate.find(key(*e));
                    if (found == estimate.end()) continue;
                    Location d = *e->tail()->point() - *e->head()->point();
                    if (found->second <= closure && std::fabs(d.Dot(along)) < parallel * d.Length()) continue;
                    work.emplace_back(e->Length(), order++, e->head()->point(), e->tail()->point());
                }
            }
        }
    }
    values.Finish(m);
    return count;
}

}  // namespace

bool TouchesTensor(const Edge& e) {
    EdgeSeq copies;
    e.EffectEdges(copies);
    for (Edge* c : copies)
        if (c->mesh()->kind() == Mesh::kAni) return true;
    return false;
}

int AdaptRefine(Mesh& m, RealData& error) {
    if (m.dim() != m.server().dimension() || !m.adaptOn || m.kind() == Mesh::kAni ||
        m.kind() == Mesh::kInterface)
        return 0;
    double level = m.AdaptAddLevel();
    auto qualifies = [&](const Edge& e) {
        return !e.HasMark(Element::kShell) && e.Length() >= m.refineMin && error[e] > level;
    };
    int count = 0;
    const std::string name = m.region() != nullptr ? m.region()->pdbName() : std::string();
    try {
        if (m.dim() == 2) {
            RefineBySplits(m, error, qualifies, count);
        } else if (m.dim() >= 3) {
            // New nodes take the values of the grid as it was when the call
            // began (a border split keeps the piecewise-linear field as it
            // was): sampled from the cells that earlier insertions rebuilt,
            // whose fans reach across a whole cavity, a profile across long
            // cells widens insertion after insertion.
            const MeshSample sample(m);
            const double spread = 4.0 * m.errorAdd;
            bool border = true;
            while (border) {
                border = false;
                for (Edge* e : m.Edges()) {
                    if (!qualifies(*e) || !e->HasMark(Element::kOnBoundary)) continue;
                    if (TouchesTensor(*e) || !e->isEdge2()) {
                        error[*e] = 0.0;
                        continue;
                    }
                    // The Delaunay flips after the split give the midpoint
                    // the cells whose circles hold it: the middle of a long
                    // cell's long side, across a column one cell wide,
                    // would reach far down the column and spread a profile
                    // along it.
                    if (LongSide(*e) && Spreads(*e, sample, spread)) {
                        error[*e] = 0.0;
                        continue;
                    }
                    if (SplitBorder(*e, error) != nullptr) {
                        ++count;
                        border = true;  // the edge list changed: scan again
                        break;
                    }
                    error[*e] = 0.0;
                }
            }
            // The inner candidates by their ends' points, which insertions keep.
            std::vector<std::tuple<double, int, Coordinate*, Coordinate*>> work;
            int order = 0;
            for (Edge* e : m.Edges()) {
                ++order;
                if (!qualifies(*e) || e->HasMark(Element::kOnBoundary)) continue;
                RefineEdge r(*e);
                // An edge whose insertion is refused is split at its midpoint
                // after the insertions (the cells around reduced at once).
                bool refused = r.newQuality < 0.0 || r.newQuality - r.oldQuality <= -0.8;
                double gain = refused ? -1e9 : r.newQuality - r.oldQuality;
                work.emplace_back(-gain, order, e->head()->point(), e->tail()->point());
            }
            std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) {
                return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
            });
            for (auto& [gain, index, ph, pt] : work) {
                Node* h = ph->NodeofRegion(m);
                Node* t = pt->NodeofRegion(m);
                Edge* e = h != nullptr && t != nullptr ? h->EdgeMatch(*t) : nullptr;
                if (e == nullptr || !qualifies(*e)) continue;
                RefineEdge r(*e);
                error[*e] = 0.0;
                Node* made = nullptr;
                if (r.Wide() && r.Spreads(sample, spread)) continue;
                if (r.newQuality >= 0.0 && r.newQuality - r.oldQuality > -0.8) made = r.Execute(&sample);
                if (made == nullptr && !TouchesTensor(*e) && e->isEdge2()) made = SplitBorder(*e, error);
                if (made == nullptr) continue;
                ++count;
            }
        } else {
            // The edges of a line, each split once.
            std::vector<std::pair<Coordinate*, Coordinate*>> work;
            std::unordered_set<const Node*> ends;
            for (Edge* e : m.Edges())
                if (qualifies(*e)) {
                    work.emplace_back(e->head()->point(), e->tail()->point());
                    ends.insert(e->head());
                    ends.insert(e->tail());
                }
            if (!work.empty()) {
                SplitValues values(m, &ends);
                for (auto& [ph, pt] : work) {
                    Node* h = ph->NodeofRegion(m);
                    Node* t = pt->NodeofRegion(m);
                    Edge* e = h != nullptr && t != nullptr ? h->EdgeMatch(*t) : nullptr;
                    if (e == nullptr || !qualifies(*e)) continue;
                    if (TouchesTensor(*e) || !e->isEdge2()) {
                        error[*e] = 0.0;
                        continue;
                    }
                    Node* made = SplitBorder(*e, error);
                    if (made == nullptr) {
                        error[*e] = 0.0;
                        continue;
                    }
                    values.Note(*h, *t, *made);
                    ++count;
                }
                values.Finish(m);
            }
        }
    } catch (const std::bad_alloc&) {
        // The caller puts the structure back; the count says how far the
        // refinement had changed it (the sample and the work list are
        // gone by now, so the line has room).
        out::Write(name + " Refinements " + std::to_string(count) + " before running out of memory\n");
        throw;
    }
    out::Write(name + " Refinements " + std::to_string(count) + "\n");
    return count;
}
