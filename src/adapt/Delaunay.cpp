#include "adapt/Delaunay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "adapt/KeepIntegral.h"

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/FixedCells.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Predicates.h"
#include "mesh/Quad.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Relative tolerances of the in-circle tests.
const double kFlipTol = 1e-6;
const double kCircleTol = 0.01;
// Radians by which the angles opposite an edge must exceed a half turn
// for the edge to be flipped.
const double kFlipAngle = 1e-6;

const Location& At(const Node* n) { return *n->point(); }

// The guard whose sums take the dose-keeping flips' changes, if any.
PooledFlipDoses* pool = nullptr;

// The corner of triangle f that is neither a nor b.
Node* ThirdCorner(const Face& f, const Node* a, const Node* b) {
    const OEdge* l = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i)
        if (l[i].End() != a && l[i].End() != b) return l[i].End();
    return nullptr;
}

// The angle at a between the directions to p and q.
double AngleAt(const Location& a, const Location& p, const Location& q) {
    const double ux = p.x - a.x, uy = p.y - a.y, vx = q.x - a.x, vy = q.y - a.y;
    return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}

// Whether the edge h-t between the triangles h, t, a1 and t, h, a2 is to
// be flipped: the angles at a1 and a2 add up to more than a half turn. The
// in-circle test's distance from the circle shrinks with the square of a
// flat cell's aspect (a row of cells a thousand times longer than thick,
// split along its middle, keeps diagonals across both halves within a
// relative 1e-6 of the circle); the angles' excess only with the aspect.
bool NotDelaunay(const Location& h, const Location& t, const Location& a1, const Location& a2) {
    // The two cells of the flipped edge must not be flat.
    if (cmcircle(h, a1, a2, t, kFlipTol) == 2 || cmcircle(t, a1, a2, h, kFlipTol) == 2) return false;
    return AngleAt(a1, h, t) + AngleAt(a2, h, t) > M_PI + kFlipAngle;
}

void QueueEdges(const Face& f, ElementQueue& q) {
    const OEdge* l = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) q.Add(*l[i].edge);
}

// The four corners of a quadrilateral lie on one circle within 1 %.
bool Cocircular(const Location& q0, const Location& q1, const Location& q2, const Location& q3) {
    return cmcircle(q0, q1, q2, q3, kCircleTol) == 0 && cmcircle(q1, q0, q2, q3, kCircleTol) == 0 &&
           cmcircle(q2, q1, q0, q3, kCircleTol) == 0 && cmcircle(q3, q1, q2, q0, kCircleTol) == 0;
}

// A triangle and a quadrilateral on an edge: the quadrilateral is split
// when one of its corners off the triangle lies inside the triangle's
// circle.
void SplitQuadAgainst(Mesh& m, Face& tri, Face& quad, ElementQueue& q) {
    NodeSeq t, qn;
    tri.nodes(t);
    quad.nodes(qn);
    for (Node* n : qn) {
        if (n == t[0] || n == t[1] || n == t[2]) continue;
        if (cmcircle(At(n), At(t[0]), At(t[1]), At(t[2]), kFlipTol) != 1) continue;
        QueueEdges(tri, q);
        QueueEdges(quad, q);
        new Tri(m, *qn[0], *qn[1], *qn[2]);
        if (Edge* d = qn[0]->EdgeMatch(*qn[2])) q.Add(*d);
        quad.Shorten(*qn[1]);
        return;
    }
}

// The integral of each stored real node field as the anneal weighs it
// over the cells at the corners of the quadrilateral h, a1, t, a2 (the
// quadrilateral's two cells and their neighbours, among them any cell
// paired with one of the two as the halves of a rectangle).
std::vector<double> QuadIntegrals(FieldServer& f, Node* h, Node* t, Node* a1, Node* a2) {
    const std::vector<Element*> cells = CellsAt({h, t, a1, a2});
    return CellIntegrals(cells, StoredNodeFields(f));
}

// Flipping the diagonal h-t of the quadrilateral h, a1, t, a2 to a1-a2
// changes the integral of a curved field over it as the anneal weighs it
// (a dopant profile loses or gains dose; the two halves of an
// axis-aligned rectangle share it as its box dual either way, but a flip
// may end a pair). `before` holds QuadIntegrals before the flip. The four
// corners' values of each stored real node field give the integral back
// by moving within their own range (RangeBoundShift): no corner goes past
// the largest or below the smallest of the four, so that a flip at a peak
// never raises it. A field whose corners do not share one sign is left as
// it is. Call after the flip. While a PooledFlipDoses lives, the change
// is added to its sums instead.
void KeepIntegrals(FieldServer& f, Node* h, Node* t, Node* a1, Node* a2, const std::vector<double>& before) {
    const std::vector<double> after = QuadIntegrals(f, h, t, a1, a2);
    const std::vector<RealData*> fields = StoredNodeFields(f);
    std::vector<Node*> corners{h, t, a1, a2};
    std::vector<double> weights;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (pool != nullptr && h->mesh() != nullptr) PoolFlipChange(*h->mesh(), *fields[i], after[i] - before[i]);
        else KeepIntegral(*fields[i], corners, after[i] - before[i], weights);
    }
}

}  // namespace

void PoolFlipChange(Mesh& m, RealData& field, double change) {
    auto& sums = pool->sums_;
    auto at = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == &m; });
    if (at == sums.end()) at = sums.insert(sums.end(), {&m, {}});
    auto& fields = at->second;
    auto own = std::find_if(fields.begin(), fields.end(), [&](const auto& s) { return s.first == &field; });
    if (own == fields.end()) fields.emplace_back(&field, change);
    else own->second += change;
}

PooledFlipDoses::PooledFlipDoses() : owner_(pool == nullptr) {
    if (owner_) pool = this;
}

PooledFlipDoses::~PooledFlipDoses() {
    if (owner_) pool = nullptr;
}

namespace {

// Gives a field its integral over mesh m back after changes that moved it
// by `change`, by one factor on the values of the integral's sign, the
// others left as they are, where the shape-keeping give-back
// (GiveBackOverMesh) cannot: a dopant that the solver has taken a little
// below zero at a node (the first steps beside an interface whose
// exchange starts out of balance), or one near its largest value nearly
// everywhere, with no room to be raised, would otherwise keep every
// flip's change of its dose. False (nothing changed) when the values of
// the other sign weigh more than a tenth of the integral's own, or the
// factor would not be positive.
bool ScaleOverMesh(Mesh& m, RealData& f, double change, std::vector<double>& weights) {
    if (weights.empty()) weights = MeshNodeWeights(m);
    double above = 0.0, below = 0.0;
    size_t k = 0;
    for (Node* n : m.Nodes()) {
        const double v = f[*n] * weights[k++];
        if (v > 0.0) above += v;
        else below += v;
    }
    const bool positive = above >= -below;
    const double own = positive ? above : below, other = positive ? below : above;
    if (own == 0.0 || std::fabs(other) > 0.1 * std::fabs(own)) return false;
    const double factor = (own - change) / own;
    if (!(factor > 0.0) || !std::isfinite(factor)) return false;
    for (Node* n : m.Nodes())
        if ((f[*n] > 0.0) == positive && f[*n] != 0.0) f[*n] *= factor;
    return true;
}

}  // namespace

void PooledFlipDoses::GiveBack(FieldServer& f) {
    if (!owner_) return;
    std::vector<std::pair<Mesh*, std::vector<std::pair<RealData*, double>>>> sums;
    sums.swap(sums_);
    const std::vector<RealData*> stored = StoredNodeFields(f);
    for (auto& [m, fields] : sums) {
        if (std::find(f.meshes().begin(), f.meshes().end(), m) == f.meshes().end()) continue;
        std::vector<double> weights;
        for (auto& [field, change] : fields)
            if (std::find(stored.begin(), stored.end(), field) != stored.end())
                if (!GiveBackOverMesh(*m, *field, change, weights)) ScaleOverMesh(*m, *field, change, weights);
    }
}

namespace {

int Pass(Mesh& m, bool keepIntegrals) {
    int flips = Voronoi(m, keepIntegrals);
    // Point location must see the new triangles.
    if (flips > 0)
        if (auto* f = dynamic_cast<FieldServer*>(&m.server())) f->SetStale();
    return flips;
}

}  // namespace

void InstallDelaunayPass() {
    FieldServer::voronoi = [](Mesh& m) { return Pass(m, false); };
}

DoseKeepingFlips::DoseKeepingFlips() : saved_(FieldServer::voronoi) {
    FieldServer::voronoi = [](Mesh& m) { return Pass(m, true); };
}

DoseKeepingFlips::~DoseKeepingFlips() { FieldServer::voronoi = saved_; }

int Voronoi(Mesh& m, bool keepIntegrals) {
    if (m.dim() != m.server().dimension() || m.kind() == Mesh::kAni || m.geomDirty == 0) return 0;
    m.geomDirty = 0;
    if (m.dim() == 2) return Voronoi2D(m, keepIntegrals);
    if (m.dim() == 3) out::Write("Warning - Mesh::Voronoi 3D disabled\n");
    return 0;
}

int Voronoi2D(Mesh& m, bool keepIntegrals) {
    if (m.quad) {
        FaceSeq snapshot;
        for (Face* f : m.Faces()) snapshot.append(f);
        for (Face* f : snapshot) {
            if (!f->IsQuad() || FixedCells::Holds(*f)) continue;
            NodeSeq qn;
            f->nodes(qn);
            if (Cocircular(At(qn[0]), At(qn[1]), At(qn[2]), At(qn[3]))) continue;
            new Tri(m, *qn[0], *qn[1], *qn[2]);
            f->Shorten(*qn[1]);
        }
    }
    EdgeList& edges = m.Edges();
    ElementQueue q(edges.count() + 2);
    for (Edge* e : edges)
        if (!e->HasMark(Element::kOnBoundary)) q.Add(*e);
    return SwapCheck(m, q, keepIntegrals);
}

int SwapCheck(Mesh& m, ElementQueue& q, bool keepIntegrals) {
    int flips = 0;
    try {
        while (!q.Empty()) {
            Element* head = q.Head();
            q.Delete();
            Edge* e = dynamic_cast<Edge*>(head);
            if (e == nullptr || e->HasMark(Element::kOnBoundary) || e->isEdge3()) continue;
            const FaceSeq& fl = e->faceList();
            // One face: a border edge whose mark is not (yet) set.
            if (fl.count() < 2) continue;
            if (fl.count() > 2) throw TervanError("Multiple Faces at Edge in 2D", {"TERVAN", "MESH"});
            Face* f1 = fl[0];
            Face* f2 = fl[1];
            // A held cell keeps its shape (FixedCells): no flip, merge or
            // split takes it. Asked only where the pass would change
            // something.
            auto held = [&] { return FixedCells::Holds(*f1) || FixedCells::Holds(*f2); };
            if (f1->IsTriangle() && f2->IsTriangle()) {
                Node* h = e->head();
                Node* t = e->tail();
                Node* a1 = ThirdCorner(*f1, h, t);
                Node* a2 = ThirdCorner(*f2, h, t);
                if (m.quad && Cocircular(At(h), At(a1), At(t), At(a2))) {
                    if (held()) continue;
                    // The two triangles become the quadrilateral around
                    // this edge, which goes with them.
                    const OEdge& run = f1->LoopData()[f1->LoopIndexOf(*e)];
                    Node* s = run.Start();
                    Node* en = run.End();
                    new Quad(m, *s, *a2, *en, *a1);
                    m.FaceDelete(*f1);
                    m.FaceDelete(*f2);
                    continue;
                }
                if (NotDelaunay(At(h), At(t), At(a1), At(a2)) && !held()) {
                    const OEdge* l1 = f1->LoopData();
                    const OEdge* l2 = f2->LoopData();
                    for (int i = 0; i < 3; ++i) {
                        if (l1[i].edge != e) q.Add(*l1[i].edge);
                        if (l2[i].edge != e) q.Add(*l2[i].edge);
                    }
                    std::vector<double> before;
                    if (keepIntegrals) before = QuadIntegrals(static_cast<FieldServer&>(m.server()), h, t, a1, a2);
                    e->FaceFlip();
                    if (keepIntegrals) KeepIntegrals(static_cast<FieldServer&>(m.server()), h, t, a1, a2, before);
                    ++flips;
                }
            } else if ((f1->IsTriangle() && f2->IsQuad()) || (f1->IsQuad() && f2->IsTriangle())) {
                Face* tri = f1->IsTriangle() ? f1 : f2;
                Face* quad = f1->IsQuad() ? f1 : f2;
                if (!held()) SplitQuadAgainst(m, *tri, *quad, q);
            }
        }
    } catch (...) {
        // No element may be deleted while it carries the queued mark.
        q.Clear();
        throw;
    }
    return flips;
}
