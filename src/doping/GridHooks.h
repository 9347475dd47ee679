// The two grid operations an anneal calls: the moving-boundary grid update
// and error-driven adaptation. Each is one small function, so that the
// anneal code reads the same whatever drives the grid.
#ifndef TERVAN_DOPING_GRIDHOOKS_H
#define TERVAN_DOPING_GRIDHOOKS_H

#include <string>
#include <vector>

class FieldServer;
class Mesh;
class RealData;
class TclInterp_cl;

// The grid update after the grid moved (mode 1: removal of squeezed cells
// and grid addition into growing layers) or to clear a material's nodes off
// a growing layer (mode 0: removal only): FieldServer::GridUpd(mode).
void RunGridUpdate(FieldServer& f, int mode);

// Error-driven adaptation: "Error" and "ErrDose" (made when missing) are
// filled from the listed fields (each mesh's settings read with ti), then
// each of the meshes is adapted, with removal unless refineOnly; those of
// them also in `beside` (adapted for their interface with another bulk
// mesh) are only refined, by their own estimate when refineOnly (the
// look-ahead at an anneal's start), else in their cells at an interface
// with another bulk mesh. `method` selects nothing yet.
// When the estimate calls for no split and no removal and no mesh waits
// for its Delaunay flips, the grid is left as it is without a copy for a
// put-back (the counts of 0 printed as the adaptation prints them) and
// *unchanged, when given, is set; it is cleared otherwise.
// A failure of the estimate throws TervanError, the grid as it was; any
// later failure throws AdaptFailed with the structure's text from before
// (with `held`, as RunAdaptation takes it: adaptations that put back as one).
// Returns the number of refinements and removals.
int RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
             const std::vector<Mesh*>& meshes, int method, bool refineOnly = false,
             const std::vector<Mesh*>& beside = {}, std::string* held = nullptr, bool* unchanged = nullptr);

#endif
