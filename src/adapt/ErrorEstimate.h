// The error estimate that drives adaptation: the node and edge fields
// "Error" and "ErrDose", preset per mesh from its adaptation settings and
// raised by the estimated interpolation error of chosen node fields.
#ifndef TERVAN_ADAPT_ERRORESTIMATE_H
#define TERVAN_ADAPT_ERRORESTIMATE_H

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class Mesh;
class RealData;
class Node;
class TclInterp_cl;

// The real field of that name with node and edge storage, made (not
// written to structure files) when the structure has none; every value 0.
RealData& AdaptField(FieldServer& f, const char* name);

// Prepares both fields on every mesh: loads each mesh's settings
// (Mesh::InitAdapt with ti, which may be null for the defaults), sets every
// node and edge value to the mesh's preset, then adds each mesh's estimate
// (ErrNode) of the given node fields. Both fields get node and edge
// storage.
void ComputeError(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields, RealData& error,
                  RealData& errdose);

// Sets every node and edge value of both fields on m to its preset.
void PresetError(Mesh& m, RealData& error, RealData& errdose);

// Adds the estimate of m (a mesh of its structure's dimension, not a
// tensor-product one; others are left alone) for the given node fields.
// Per edge (a, b) and field f: "Error" gains |(g_b - g_a).(x_b - x_a)| / (8 s)
// with g the nodal gradient recovered by averaging the cells' gradients
// (weighted by each cell's angle at the node in the plane, by its measure
// otherwise) and s the larger of |f_a|, |f_b| and 1e-5 max|f| for a
// field of one sign, else the field's range on the mesh: the relative
// interpolation error of the piecewise-linear field (0 for a linear one).
// "ErrDose" gains |f_a - f_b| M / (2 integral |f|), M the measure of the
// cells around both ends. Each edge takes the largest over the fields, each
// node the largest over its edges. Fields not defined on nodes are passed
// over.
void ErrNode(Mesh& m, const std::vector<RealData*>& fields, RealData& error, RealData& errdose);

// The nodal gradient of node field f on m, by node of m, the cells'
// gradients averaged as ErrNode averages them, but nothing extrapolated
// across an interface: at an interface node it is the gradient of the row
// of cells beside it (a split of that row then keeps about the mean).
// Nodes without cells of m's dimension have none. Given `needed`, only
// those nodes are sure to have theirs (found as without it).
std::unordered_map<const Node*, Location> RecoveredGradient(Mesh& m, RealData& f,
                                                           const std::unordered_set<const Node*>* needed = nullptr);

// RecoveredGradient of each of the fields, in their order, with the cells'
// geometry found once for all of them: the same gradients, to the last
// digit.
std::vector<std::unordered_map<const Node*, Location>> RecoveredGradients(
    Mesh& m, const std::vector<RealData*>& fields, const std::unordered_set<const Node*>* needed = nullptr);

#endif
