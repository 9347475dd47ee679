// Remeshing after a growth step: the grown layer between the old surface
// and the level set's zero contour becomes a new region of the grown
// material and the gas above it is rebuilt.
#ifndef TERVAN_TOPOGRAPHY_DEPOSITION_H
#define TERVAN_TOPOGRAPHY_DEPOSITION_H

#include <functional>
#include <string>
#include <vector>

#include "mesh/MeshContainers.h"
#include "mesh/ValueSeq.h"

class AniMesh;
class FieldServer;
class Contour;
class Material;
class RealData;

// True when the parameter "LevelSet" "mesh" "disable" exists and is non-zero.
bool IsMeshingDisabled();

// The zero contour of the level-set field, resampled: with "LevelSet" "mesh"
// "maintain" true to its end points and its points at the y lines of the
// last tensor grid between them; else to "LevelSet" "mesh" "num" points
// when that is non-zero, else to half its own point count.
LocationSeq GetContour(AniMesh& grid, RealData& field);
// The same for a surface moved straight down (an anisotropic etch): the
// square corners the contour cut across a grid cell, of what the zero
// level cut off into the gas and where `squareAt` says, are put back
// (SquareCorners, the cell the grid's spacing): the default resampling with
// the points it took from the cuts replaced by the corners. An empty
// `squareAt`, or the "num" or "maintain" resampling, is the first form.
// With `plumb` the walls run straight down: a wall of one point beside a
// run is squared too (SquareCorners).
LocationSeq GetContour(AniMesh& grid, RealData& field, const std::function<bool(const Location&)>& squareAt,
                       bool plumb = false);
// A corner SquareCorners put back.
struct SquaredCorner {
    int last;     // the index in the input of the run's end before the cut
    int next;     // the index of the next run's start
    Location at;  // the corner
};
// The contour's square corners put back. The zero level of a grid field
// crosses a cell with a straight segment, so a corner inside a cell comes
// out as a chamfer: where a straight run of at least three points ends and
// another starts within three points of it, turned by more than about 65
// degrees, and the two lines meet ahead of both runs, more than a fiftieth
// and at most one and a half cells from their ends, at a point that
// `accept` (when given) takes, the points between are replaced by that
// meeting point. Points closer than a thousandth of a cell are one. A run
// of two points along a grid line beside a run of three is a run too when
// the corner lies within one and a half cells of its far end (the wall of
// a layer about a cell thick). With `plumb` the walls run straight down
// (along x): a single point beside a run of three is a wall too, and a run
// of two points is one whatever the corner's distance from its far end.
// Answers the new points; `corners` (when given) receives the corners in
// order.
LocationSeq SquareCorners(const LocationSeq& points, double cell, std::vector<SquaredCorner>* corners = nullptr,
                          const std::function<bool(const Location&)>& accept = {}, bool plumb = false);
// The contour's first point, m - 2 points at equal steps of its point-index
// parameter and its last point (m at least 2).
LocationSeq ResampleContour(const Contour& c, int m);
// The contour's end points with its points at the last tensor grid's y
// lines between them.
LocationSeq ResampleOnYLines(const Contour& c);

// The contour made fit for the meshers: coordinates snapped to multiples of
// Location::epsilon / 16 (a flat contour's interpolation noise becomes an
// exactly straight line), then every inner point dropped that lies off the
// line through its neighbours by less than 1e-6 of their distance but not
// on it (such a point would make a triangle of almost no area).
LocationSeq CleanContour(const LocationSeq& contour);

// The exposed surface of the current structure (the gas mesh's edges on a
// bulk region) as one chain starting at its largest-y end. A surface that is
// not one chain throws TervanError "Edge not found" (nothing changed).
EdgeSeq GetOrderedSurface();
// The vertices of a chain of edges, in order.
NodeSeq Edges2Nodes(const EdgeSeq& edges);
LocationSeq Nodes2Locations(const NodeSeq& nodes);

// Adds the layer under the new contour as a region of the material (with
// its top a contact of that name when the name is not empty) and rebuilds
// the gas. Every contour point must lie in the gas ("Unsupported
// deposition" otherwise). Any failure throws TervanError with the structure
// as it was.
// The mesher follows "LevelSet" "gmsh" (default true: Gmsh); the second
// form names it.
enum class Remesher { kGmsh, kTriangle };
Remesher RemeshRoad();
// With a level-set spacing (structure units; 0 for none) the contour first
// passes the outline stage (topography/OutlineStage.h): a straight stretch
// keeps a point at least every `step` (at least the spacing), a kept node
// on a segment becomes a point of it, and the loops are checked.
bool MeshDeposition2D(LocationSeq contour, const Material& material, const std::string& contact,
                      double spacing = 0.0, double step = 0.0);
bool MeshDeposition2D(LocationSeq contour, const Material& material, const std::string& contact, Remesher road,
                      double spacing = 0.0, double step = 0.0);
// The contour with a point at least every `step` along each segment.
LocationSeq DensifyContour(const LocationSeq& contour, double step);

// Three dimensions, always through Gmsh: the layer between the old top
// surface and the level set's zero surface as a volume of the material
// (its top surface a contact of that name when the name is not empty), the
// gas above it rebuilt. Any failure throws TervanError with the structure
// as it was; on success the structure is replaced (`fs` follows).
bool MeshDeposition3D(AniMesh& grid, RealData& field, const Material& material, const std::string& contact);
// The same with the geometry taken from the current structure `fs` and the
// fields, contacts and place in fslist from `original` (fs when null),
// which the result replaces.
bool MeshDeposition3DOnto(AniMesh& grid, RealData& field, const Material& material, const std::string& contact,
                          FieldServer* original);

// Remeshes the current structure after a growth step advanced the level set
// (nothing when meshing is disabled). False for a structure of dimension
// other than 2 and 3.
// In two dimensions the new surface passes the outline stage with the
// grid's spacing, a straight stretch keeping a point every `step` (the
// layer's thickness; at least the spacing).
bool MeshDeposition(AniMesh& grid, RealData& field, const Material& material, const std::string& contact,
                    double step = 0.0);

#endif
