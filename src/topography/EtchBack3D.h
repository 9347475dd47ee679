// Three-dimensional remeshing after an etch: once the etched material above
// the new surface has gone to the gas, the material is put back between the
// structure's top surface and the level set's zero surface.
#ifndef TERVAN_TOPOGRAPHY_ETCHBACK3D_H
#define TERVAN_TOPOGRAPHY_ETCHBACK3D_H

#include <vector>

class AniMesh;
class FieldServer;
class Material;
class RealData;
class SurfaceMask;

// The top surface of the current structure `fs` (its faces towards the gas)
// is lifted along x by the layer between it and the level set's zero
// surface, each point by the layer's thickness averaged over the faces
// around it (so that the layer holds the level set's volume whatever the
// grid), where that is more than a tenth of the level-set grid's spacing; the
// layer between a lifted face and the face itself becomes the material,
// and the gas is rebuilt as a box over the lifted faces and the faces left
// where they were. Where the zero surface lies at or below the top surface
// (a side wall etched back from another material, the foot of a block) the
// top stays as it is, so that no layer of no thickness goes to Gmsh.
// Every face of the top surface is kept as one triangle of the new mesh.
//
// The fields, contacts and place in fslist come from `original` (fs when
// null), which the result replaces (`fs` follows). A top surface that the
// lifting cannot follow (a lifted point on a steep wall) and a geometry
// that Gmsh cannot mesh throw TervanError saying what to change; nothing
// has changed then.
// `columns`, when given, is the mask of an etch that moved the surface
// straight down: the layer over a point the mask covers is the layer over
// it in `original` (the etch left it as it was), and over an open point it
// is read from the level set's open columns nearest it (the mask then says
// where the walls stand, not the level set's wall, which leans across the
// cell at the mask's edge and into the covered columns beside it, and so
// stood half a cell or more out into the mask).
//
// `covering` names the materials of regions that lay over the material
// and were taken into the gas with it (a hard mask over a film etched
// through its window): they are put back as they were in `original`'s
// columns, each in its order over the material, and where the etch opened
// gas under one of them (an undercut) that gas is put back under it.
// `depth` (cm), when not 0, is how deep the etch went straight down: in
// the window under the foot of a covering layer's wall (of `columns`, or
// without them where the covering is less than half its greatest
// thickness) the material is taken by that depth.
void MeshEtchBack3D(AniMesh& grid, RealData& field, const Material& material, FieldServer* original,
                    const SurfaceMask* columns = nullptr, const std::vector<const Material*>& covering = {},
                    double depth = 0.0);

// The largest depth (x) at which the level set `field` on `grid` crosses
// zero along a line of the grid; -infinity when it crosses nowhere. Unlike
// a traced surface, this holds for a zero level of any shape.
double DeepestZero(AniMesh& grid, RealData& field);

#endif
