// The grid update of moving boundaries: removal of the cells a motion has
// squeezed (measured against the stored node positions) and grid addition
// into growing layers. FieldServer::GridUpd, whose body lives here, drives
// them.
#ifndef TERVAN_ADAPT_GRIDUPDATE_H
#define TERVAN_ADAPT_GRIDUPDATE_H

class LocationData;
class Mesh;

// One removal in a mesh: of the edges not yet checked whose length is below
// abstol or below reltol times their length at the stored positions (saved
// may be null: no ratio), the shortest (first among equals) whose collapse
// is allowed (the end that merges into the other chosen by the better
// score) is collapsed; edges examined and not removable, or removable but
// not collapsible, get the checked mark, so that every call makes
// progress. Returns 1 after a removal, 0 when there is none. Tensor-product,
// invisible and interface meshes and meshes of another dimension than
// their structure's: 0.
int GridSub(Mesh& m, const LocationData* saved, double reltol, double abstol);

// Grid addition into a growing mesh (growthRole 0; any other mesh adds
// nothing and reads no setting): at every boundary node whose point other
// meshes share, the longest free edge (one with no copy in another mesh)
// is split at its midpoint when it is longer than perpAddDist and, when the
// node has an interface edge, longer than twice the shortest of them; the
// cells around are reduced at once. Returns the number of splits.
int GridAdd(Mesh& m, double perpAddDist);

#endif
