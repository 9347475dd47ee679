// Geometry of a level of a grid field: crossings on grid edges and faces,
// the zero contour of a two-dimensional level set as one ordered point list
// (Contour), the zero surface of a three-dimensional one as a regular array
// of points made from one contour per z plane (Surface), the gas-facing
// top surface of a three-dimensional structure (MeshTopSurface), and the
// drawing of a contour into the level-set cross-section.
#ifndef TERVAN_LEVELSET_CONTOUR_H
#define TERVAN_LEVELSET_CONTOUR_H

#include <map>
#include <vector>

#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "mesh/ReflectSide.h"
#include "mesh/ValueSeq.h"

class AniMesh;
class Node;
class RealData;
class VectorDynamic;

// Code of the grid edge a-b against the level: 0 no crossing, 1 only a on
// it, 2 only b, 3 both, 4 crossed inside (the point written to out).
int EdgeCross(RealData& f, const Node& a, const Node& b, double level, Location& out);
// 1 and the zero crossing between a and b (a null node: 0).
int Crossing(RealData& f, const Node* a, const Node* b, Location& out);
int Crossing(RealData& f, const Node* a, const Node* b);
// The segments of the level in one grid face (corners in cyclic order):
// 0, 1 or 2, segment s in out[2s], out[2s+1]. A saddle is split by the
// mean of its corner values; in patterns with corners on the level that
// are not resolved directly those corners count as above the level.
int FaceCross(RealData& f, const Node* const corners[4], double level, Location out[4]);
// The same on corner values and positions.
int FaceCrossValues(const double v[4], const Location p[4], double level, Location out[4]);

class Contour {
public:
    // The ordered level line of the field on the grid's plane z index 0.
    // Several pieces: the one of most points, with a warning. No crossing:
    // LevelSetError.
    Contour(AniMesh& grid, RealData& f, double level);
    Contour(AniMesh& grid, RealData& f, double level, int plane);
    // The same without the warning: for a look at the contour that the
    // step's own contour, taken after it, reports on.
    Contour(AniMesh& grid, RealData& f, double level, int plane, bool warn);
    explicit Contour(const LocationSeq& points);

    // The point at parameter s in [0, 1] by point index (x, y interpolated,
    // z from the lower point).
    Location Interpolate(double s) const;
    // The contour's points at the given y values inside its y span.
    LocationSeq InterpolateFromY(const std::vector<double>& ys) const;

    const LocationSeq& points() const { return points_; }
    int count() const { return points_.count(); }

private:
    void Build(AniMesh& grid, RealData& f, double level, int plane, bool warn);
    LocationSeq points_;
};

class Surface {
public:
    // One contour per z plane, each running from its smallest y to its
    // largest, resampled into an n x n point array, n = min(nz, 15). A
    // plane whose zero level is not one chain: LevelSetError.
    Surface(AniMesh& grid, RealData& f, double level);
    void GenerateSurface();
    LocationSeq GetSlice(int j) const;
    LocationSeq GetZSlice(int k) const;
    LocationSeq GetReflect(ReflectSide side) const;
    int n() const { return n_; }
    int nz() const { return nz_; }
    const LocationSeq& points() const { return points_; }

private:
    int n_ = 0;
    int nz_ = 0;
    LocationSeq points_;
    std::vector<Contour> contours_;
};

class MeshTopSurface {
public:
    // The triangles of the current structure's boundary whose corners and
    // edge midpoints lie in the gas; faces of other shapes: LevelSetError.
    MeshTopSurface();
    LocationSeq GetReflect(ReflectSide side) const;
    const FaceSeq& faces() const { return faces_; }

private:
    LocationSeq sides_[4];
    FaceSeq faces_;
};

// Orders locations by x, then y, then z.
struct LocationLess {
    bool operator()(const Location& a, const Location& b) const {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    }
};

// The contour code's geometric helpers.
namespace contour {

// The points of a chain of oriented edges in order.
LocationSeq EdgesToOrderedLocations(OEdgeSeq edges);
Location UniquePoint(const OEdge& e, const OEdge& f);
OEdgeSeq FilterEdges(const OEdgeSeq& edges, const OEdge& e);

// The determinants of the 3x3 and 4x4 matrices given row by row.
double CompDet(double a, double b, double c, double d, double e, double f, double g, double h, double i);
double CompDet(double a1, double a2, double a3, double a4, double b1, double b2, double b3, double b4, double c1,
               double c2, double c3, double c4, double d1, double d2, double d3, double d4);

// The number under the first key (in key order) closer than epsilon to p;
// -1 when none.
int getPoint(const std::map<Location, int, LocationLess>& points, const Location& p);

}  // namespace contour

// Draws the point list into the cross-section "Default2DWin" of the current
// structure's level structure (pane row 1, column 1) in the colour; found
// by name at every draw. Nothing under -noplot.
void PlotContour(const LocationSeq& points, int color);

#endif
