// Remeshing after a two-dimensional etch: the band of the etched region
// around the level set's zero contour is rebuilt patch by patch, the rest
// of the old mesh kept.
#ifndef TERVAN_TOPOGRAPHY_ETCH_H
#define TERVAN_TOPOGRAPHY_ETCH_H

#include "mesh/MeshContainers.h"
#include "mesh/ValueSeq.h"
#include "topography/Deposition.h"

class AniMesh;
class FieldServer;
class Material;
class Mesh;
class RealData;

// The elements of the mesh's own dimension selected by how many of their
// nodes lie inside the remaining material (outside the level-set grid, or
// where the level set is at most -t): none, all, or some but not all.
ElementSeq GetElementsFromContour(AniMesh& grid, RealData& field, Mesh& m, bool none, bool all, bool some,
                                  double t);
// The smallest edge length of the mesh; +infinity without edges.
double SmallestEdge(Mesh& m);

// Rebuilds, after an etch of the material, the first region that the
// contour crosses (meshes of the etched material first in the structure's
// order, and those touching the exposed surface). True when a region was
// rebuilt or meshing is disabled. Every failure throws TervanError and
// leaves the structure as it was; two separate regions of the etched
// material in the band are refused.
// The second form names the mesher instead of reading "LevelSet" "gmsh".
bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material);
bool PatchwiseEtch(AniMesh& grid, RealData& field, const Material& material, Remesher road);

#endif
