/*
 * Finds how far a node vector field can carry the grid before an element collapses, taking minima
 * at three nested levels: element, mesh and structure. Elements are broken into segments,
 * triangles or tetrahedra, whose current points and vectors go to CheckLine, CheckTriangle or
 * CheckTet. Infinity stands for no limit, and the running minima start from it. The structure
 * level first lets MoveTop rewrite the gas part of the vectors, so the step it returns belongs to
 * the field as it stands after the call, not to an earlier copy.
 */
#include "adapt/StepLimit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Brick.h"
#include "mesh/CollapseLimit.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomLayout.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Keeps a when b is not a number, since the comparison is then false; a must be a number itself,
// which holds for a running minimum started from kInf.
double Lower(double a, double b) { return b < a ? b : a; }

double Triangle(const Node* a, const Node* b, const Node* c, const LocationData& v) {
    Location p[3] = {*a->point(), *b->point(), *c->point()};
    // Compared with the cross product's length, which is twice the area, so both sides are lengths
    // squared.
    double e2 = Location::epsilon * Location::epsilon;
    // A triangle that is flat already has no limit of its own.
    if ((p[1] - p[0]).Cross(p[2] - p[0]).Length() < e2) return kInf;
    Location d[3] = {v[*a], v[*b], v[*c]};
    return CheckTriangle(p, d);
}

double Tetra(const Node* a, const Node* b, const Node* c, const Node* d, const LocationData& v) {
    Location p[4] = {*a->point(), *b->point(), *c->point(), *d->point()};
    Location m[4] = {v[*a], v[*b], v[*c], v[*d]};
    return CheckTet(p, m);
}

double Segment(const Edge& e, const LocationData& v) {
    Location p[2] = {*e.head()->point(), *e.tail()->point()};
    Location m[2] = {v[*e.head()], v[*e.tail()]};
    return CheckLine(p, m);
}

double FaceLimit(const Face& f, const LocationData& v) {
    NodeSeq n;
    f.nodes(n);
    double best = kInf;
    if (f.IsTriangle()) return Triangle(n[0], n[1], n[2], v);
    if (f.IsQuad()) {
        // The corner triangles: the bilinear map turns over at a corner
        // when its triangle does.
        for (int i = 0; i < 4; ++i) best = Lower(best, Triangle(n[(i + 3) % 4], n[i], n[(i + 1) % 4], v));
        return best;
    }
    if (f.IsPent()) {
        // With five nodes the fan is (0, 1, 2), (0, 2, 3), (0, 3, 4).
        for (int i = 1; i + 1 < n.count(); ++i) best = Lower(best, Triangle(n[0], n[i], n[i + 1], v));
        return best;
    }
    const OEdge* l = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) best = Lower(best, Segment(*l[i].edge, v));
    return best;
}

// The six tetrahedra of the brick along the diagonal from its corner at
// reference (-1, -1, -1) to the one at (1, 1, 1), one per order in which
// the path takes the three axes.
double BrickLimit(const Volume& b, const LocationData& v) {
    NodeSeq n;
    b.nodes(n);
    int at[2][2][2];
    // Reference coordinates -1 and 1 become indices 0 and 1, so the corner at (1, -1, 1) is found
    // through at[1][0][1] whatever its place in the node order.
    for (int k = 0; k < 8; ++k)
        at[(kBrickCorner[k][0] + 1) / 2][(kBrickCorner[k][1] + 1) / 2][(kBrickCorner[k][2] + 1) / 2] = k;
    static const int order[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    double best = kInf;
    for (const auto& o : order) {
        // Order {1, 0, 2} visits corners 000, 010, 110, 111. Even and odd orders give tetrahedra
        // of opposite orientation, so CheckTet receives volumes of both signs.
        int c[3] = {0, 0, 0};
        Node* path[4];
        path[0] = n[at[0][0][0]];
        for (int s = 0; s < 3; ++s) {
            c[o[s]] = 1;
            path[s + 1] = n[at[c[0]][c[1]][c[2]]];
        }
        best = Lower(best, Tetra(path[0], path[1], path[2], path[3], v));
    }
    return best;
}

}  // namespace

double ElementDistance(const Element& e, const LocationData& v) {
    switch (e.Type()) {
        case Element::kEdge:
            return Segment(static_cast<const Edge&>(e), v);
        case Element::kFace:
            return FaceLimit(static_cast<const Face&>(e), v);
        case Element::kVolume: {
            const auto& vol = static_cast<const Volume&>(e);
            NodeSeq n;
            vol.nodes(n);
            if (vol.IsTet()) return Tetra(n[0], n[1], n[2], n[3], v);
            if (vol.IsBrick()) return BrickLimit(vol, v);
            return kInf;
        }
        default:
            return kInf;
    }
}

double MeshDistance(Mesh& m, const LocationData& v) {
    if (m.dim() != m.server().dimension()) return 1e37;
    double best = kInf;
    ElementIter it = m.elements();
    while (++it) {
        Element* e = it.current();
        if (e == nullptr) continue;
        double d = ElementDistance(*e, v);
        if (d < best) best = d;
    }
    return best;
}

double StructureDistance(FieldServer& f, LocationData& v) {
    double best = kInf;
    if (Mesh* gas = f.gasMesh()) {
        // The lift comes first so that the gas limit is measured with the motion its top nodes
        // will have.
        MoveTop(*gas, v);
        best = MeshDistance(*gas, v);
    }
    for (Mesh* m : f.bulkMeshes()) {
        double d = MeshDistance(*m, v);
        if (d < best) best = d;
    }
    return best;
}

double GasTop(Mesh& gas) {
    double top = kInf;
    for (Node* n : gas.Nodes()) top = std::min(top, n->point()->x());
    return top;
}

void MoveTop(Mesh& gas, LocationData& v) {
    if (gas.dim() != gas.server().dimension()) return;
    // Shell() is walked below, so the boundary has to match the present cells.
    gas.ReBuildBoundary();
    // Up is towards smaller x. Vectors with x of -3, 2 and -1 give 3; when none points up this
    // stays 0 and the top nodes keep their height.
    double up = 0.0;
    for (Node* n : gas.Nodes()) up = std::max(up, -v[*n].x);
    double top = GasTop(gas);
    NodeSeq shellNodes;
    for (Element* s : gas.Shell()) {
        s->nodes(shellNodes);
        for (Node* n : shellNodes) {
            // A point with several nodes is shared with another mesh, which lifting it would drag
            // along.
            if (n->point()->nodes().count() > 1) continue;
            if (std::fabs(n->point()->x() - top) >= Location::epsilon) continue;
            // A node met through several shell elements gets the same value each time, since up
            // was settled before the first write.
            v[*n].x = -up;
        }
    }
}
