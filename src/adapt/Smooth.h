// Laplacian smoothing of a region mesh: every node moves towards the mean
// of its neighbours (Node::Average), but only as far as no element of the
// structure degenerates. A bulk mesh gets one sweep per call; the gas mesh
// gets repeated sweeps until the moves become small, its top held at its
// height. Also the node-level measures for placing one node of a
// two-dimensional mesh by quality (QualityHelp).
#ifndef TERVAN_ADAPT_SMOOTH_H
#define TERVAN_ADAPT_SMOOTH_H

#include "mesh/Location.h"
#include "mesh/MeshContainers.h"

class Mesh;
class Node;
class RealData;

// One sweep over a bulk or excluded mesh: every node's move is its
// Average minus its point; the step s is the structure's step limit for
// those moves (every mesh of the structure's dimension, since the moved
// points are shared), at most 1; every point moves by s times its move
// ("Stepsize in smooth " s is printed at verbosity 2 and up); then the
// Delaunay pass.
void MeshAverage(Mesh& m);

// Sweeps of the gas mesh as in MeshAverage, with the x part of the move
// cleared for nodes at the gas top, repeated while the largest move of a
// sweep exceeds max(Location::epsilon, first sweep's largest move / 50),
// at most 12 times after the first; then one Delaunay pass.
void GasAverage(Mesh& gas);

// The neighbourhood of one node of a two-dimensional mesh: for every face
// around it (shell faces left out) the corner after the node and the one
// before it, in the face's own orientation. The node and the field are not
// owned.
class QualityHelp {
public:
    QualityHelp(Node& n, RealData& field);

    // 0.95 times the smallest positive step at which one of the triangles
    // (a, b, p), p moving along dir, degenerates; +infinity when none does.
    double Distance(const Location& p, const Location& dir) const;
    // The sum over the neighbourhood of S / h, h twice the signed area of
    // (p, a, b) and S the sum of its squared sides (in x and y), with its
    // gradient with respect to p in grad.
    double Quality(const Location& p, Location& grad) const;

    // Constructors run so far, process-wide.
    static long count;

private:
    Node* node_;
    RealData* field_;
    NodeSeq next_;
    NodeSeq prev_;
};

#endif
