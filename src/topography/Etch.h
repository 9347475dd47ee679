// Remeshing after a two-dimensional etch: the band of the etched region
// around the level set's zero contour is rebuilt patch by patch, the rest
// of the old mesh kept.
#ifndef TERVAN_TOPOGRAPHY_ETCH_H
#define TERVAN_TOPOGRAPHY_ETCH_H

#include <memory>
#include <string>
#include <vector>

#include "mesh/MeshContainers.h"
#include "mesh/ValueSeq.h"
#include "topography/Deposition.h"

class AniMesh;
class FieldServer;
class Material;
class Mesh;
class RealData;
class StructureHold;
class SurfaceMask;

// The elements of the mesh's own dimension selected by how many of their
// nodes lie inside the remaining material (outside the level-set grid, or
// where the level set is at most -t): none, all, or some but not all.
ElementSeq GetElementsFromContour(AniMesh& grid, RealData& field, Mesh& m, bool none, bool all, bool some,
                                  double t);
// The smallest length of the mesh's edges that are at least `atLeast`
// long; +infinity without such edges.
double SmallestEdge(Mesh& m, double atLeast = 0.0);
// The smallest over the bulk meshes of the current structure.
double SmallestEdge();

// The exposed regions of the material that the etched surface has passed
// at every node, to a tenth of the level-set grid's spacing: they are
// etched away whole, with no new surface of their own to mesh. Refused
// (TervanError) when they are every bulk region of the structure.
std::vector<Mesh*> ClearedRegions(AniMesh& grid, RealData& field, FieldServer& f, const Material& material);
// The same for the regions of several materials, the first the named one:
// a machine's front reaches the others only through what it etches, so
// their regions count when they are buried too. With `othersPassed` the
// others' regions count only where the surface lies beyond every node by
// more than a tenth of the spacing (a layer it stops on stays). A node of
// the named material within a tenth of the spacing of its region's sides
// on the gas counts as passed: the material there is thinner than the
// level set resolves, and the level its grid reads is the corner's around.
std::vector<Mesh*> ClearedRegions(AniMesh& grid, RealData& field, FieldServer& f,
                                  const std::vector<const Material*>& materials, bool othersPassed = false);

// A piece of a region (its cells connected through edges) that the etched
// surface has passed at every node while the region's other pieces stay:
// a layer deposited over another material joins its material's region
// without touching the rest of it. Named by its region and the point of
// one of its nodes.
struct ClearedPiece {
    Mesh* region = nullptr;
    Location at;
};
// The cells of a two-dimensional mesh in pieces connected through edges.
std::vector<std::vector<Element*>> MeshPieces(Mesh& m);
// The exposed pieces of the materials' regions that the etched surface has
// passed at every node, to a tenth of the level-set grid's spacing, in
// regions of several pieces not cleared whole (ClearedRegions, whose rule
// `othersPassed` follows).
std::vector<ClearedPiece> ClearedPieces(AniMesh& grid, RealData& field, FieldServer& f,
                                        const std::vector<const Material*>& materials, bool othersPassed = false);

// The structure as a remeshing after an etch works on it: with cleared
// regions, an exact copy (CopyStructure) with those regions glued into its
// gas, standing in as the current structure (`fs`) for the object's life;
// without, the structure itself. The structure changes only when Commit
// puts the copy in its place or a remeshing (GmshRemesh with original())
// replaces it with its result: any failure before leaves it as it was,
// materials and regions included, and `fs` on it. The copy is held
// (StructureHold) while it stands in, so that user code run meanwhile (a
// parameter-database procedure) cannot change or replace it.
class ClearedWork {
public:
    // The cleared meshes, and the pieces' regions, are meshes of f.
    // `joined`, meshes of f of one material, become one mesh in the copy
    // (the first, the others glued into it).
    ClearedWork(FieldServer& f, const std::vector<Mesh*>& cleared, const std::vector<ClearedPiece>& pieces = {},
                const std::vector<Mesh*>& joined = {});
    ~ClearedWork();
    ClearedWork(const ClearedWork&) = delete;
    ClearedWork& operator=(const ClearedWork&) = delete;

    // What the remeshing works on.
    FieldServer& structure() { return copy_ ? *copy_ : original_; }
    // The structure that the result replaces.
    FieldServer& original() { return original_; }
    // Puts the copy in the original's place unless a remeshing has already
    // replaced the original (or there is no copy).
    void Commit();

private:
    FieldServer& original_;
    std::unique_ptr<FieldServer> copy_;
    std::unique_ptr<StructureHold> hold_;
};

// Rebuilds, after an etch of the material, the first region that the
// contour crosses (meshes of the etched material first in the structure's
// order, and those touching the exposed surface). True when a region was
// rebuilt or meshing is disabled. Every failure throws TervanError and
// leaves the structure as it was; two separate regions of the etched
// material in the band are refused, unless `joinCrossed` asks that they
// be joined into one region first (in the copy) and rebuilt together.
// Regions etched away whole go into the gas first (ClearedRegions); only
// regions of the material are then rebuilt.
// The second form names the mesher instead of reading "LevelSet" "gmsh";
// `maskEdges`, when given, says the surface moved straight down under a
// mask whose edges are the lines y = each value: the new surface keeps its
// square corners (GetContour), and its walls stand on those lines from the
// layer above the etched one down to the one it stops on.
// `othersEtched` says the step etches every material (the plain isotropic
// etch, at a share of its rate in the others): their regions and pieces
// that the surface passed go into the gas too.
bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material);
// What is left of the material where the patchwise remeshing rebuilt
// nothing: its deepest node under the etched surface among the cells of the
// bands around it (the regions the surface crosses, each taken whole and
// so with no kept part to rebuild a patch from). Returns false when no
// such node lies in the level-set grid.
bool DeepestLeft(AniMesh& grid, RealData& field, const Material& material, double& depth, Location& at);
// The number of regions of the material, not etched away whole, that the
// new surface crosses; the patchwise remeshing rebuilds at most one
// unless asked to join them.
int CrossedRegions(AniMesh& grid, RealData& field, FieldServer& f, const Material& material);
// `straight`, when positive and no mask is given, says the surface moved
// straight down by that depth: a corner the old surface had square stays
// square.
bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material, Remesher road,
                   const std::vector<double>* maskEdges = nullptr, bool othersEtched = false, double straight = 0.0,
                   bool joinCrossed = false);

// The predicates of the exact etch, applied to whether a point lies where
// the gas is after the etch (above the level set's zero contour): with
// `positive` such points are removed from the touched regions, with
// `negative` the others.
bool positive(bool b);
bool negative(bool b);

// Rebuilds the structure after a two-dimensional etch so that its surface
// follows the level set's zero contour exactly: every region the contour
// crosses is cut along it and meshed anew by Gmsh with the gas band above
// the new surface; the other regions are kept as they are. Nothing when
// meshing is disabled. Any failure throws TervanError with the structure as
// it was; on success the structure is replaced (`fs` follows). With
// materials (the named one first), their regions that the etch passes at
// every node go into the gas whole first (ClearedRegions).
void OverEtch(AniMesh& grid, RealData& field, bool (*predicate)(bool),
              const std::vector<const Material*>& materials = {});

// The refusal of an etch whose remeshing has nothing to rebuild starts
// with this text; every remeshing of an etch says it the same way.
std::string UnrebuiltHead();
// The whole refusal when the new surface reaches no cells of the etched
// materials (their names joined by " or ").
std::string NoCellsToRebuildMessage(const std::string& materials);
// OverEtch with `negative`.
void NewPatchwise(AniMesh& grid, RealData& field, const Material& material);

// Three dimensions: the etched material's elements reaching above the
// deepest point of the new surface plus one smallest edge go to the gas,
// and the material is deposited back up to the level set's zero surface.
// Any failure throws TervanError with the structure as it was.
// `columns` is the mask of an etch straight down and `depth` (cm) how deep
// it went (MeshEtchBack3D). Regions of other materials over the cells
// taken go with them and are put back as they were.
void SimpleEtch3D(AniMesh& grid, RealData& field, const Material& material, const SurfaceMask* columns = nullptr,
                  double depth = 0.0);

#endif
