// Refinement of the cells an implanted profile is too thin for. Sampled
// at the nodes, a profile narrower than the cells (a layer deposited in
// one row of cells, say) gives a piecewise-linear field whose dose along
// a line depends on where the line meets the cells' corners: the edges
// along which the profile is not linear between the ends are split until
// it is, so that every line through the layer holds the same dose.
#ifndef TERVAN_DOPING_IMPLANTREFINE_H
#define TERVAN_DOPING_IMPLANTREFINE_H

#include <functional>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class Mesh;

// The concentration an implant puts at a point of meshes[k].
using ProfileAt = std::function<double(int k, const Location& p)>;

// What RefineForProfile looks at in meshes[k]: the lengths of its
// profile, along the beam (its vertical spread, cm) and across it (its
// lateral spread; either 0 leaves the mesh alone), and the largest value
// of ImpDir.p at which the profile still reaches (points beyond it along
// the beam are not looked at).
struct ProfileReach {
    double along = 0.0;
    double across = 0.0;
    double deepest = 0.0;
};

// Splits, pass after pass, the edges of meshes[k] (bulk
// meshes of the structure's dimension, one or two) along which `field`
// strays from the straight line between its values at the edge's ends by
// more than `tolerance` times the largest value seen in any mesh, until no
// edge does; an edge longer along the beam than `along` counts its stray
// that many times over (what the chord adds to a line through it grows
// with its length: one down a profile's tail through a layer's coarse
// inside, straying little at any point, held a column's dose 1.2 % high).
// Only meshes where some edge strays by more than `trigger`
// times that value at first (unweighed) are refined (a grid about as fine as the
// profile's spread is left as it is). An edge waits while a shorter edge
// of one of its cells strays about as much, so that cells are cut across
// the direction the profile changes along (a flat layer into rows), unless
// the two are almost parallel (a needle, cut across its long edge). Edges
// whose extent along the beam is below 0.7 `along` and whose extent across
// it is below 0.7 `across` are not split, nor is an edge below the first
// for the profile's change along the beam (only for its change across,
// looked at along the edge's projection across the beam); in a cell whose
// corners all lie on boundaries across the beam, or were split into edges
// between such corners, the floor along the beam is 1.5 `along`. In two
// dimensions an edge split for the change along the beam outside such a
// cell goes where it crosses the nearest of the depths 0.65 `along` apart
// (x a multiple of that), if that lies in its middle three fifths;
// every other edge at its midpoint. Of the edges split along the beam at
// one depth in a pass, one whose split point lies across the beam between
// two others' closer together than half its length waits for the next
// pass (not in the last). Nor are edges with a copy in a tensor-product
// mesh, or whose cells cannot take one more split edge in a pass; at most
// 12 passes. The other meshes that
// share a split edge get the same node (Edge::Split) and every pass ends
// with the repair pass; the stored node fields keep their piecewise-linear
// values, and each keeps its dose in every mesh (the integral as the
// anneal weighs it: what the splits and repairs move goes back onto the
// new nodes and the corners of their cells). `beforeChange` runs once,
// before the first split.
// Extents and depths "along the beam" are taken along the wafer's normal
// (x) and "across" along the section's other axis: over a flat layer the
// profile of a beam at any tilt changes with the depth below its surface.
// Does nothing in three dimensions. Returns the number of splits.
int RefineForProfile(FieldServer& s, const std::vector<Mesh*>& meshes, const std::vector<ProfileReach>& reach,
                     const ProfileAt& field, double trigger, double tolerance,
                     const std::function<void()>& beforeChange);

#endif
