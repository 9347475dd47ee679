// The grid update of moving boundaries: removal of the cells a motion has
// squeezed (measured against the stored node positions) and grid addition
// into growing layers. FieldServer::GridUpd, whose body lives here, drives
// them.
#ifndef TERVAN_ADAPT_GRIDUPDATE_H
#define TERVAN_ADAPT_GRIDUPDATE_H

#include <string>
#include <vector>

class FieldServer;
class LocationData;
class Mesh;

// Reads, through the parameter procedures, the settings that
// FieldServer::GridUpd(addGrid) reads for the structure's meshes and for a
// new mesh of each region named (database names), refusing as it refuses.
// A step that edits the structure calls it inside a PdbReadAhead before
// the edit, so that the update after it runs no user code.
void ReadGridUpdateSettings(FieldServer& f, int addGrid, const std::vector<std::string>& newRegions);

// The removal distance (Grid Remove.Dist, in the structure's length unit)
// that the grid update reads for a mesh of the region named (database
// name): 1e-8 when unset; refused as the update refuses it.
double RemoveDistance(const std::string& region);

// The meshes the second removal pass of the grid update treats, in its
// order: the growing (growthRole 0) and passive (3) meshes the update
// treats (see GridSub), fewest nodes first, list order among equals.
std::vector<Mesh*> NonShrink(FieldServer& f);

// One sweep of removals in a mesh: of the edges not yet checked whose
// length is below abstol or below reltol times their length at the stored
// positions (saved may be null: no ratio), shortest first (first among
// equals), each whose collapse is allowed (the end that merges into the
// other chosen by the better score) is collapsed, the edges at the ends of
// a collapse being left to the next call, and after the first removal the
// ratio `later` (reltol when negative) holding; when, before any removal
// of the call, no collapse is allowed and the edge is shorter
// than abstol, the cells around one of its ends, in this mesh or in a
// region copy of the edge, go to a neighbouring region mesh (preferring a
// receiver that grows more and a giver that grows less: a consumed
// layer's cells to a growing one; a consumed layer takes none from a mesh
// that is not consumed, nor from a consumed mesh of another material; a
// mesh of another material takes cells only from a consumed one; with
// keepIntegrals, the removal-only update, a mesh of another material
// takes only cells no thicker than abstol over their largest side;
// refused without a change where a cell
// would be flat or inverted, the giver would be emptied or either mesh
// would be split at a point), the repair pass and, in two dimensions,
// Delaunay flips around the given cells following, and the result is 2.
// The nodes on the pivot's point get the checked mark; a give to a mesh
// that grows no more than the giver is refused at such a point, so gives
// cannot go to and fro. Edges examined and not removable, or removable but
// neither collapsible nor given, get the checked mark, so that every call
// makes progress. Without such an edge, and with stored positions: in two
// dimensions a boundary triangle of a mesh that does not grow, flatter
// than abstol onto its longest side (an interface side) and not grown
// since the stored positions, loses its opposite corner (merged into a
// neighbour, else, when no other mesh holds its point, into the foot
// point on that side, split there first);
// in three dimensions a tetrahedron touching the boundary, thinner than
// abstol and not grown, loses the corner whose merge scores best. Each
// triangle or tetrahedron examined gets the checked mark. Returns 1 after
// one or more removals, 2 after a give, 0 when there is none. Tensor-product,
// invisible and interface meshes and meshes of another dimension than
// their structure's: 0. With keepIntegrals every collapse and every merge
// of the triangle and tetrahedron phases keeps each region's integral of
// every stored node field (NodalReplace), so does each mesh a foot-point
// split cuts, and a give keeps the giver's and the receiver's together.
int GridSub(Mesh& m, const LocationData* saved, double reltol, double abstol, double later = -1.0,
            bool keepIntegrals = false);

// Grid addition into a growing mesh (growthRole 0; any other mesh adds
// nothing and reads no setting): at every boundary node whose point other
// meshes share, the longest free edge (one with no copy in another mesh)
// is split at its midpoint when it is longer than perpAddDist and, when the
// node has an interface edge, longer than twice the shortest of them; the
// cells around are reduced at once. Returns the number of splits.
int GridAdd(Mesh& m, double perpAddDist);

// The settings of GridAddPerp (cm).
struct PerpLimits {
    double perpAddDist;
    double maxRadius;
    double boundAddDist;
    double cornerAdd;
};

// Grid addition along the motion: in a two-dimensional structure, a region
// mesh that is not left alone (growthRole 2) first gets midpoints on its
// border edges at least cornerAdd long at every moved node where two such
// edges of a border between regions meet on a circle (through the node and
// their far ends) of radius at most maxRadius whose centre has neither
// coordinate exactly 0. Then the candidates, each taken once: every
// boundary edge of a two-dimensional mesh, and at every moved boundary
// node on a growth border (every boundary node of the gas mesh) the edge
// whose direction from the node is nearest that of the node's stored
// position (only when nearer than a right angle). A candidate longer than twice perpAddDist (twice boundAddDist
// for a boundary edge on no reflecting side) is split at its midpoint with
// every copy, the cells around reduced; edges the splits make are not
// candidates. Returns the number of splits.
int GridAddPerp(Mesh& m, const LocationData& saved, const PerpLimits& limits);

#endif
