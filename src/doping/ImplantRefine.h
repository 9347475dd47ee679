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

// What RefineForProfile looks at in meshes[k]: the length scale of its
// profile (its smallest spread, cm; 0 leaves the mesh alone) and the
// largest value of ImpDir.p at which the profile still reaches (points
// beyond it along the beam are not looked at).
struct ProfileReach {
    double scale = 0.0;
    double deepest = 0.0;
};

// Splits at their midpoints, pass after pass, the edges of meshes[k] (bulk
// meshes of the structure's dimension, one or two) along which `field`
// strays from the straight line between its values at the edge's ends by
// more than `tolerance` times the largest value seen in any mesh, until no
// edge does; only meshes where some edge strays by more than `trigger`
// times that value at first are refined (a grid about as fine as the
// profile's spread is left as it is). Edges shorter than a sixteenth of their
// mesh's scale, with a copy in a tensor-product mesh, or whose cells cannot
// take one more split edge in a pass, are not split; at most 12 passes. The
// other meshes that share a split edge get the same node (Edge::Split) and
// every pass ends with the repair pass; the stored node fields keep their
// piecewise-linear values. `beforeChange` runs once, before the first split.
// Does nothing in three dimensions. Returns the number of splits.
int RefineForProfile(FieldServer& s, const std::vector<Mesh*>& meshes, const std::vector<ProfileReach>& reach,
                     const ProfileAt& field, double trigger, double tolerance,
                     const std::function<void()>& beforeChange);

#endif
