// The etch rebuild that edits the existing meshes instead of meshing the
// etched region again: the mesh edges the zero level crosses are split
// (two dimensions), the elements on the gas side of the level go to the
// gas mesh, and every point of the new gas surface walks along the level
// set's gradient onto the zero level. Every material is etched in one pass.
#ifndef TERVAN_TOPOGRAPHY_INTERNALETCH_H
#define TERVAN_TOPOGRAPHY_INTERNALETCH_H

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

class AniMesh;
class FieldServer;
class RealData;

// Edits the current structure after an etch moved the level set (values
// negative in material). The level set is only read.
void InternalEtch(AniMesh& grid, RealData& values);

// A walk from `start` toward the level `target` of the values: down the
// gradient from above the level, up from below, steps of at least `hmin`,
// lateral coordinates clamped into the grid, and moves across reflecting
// sides of `f` removed. `path` receives the points; its last one is the
// answer. A start on the level gives the start twice. A walk that would
// leave the grid in x, meets no gradient or a value that is not finite
// ends at its last point inside the grid; every walk ends within a bound
// of steps.
void TraceNormal(AniMesh& grid, RealData& values, LocationSeq& path, const Location& start, FieldServer& f,
                 double target, double hmin);

// The point of segment a-b (values va, vb, the target between them) where
// the values reach the target: bisection down to Location::epsilon, then
// linear interpolation.
Location Crossing(AniMesh& grid, RealData& values, Location a, double va, Location b, double vb, double target);

// Clamps y and z of p into the grid's box; x is left.
void Clip(AniMesh& grid, Location& p);

#endif
