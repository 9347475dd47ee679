/*
 * Moves a mesh's nodes towards the positions Node::Average gives, and rates the triangles around a
 * single node. Both averaging routines store a move for each node, ask the meshes of the
 * structure's dimension what fraction of it they allow, and shift the points by that common
 * fraction. Voronoi and Done follow once the points have stopped moving. QualityHelp works apart
 * from this: it collects a node's neighbours once, and its two queries use them for whatever trial
 * position is passed in.
 */
#include "adapt/Smooth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "adapt/Delaunay.h"
#include "adapt/StepLimit.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

// The unnamed displacement field of one smoothing call, deleted with it.
class Moves {
public:
    explicit Moves(FieldServer& f) : field_(new LocationData(f, Element::kNode, nullptr)) {}
    ~Moves() { field_->deleteme(); }
    Moves(const Moves&) = delete;
    Moves& operator=(const Moves&) = delete;
    LocationData& operator*() { return *field_; }

private:
    LocationData* field_;
};

// The cast is to a reference, so a mesh whose server is not a FieldServer raises std::bad_cast.
FieldServer& StructureOf(Mesh& m) { return dynamic_cast<FieldServer&>(m.server()); }

// Fills the moves of m's nodes (on every node of their points); returns
// the largest squared move. Nodes within epsilon of keepX keep their x.
double Propose(Mesh& m, LocationData& moves, double keepX) {
    // GasAverage passes the same field on each sweep, so the last sweep's moves are cleared first.
    moves = Location();
    double largest = 0.0;
    for (Node* n : m.Nodes()) {
        // No point moves until Apply, so every average sees the old positions and node order does
        // not matter.
        Location mv = n->Average() - *n->point();
        if (std::fabs(n->point()->x() - keepX) < Location::epsilon) mv.x = 0.0;
        moves.set(*n->point(), mv);
        largest = std::max(largest, mv.Dot(mv));
    }
    return largest;
}

// The step the moves allow, at most 1, over every mesh of the structure's
// dimension: the moved points carry the nodes of the neighbours too.
double Step(FieldServer& f, const LocationData& moves) {
    double s = 1.0;
    for (Mesh* m : f.meshes()) {
        double d = MeshDistance(*m, moves);
        if (d < s) s = d;
    }
    if (simopts.verbosity > 1) {
        std::ostringstream os;
        os << "Stepsize in smooth " << s << "\n";
        out::Write(os.str());
    }
    return s;
}

void Apply(Mesh& m, const LocationData& moves, double s) {
    for (Node* n : m.Nodes()) {
        Location mv = moves[*n];
        if (mv.x == 0.0 && mv.y == 0.0 && mv.z == 0.0) continue;
        n->point()->set(*n->point() + mv * s);
    }
}

void Done(FieldServer& f) {
    f.DestroyOctTree();
    f.SetStale();
}

}  // namespace

void MeshAverage(Mesh& m) {
    FieldServer& f = StructureOf(m);
    Moves moves(f);
    // No x lies within epsilon of minus infinity, so no node is held.
    Propose(m, *moves, -std::numeric_limits<double>::infinity());
    double s = Step(f, *moves);
    Apply(m, *moves, s);
    Voronoi(m);
    Voronoi(m);
    Done(f);
}

void GasAverage(Mesh& gas) {
    FieldServer& f = StructureOf(gas);
    Moves moves(f);
    // Read once before the sweeps, so nodes at the top slide sideways but keep their x throughout.
    double top = GasTop(gas);
    double threshold = Location::epsilon;
    for (int sweep = 0; sweep <= 12; ++sweep) {
        double largest = Propose(gas, *moves, top);
        double s = Step(f, *moves);
        Apply(gas, *moves, s);
        double moved = s * std::sqrt(largest);
        // The first sweep sets the scale: if its largest move is 0.5, sweeping ends once a sweep
        // moves no node more than 0.01.
        if (sweep == 0) threshold = std::max(Location::epsilon, moved / 50.0);
        // Written as a negation so that a NaN move also ends the loop.
        if (!(moved > threshold)) break;
    }
    Voronoi(gas);
    Done(f);
}

long QualityHelp::count = 0;

// The neighbours are fixed here but their positions are read at each query, so a helper must be
// rebuilt after flips around the node.
QualityHelp::QualityHelp(Node& n, RealData& field) : node_(&n), field_(&field) {
    ++count;
    FaceSeq faces;
    n.faces(faces);
    for (Face* f : faces) {
        if (f->HasMark(Element::kShell)) continue;
        const OEdge* l = f->LoopData();
        int k = f->LoopCount();
        for (int i = 0; i < k; ++i)
            if (l[i].End() == &n) {
                // The modulo wraps the loop: if the last of three edges ends at n, the next one is
                // edge 0.
                next_.append(l[(i + 1) % k].End());
                prev_.append(l[i].Start());
                break;
            }
    }
}

// Sums, over the triangles, the squared side lengths divided by twice the signed area h. Smaller
// is better while h is positive: corners (0,0), (1,0), (0,1) give 4 / 1 = 4, an equilateral
// triangle about 3.46.
double QualityHelp::Quality(const Location& p, Location& grad) const {
    grad = Location();
    double sum = 0.0;
    for (int i = 0; i < next_.count(); ++i) {
        const Location& a = *next_[i]->point();
        const Location& b = *prev_[i]->point();
        double h = (a.x - p.x) * (b.y - p.y) - (a.y - p.y) * (b.x - p.x);
        double S = (a.x - p.x) * (a.x - p.x) + (a.y - p.y) * (a.y - p.y) + (b.x - p.x) * (b.x - p.x) +
                   (b.y - p.y) * (b.y - p.y) + (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
        double l = S / h;
        // Quotient rule: (dS - l dh) / h, where dh/dx is a.y - b.y and dh/dy is b.x - a.x.
        grad.x += (-2.0 * (a.x - p.x) - 2.0 * (b.x - p.x) - l * (a.y - b.y)) / h;
        grad.y += (-2.0 * (a.y - p.y) - 2.0 * (b.y - p.y) + l * (a.x - b.x)) / h;
        sum += l;
    }
    return sum;
}

double QualityHelp::Distance(const Location& p, const Location& dir) const {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < next_.count(); ++i) {
        Location corners[3] = {*next_[i]->point(), *prev_[i]->point(), p};
        Location moves[3] = {Location(), Location(), dir};
        double e2 = Location::epsilon * Location::epsilon;
        if ((corners[1] - corners[0]).Cross(corners[2] - corners[0]).Length() < e2) continue;
        double t = CheckTriangle(corners, moves);
        // Results of zero or less set no limit.
        if (t > 0.0 && t < best) best = t;
    }
    // Stops 5% short of the nearest limit; with no limit the result stays infinite, so callers
    // must cap it.
    return 0.95 * best;
}
