// The visibility of the exposed surface of a two-dimensional structure:
// for every node where the gas meets the solids, the window of directions
// (angles in the x-y plane from -x, growing toward +y) from which the node
// is reached in a straight line past the rest of the surface, and the
// opening angle of the surface at the node. Built once from the gas mesh;
// stale after any change of it. The rates of a machine that holds one ask
// it whether a node is covered.
#ifndef TERVAN_LEVELSET_VISIBILITY_H
#define TERVAN_LEVELSET_VISIBILITY_H

#include <vector>

#include "mesh/MeshContainers.h"

class Location;
class Mesh;
class Node;

// The gas mesh's nodes along its interface with the solids, from the node
// of smallest y to that of largest y. TervanError "No Gas to Surface
// Interface?" without a shared node on the gas boundary, and when the
// surface cannot be followed from one end to the other.
NodeSeq OrderedSurface(Mesh& gas);

class Visibility {
public:
    // TervanError "Not a Gas Mesh" for another mesh; the errors of
    // OrderedSurface in two dimensions. In three dimensions the object
    // knows no node.
    explicit Visibility(Mesh& gas);

    // Queries by the node's point (the last surface entry on it); a node
    // off the surface gets -pi, pi, 0 and 0.
    double MinAngle(const Node& n) const;
    double MaxAngle(const Node& n) const;
    double OpeningSize(const Node& n) const;
    double LocalVisibility(const Node& n) const;
    // Whether the node is hidden from a travel in direction w (outside its
    // window, or under the current mask when one was set at construction).
    bool IsCovered(const Node& n, const Location& w) const;
    bool IsCoveredEveryDirection(const Node& n) const { return MaxAngle(n) <= MinAngle(n); }

    const NodeSeq& surface() const { return surface_; }

private:
    int Find(const Node& n) const;

    NodeSeq surface_;
    std::vector<double> min_, max_, local_;
    bool masked_ = false;
};

#endif
