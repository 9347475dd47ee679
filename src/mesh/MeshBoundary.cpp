// The boundary shell of a region mesh and the point queries built on it.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "mesh/Coordinate.h"
#include "mesh/DiagnosticPlot.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/SuperBound.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

TervanError MeshError(const std::string& message) { return TervanError(message, {"TERVAN", "MESH"}); }

// Marks the nodes of an edge as border entities.
void MarkEdge(Edge& e) {
    e.SetMark(Element::kOnBoundary);
    e.head()->SetMark(Element::kOnBoundary);
    e.tail()->SetMark(Element::kOnBoundary);
}

// The number of skeleton edges (border edges of the mesh not yet in a
// shell loop) at the node.
int SkeletonEdgesAt(const Node& n) {
    int count = 0;
    for (const OEdge& o : n.edgeList())
        if (o.edge->isOnSkeletal()) ++count;
    return count;
}

// The border edge that follows `arrived` at node `at` along the border of
// the cells `arrived` bounds: turning round `at` from the cell of
// `arrived` across the inner edges there, cell by cell, the first border
// edge met. Where the cells of a mesh meet at a node only (two pieces
// touching at a corner, or one piece touching itself), more than two
// border edges meet at that node; this one closes each loop round the
// fan of cells it came along, so that a border touching itself is walked
// as loops that touch, never crossing from one fan to the other. Throws
// when the cells round the node do not close the turn (no cell across an
// inner edge, a shell already there, or more turns than edges).
Edge* NextAroundFan(const Node& at, const Edge& arrived) {
    const auto pinchError = [] { return MeshError("Mesh::Build2D Internal Loop"); };
    const auto cellOf = [](const Edge& e, const Face* not_) -> Face* {
        Face* found = nullptr;
        for (Face* f : e.faceList()) {
            if (f == not_) continue;
            if (f->HasMark(Element::kShell)) return nullptr;
            found = f;
        }
        return found;
    };
    const Edge* through = &arrived;
    Face* cell = cellOf(arrived, nullptr);
    for (int turns = 0; cell != nullptr && turns <= at.edgeList().count(); ++turns) {
        Edge* other = nullptr;
        const OEdge* loop = cell->LoopData();
        for (int i = 0; i < cell->LoopCount(); ++i) {
            Edge* e = loop[i].edge;
            if (e != through && (e->head() == &at || e->tail() == &at)) other = e;
        }
        if (other == nullptr) throw pinchError();
        if (other->isOnSkeletal()) return other;
        cell = cellOf(*other, cell);
        through = other;
    }
    throw pinchError();
}

}  // namespace

// A failure part way leaves no shell at all rather than half of one.
void Mesh::BuildBoundary() {
    try {
        if (dim_ == 1) {
            NodeSeq ends(2);
            for (Build1D(ends); ends.count() > 0; Build1D(ends)) {
                if (ends.count() != 2) VESK_panic("malformed region");
                Edge* e = new Edge(*this, *ends[0], *ends[ends.count() - 1], Edge::ShellTag());
                MarkEdge(*e);
            }
        } else if (dim_ == 2) {
            NodeSeq loop(Nodes().count());
            OEdgeSeq edges(Nodes().count());
            for (Build2D(loop, &edges); loop.count() > 0; Build2D(loop, &edges)) {
                // Two nodes enclose no area (the two sides of a slit): show
                // the grid, then make the shell face all the same.
                if (loop.count() == 2)
                    ShowGridForDiagnosis(GridPicture::kFilled,
                                         "boundary loop of two nodes in region " +
                                             (region_ != nullptr ? region_->pdbName() : std::string()));
                new GenFace(*this, edges, GenFace::ShellTag());
                for (const OEdge& o : edges) MarkEdge(*o.edge);
            }
        } else if (dim_ == 3) {
            std::vector<char> mark;
            FaceSeq surface(Faces().count());
            for (Build3D(mark, surface); surface.count() > 0; Build3D(mark, surface)) {
                new GenVol(*this, surface, GenVol::ShellTag());
                for (Face* f : surface) {
                    f->SetMark(Element::kOnBoundary);
                    const OEdge* l = f->LoopData();
                    for (int i = 0; i < f->LoopCount(); ++i) MarkEdge(*l[i].edge);
                }
            }
        }
    } catch (...) {
        RemoveBoundary();
        throw;
    }
}

void Mesh::RemoveBoundary() {
    for (int i = 0; i < shell_.count(); ++i)
        if (Element* e = shell_[i]) ElementDelete(*e);
    shell_.clear();
    for (Node* n : Nodes()) n->ClearMark(Element::kOnBoundary);
    for (Edge* e : Edges()) e->ClearMark(Element::kOnBoundary);
    for (Face* f : Faces()) f->ClearMark(Element::kOnBoundary);
    for (Volume* v : Volumes()) v->ClearMark(Element::kOnBoundary);
}

void Mesh::ReBuildBoundary() {
    RemoveBoundary();
    BuildBoundary();
}

void Mesh::ClearChecked() {
    for (Node* n : Nodes()) n->ClearMark(Element::kChecked);
    for (Edge* e : Edges()) e->ClearMark(Element::kChecked);
    for (Face* f : Faces()) f->ClearMark(Element::kChecked);
    for (Volume* v : Volumes()) v->ClearMark(Element::kChecked);
}

int Mesh::ComputeGeom() {
    BuildBoundary();
    return 0;
}

void Mesh::Build1D(NodeSeq& out) {
    out.clear();
    Node* start = nullptr;
    for (Node* n : Nodes())
        if (n->edgeList().count() == 1) {
            start = n;
            break;
        }
    if (start == nullptr) return;
    Node* prev = nullptr;
    Node* cur = start;
    for (;;) {
        // On an interface, a node where more than two edges meet (the
        // border of a region that touches itself at a corner) ends the
        // chain like a free end; a region of its own is a single line.
        if (cur->edgeList().count() > 2) {
            if (kind() != kInterface || cur == start) throw MeshError("Malformed 1D region!");
            break;
        }
        Node* next = nullptr;
        for (const OEdge& o : cur->edgeList()) {
            Node* other = o.edge->Other(*cur);
            if (other != prev) {
                next = other;
                break;
            }
        }
        if (next == nullptr) break;
        prev = cur;
        cur = next;
    }
    out.append(start);
    out.append(cur);
}

void Mesh::Build2D(NodeSeq& out) { Build2D(out, nullptr); }

void Mesh::Build2D(NodeSeq& out, OEdgeSeq* walked) {
    out.clear();
    if (walked != nullptr) walked->clear();
    EdgeList& edges = Edges();
    Edge* first = nullptr;
    for (Edge* e : edges)
        if (e->isOnSkeletal()) {
            first = e;
            break;
        }
    if (first == nullptr) return;
    Node* start = first->head();
    out.append(start);
    out.append(first->tail());
    if (walked != nullptr) walked->append(OEdge(first, 1));
    Edge* arrived = first;
    Node* cur = first->tail();
    // At a node where the border touches itself the loop may pass the
    // start once before it closes: it closes when its next edge there is
    // the first one.
    const bool startTouches = SkeletonEdgesAt(*start) > 2;
    for (int steps = 0;; ++steps) {
        if (steps > edges.count()) throw MeshError("Mesh::Build2D Internal Loop");
        Edge* next = nullptr;
        bool touches = false;
        for (const OEdge& o : cur->edgeList()) {
            if (o.edge == arrived || !o.edge->isOnSkeletal()) continue;
            touches = next != nullptr;
            if (touches) break;
            next = o.edge;
        }
        if (touches) next = NextAroundFan(*cur, *arrived);
        if (next == nullptr) {
            std::string where = region_ != nullptr ? region_->pdbName() : std::string();
            throw MeshError("open boundary in region " + where + ": a border edge ends without a next one");
        }
        if (walked != nullptr) walked->append(OEdge(next, next->head() == cur ? 1 : 0));
        Node* n = next->Other(*cur);
        if (n == start && (!startTouches || NextAroundFan(*start, *next) == first)) return;
        out.append(n);
        arrived = next;
        cur = n;
    }
}

void Mesh::Build3D(std::vector<char>& mark, FaceSeq& out) {
    FaceList& faces = Faces();
    mark.assign(static_cast<size_t>(faces.count()), 0);
    out.clear();
    Face* seed = nullptr;
    for (Face* f : faces)
        if (f->VolLength() == 1) seed = f;
    if (seed == nullptr) return;
    MarkFaces(mark, *seed);
    for (Face* f : faces)
        if (mark[static_cast<size_t>(f->ListIndex())]) out.append(f);
}

void Mesh::MarkFaces(std::vector<char>& mark, Face& seed) {
    Faces();
    mark.resize(static_cast<size_t>(faceList_.count()), 0);
    auto at = [&](const Face* f) -> char& { return mark[static_cast<size_t>(f->ListIndex())]; };
    ElementQueue queue(256);
    at(&seed) = 1;
    queue.Add(seed);
    while (!queue.Empty()) {
        Face* f = static_cast<Face*>(queue.Head());
        queue.Delete();
        const OEdge* l = f->LoopData();
        for (int i = 0; i < f->LoopCount(); ++i)
            for (Face* g : l[i].edge->faceList()) {
                if (at(g) == 1) continue;
                if (g->VolLength() == 1) {
                    at(g) = 1;
                    queue.Add(*g);
                }
            }
    }
}

int Mesh::PT_ON_SEG(const Location& a, const Location& b, const Location& p) {
    double eps = Location::epsilon;
    double area = 0.5 * (b - a).Cross(p - a).Length();
    if (!(area < eps * eps)) return 0;
    return std::fabs(p.Distance(b) + p.Distance(a) - a.Distance(b)) < eps ? 1 : 0;
}

namespace {

// Appends x unless a point of out lies closer than epsilon; 1 when added.
int AddCrossing(LocationSeq& out, const Location& x) {
    for (const Location& q : out)
        if (q.Distance(x) < Location::epsilon) return 0;
    out.append(x);
    return 1;
}

// Builds the patches of a mesh for one query when they are stale, and
// deletes them again when the query ends (also through an exception).
class PatchScope {
public:
    explicit PatchScope(Mesh& m) : mesh_(m), built_(m.patchesStale != 0) {
        if (built_) mesh_.CreateSuperBound();
    }
    ~PatchScope() {
        if (built_) mesh_.ClearSuperBound();
    }
    PatchScope(const PatchScope&) = delete;
    PatchScope& operator=(const PatchScope&) = delete;

private:
    Mesh& mesh_;
    bool built_;
};

}  // namespace

void Mesh::CreateSuperBound() {
    std::vector<std::unique_ptr<SuperBound>> made;
    for (int i = 0; i < shell_.count(); ++i)
        if (Element* s = shell_[i]) made.push_back(std::make_unique<SuperBound>(*s));
    patches_ = std::move(made);
    patchesStale = 0;
}

void Mesh::ClearSuperBound() {
    patches_.clear();
    patchesStale = 1;
}

void Mesh::DumpISEBND(std::ostream& os) {
    PatchScope scope(*this);
    for (const auto& p : patches_) p->DumpISEBND(os);
}

int Mesh::BorderCrossings(const Location& p, const Location& d, LocationSeq& out) {
    double eps = Location::epsilon;
    int first = out.count();
    int count = 0;
    if (dim_ == 1) {
        for (int i = 0; i < shell_.count(); ++i) {
            Element* s = shell_[i];
            if (s == nullptr) continue;
            NodeSeq ends(2);
            s->nodes(ends);
            for (Node* n : ends) {
                if (n->HasMark(Element::kShell)) {
                    out::Write("Only nodes allowed in 1D boundary\n");
                    continue;
                }
                out.append(*n->point());
                ++count;
            }
        }
    } else if (dim_ == 2) {
        for (int i = 0; i < shell_.count(); ++i) {
            Element* s = shell_[i];
            if (s == nullptr) continue;
            const Face* f = static_cast<const Face*>(s);
            const OEdge* l = f->LoopData();
            for (int k = 0; k < f->LoopCount(); ++k) {
                const Location& a = *l[k].edge->head()->point();
                const Location& b = *l[k].edge->tail()->point();
                Location e = b - a;
                double den = e.x * d.y - d.x * e.y;
                if (den == 0.0) continue;
                double t = ((p.x - a.x) * e.y - (p.y - a.y) * e.x) / den;
                Location x = p + d * t;
                double ab = e.Length();
                double xa = x.Distance(a);
                double xb = x.Distance(b);
                if (xa < eps || xb < eps || (xa <= ab && xb <= ab)) count += AddCrossing(out, x);
            }
        }
    } else if (dim_ == 3) {
        PatchScope scope(*this);
        for (const auto& patch : patches_) count += patch->BorderCrossings(p, d, out);
    }
    // Exchange sort of the new crossings along d.
    for (int i = first; i < out.count(); ++i)
        for (int j = i + 1; j < out.count(); ++j)
            if (out[j].Dot(d) < out[i].Dot(d)) {
                Location t = out[i];
                out[i] = out[j];
                out[j] = t;
            }
    return count;
}

int Mesh::LocInMesh(const Location& p) {
    Element* b = Boundary();
    if (b == nullptr) return 0;
    if (dim_ == 1) {
        NodeSeq ends(2);
        b->nodes(ends);
        for (int i = 0; i + 1 < ends.count(); ++i) {
            if (ends[i]->HasMark(Element::kShell) || ends[i + 1]->HasMark(Element::kShell)) {
                out::Write("1D boundary should only consist of nodes!\n");
                continue;
            }
            double lo = std::min(ends[i]->point()->x(), ends[i + 1]->point()->x());
            double hi = std::max(ends[i]->point()->x(), ends[i + 1]->point()->x());
            if (lo <= p.x && p.x < hi) return 1;
        }
        return 0;
    }
    if (dim_ == 2) {
        const Face* f = static_cast<const Face*>(b);
        const OEdge* l = f->LoopData();
        int crossings = 0;
        for (int k = 0; k < f->LoopCount(); ++k) {
            const Edge* e = l[k].edge;
            if (e->HasMark(Element::kShell)) {
                out::Write("what the hell?\n");
                continue;
            }
            const Location& a = *e->head()->point();
            const Location& c = *e->tail()->point();
            if (PT_ON_SEG(c, a, p)) return 1;
            const Location& lo = a.x <= c.x ? a : c;
            const Location& hi = a.x <= c.x ? c : a;
            if (lo.x < p.x && p.x <= hi.x && (hi.y - lo.y) * (p.x - lo.x) < (p.y - lo.y) * (hi.x - lo.x)) ++crossings;
        }
        return crossings % 2;
    }
    if (dim_ == 3) {
        LocationSeq cross(2);
        int n = BorderCrossings(p, Location(1.0, 0.0, 0.0), cross);
        if (n == 0) return 0;
        if (n % 2 != 0) {
            std::ostringstream os;
            os << " mesh " << (region_ != nullptr ? region_->pdbName() : std::string()) << "\n";
            os << " loc " << p << " iCross " << n << "\n";
            out::Write(os.str());
            throw MeshError("Odd number of border crossings in 3D");
        }
        // Selection sort by x; among equal x the first found stays first.
        for (int i = 0; i < n; ++i) {
            int best = i;
            for (int j = i + 1; j < n; ++j)
                if (cross[j].x < cross[best].x) best = j;
            if (best != i) {
                Location t = cross[i];
                cross[i] = cross[best];
                cross[best] = t;
            }
        }
        for (int i = 0; i < n; i += 2)
            if (cross[i].x <= p.x && p.x < cross[(i + 1) % n].x) return 1;
        return 0;
    }
    return 0;
}
