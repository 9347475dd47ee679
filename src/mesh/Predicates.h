// Small geometric tests under the Delaunay flips and the element
// operations: the in-circle test of two-dimensional meshes (the in-sphere
// test, ccsphere, lives with the tetrahedron in Tet.h), barycentric weights
// of a point in a tetrahedron, and the classification of the two
// tetrahedra that share a face. Tolerances derive from Location::epsilon or
// from a relative tolerance given by the caller.
#ifndef TERVAN_MESH_PREDICATES_H
#define TERVAN_MESH_PREDICATES_H

#include "mesh/Location.h"

class Edge;
class Face;
class Node;

// Where p lies with respect to the circle through a, b and c, in the x-y
// plane: 1 inside, -1 outside, 0 when |p - centre|² - R² lies within
// t·R² of 0, 2 when the corners are collinear (twice the signed area below
// Location::epsilon²).
int cmcircle(const Location& p, const Location& a, const Location& b, const Location& c, double t);

// The weights of a point with respect to the tetrahedron c1 .. c4, each
// scaled by six times its volume |C| (they sum to |C|): a point inside has
// four non-negative weights whatever the corner order. Weights below
// Location::epsilon³ in magnitude are exactly 0.
struct Barycentric {
    Barycentric(const Location& c1, const Location& c2, const Location& c3, const Location& c4, const Location& p);

    int flat = 0;  // 1 when |C| < epsilon³; the weights are then not set
    double cornerWeight[4] = {0.0, 0.0, 0.0, 0.0};
};

// The face of the mesh of k1 that holds k1, k2 and k3 (shell faces left
// out), or null.
Face* FindFace(const Node& k1, const Node& k2, const Node& k3);

// The face's three nodes in out[0..2] (in the order of Face::nodes) and
// the node opposite the face in its first volume (out[3]) and in its last
// (out[4]); 0 for a face on the border of its mesh (out unchanged), else 1.
// A face inside a mesh with other than two volumes ends the run.
int FaceNodes(const Face& f, Node* out[5]);

// The configuration of the two tetrahedra that share a face, for
// three-dimensional flips (type codes 0 to 9). The face's nodes are
// reordered into P, Q, R by the case; D and E are the nodes opposite the
// face in its first and second volume; X is a further node some cases name.
// States the mesh invariants exclude (a border face, a flat or inverted
// pair, a disconnected neighbourhood) end the run.
struct FaceType {
    explicit FaceType(Face& f);

    Face* face = nullptr;
    Node* P = nullptr;
    Node* Q = nullptr;
    Node* R = nullptr;
    Node* D = nullptr;
    Node* E = nullptr;
    Node* X = nullptr;
    Edge* edge = nullptr;  // the edge joining P and Q
    int type = 0;
    void* extra = nullptr;
};

#endif
