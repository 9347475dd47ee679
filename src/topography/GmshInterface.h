// The writer of the geometry script that a remeshing hands to Gmsh: it
// numbers every point, curve, surface and volume itself, finds again what
// it has already written and records which entities carry which region
// name.
//
// Curve lists hold Gmsh curve numbers (a curve's index in the table + 1),
// negative for a curve traversed backwards, so every curve, the first one
// included, can be used in either direction. Coordinates are written with
// 17 significant digits: points read back from Gmsh's mesh are then the
// very points written, and match the structure's nodes within
// Location::epsilon.
//
// Every name that reaches the script (region, contact) must pass the safe
// name rule of regions; a name that does not throws TervanError before
// anything is written.
#ifndef TERVAN_TOPOGRAPHY_GMSHINTERFACE_H
#define TERVAN_TOPOGRAPHY_GMSHINTERFACE_H

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "levelset/Contour.h"  // LocationLess: exact order of x, y, z
#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

// The surfaces (2D) or volumes (3D) to be named after regions.
struct MeshNames {
    std::vector<std::string> names;
    std::vector<int> ids;
    int dimension = 2;

    void Append(const std::string& name, int id);
    // One physical statement per pair; a later pair of the same name adds
    // its entity to the first one's physical region.
    std::string dump() const;
};


class GmshInterface {
public:
    struct Curve {
        int id = 0;               // Gmsh number
        std::vector<int> points;  // point numbers, first to last
    };

    // `bulkNames`: the materials of the structure's bulk meshes (for
    // sequentialLinesToLoopAndSurface). The stream must outlive the object.
    GmshInterface(std::ostream& geo, int dimension, std::vector<std::string> bulkNames = {});
    GmshInterface(const GmshInterface&) = delete;
    GmshInterface& operator=(const GmshInterface&) = delete;

    // Throws TervanError naming the first name that fails the safe name
    // rule; for a caller to check all its names before it starts.
    static void CheckNames(const std::vector<std::string>& names);

    // Points
    // The first recorded point (in exact location order) strictly closer
    // than Location::epsilon; -1 when none.
    int getPoint(const Location& p) const;
    // Point numbers of the list; without `force` a recorded point is
    // reused. Each new point's size is twice its x-y distance to the next
    // point of the list (the last takes the one before it).
    std::vector<int> locsToPoints(const LocationBag& locs, bool force);
    // A new point of that mesh size (cm); its number.
    int addPoint(const Location& p, double size);

    // Curves (results and arguments are Gmsh numbers)
    // The first curve from a to b; 0 when none.
    int findCurveFromPoints(int a, int b) const;
    // A curve from a to b (+number) or b to a (-number) unless `force`;
    // else a new Line from a to b (+number).
    int connectTwoPointsWithLine(int a, int b, bool force);
    void usePointsForSpline(int a, int b);
    void useCoordsForSpline(const LocationBag& locs);
    // One signed curve per pair of neighbours; missing Lines are written.
    std::vector<int> sequentialPointsToSeqCurves(const std::vector<int>& points, bool force = true);
    // The existing curves along the locations (unsigned); nothing written.
    std::vector<int> getCurvesFromLocs(const LocationBag& locs) const;
    // The free ends of a chain of curves: (second found, first found).
    std::pair<int, int> getEndPoints(const std::vector<int>& curves) const;

    // Loops, surfaces and volumes (results are surface/volume numbers)
    int sequentialCurvesToLoopAndSurface(const std::vector<int>& signedCurves, const std::string& material);
    // A closed chain of curves in any directions; the signs are worked
    // out from the curves' end points.
    int curvesToLoopAndSurface(const std::vector<int>& curves);
    void sequentialLinesToLoopAndSurface(int first, int last, const std::string& material);
    int surfacesToVolume(const std::vector<int>& surfaces, const std::string& material);

    // Mesh control
    void transfiniteCurves(const std::vector<int>& curves, int count);
    void transfiniteSurfaces(const std::vector<int>& surfaces);
    void compoundCurves(const std::vector<int>& curves);

    // Names
    // A contact over the inner curves (first and last left out).
    void nameCurves(const std::string& name, const std::vector<int>& curves);
    // Kept in pendingNames until the script is finished.
    void nameSurfaces(const std::string& name, const std::vector<int>& surfaces);

    // Composite builders
    // The band between two slices: (new Lines, new surfaces).
    std::pair<std::vector<int>, std::vector<int>> connectSlices(const std::vector<int>& p, const std::vector<int>& c,
                                                                const std::vector<int>& q,
                                                                const std::vector<int>& d);
    // The surface closing two open chains without crossing itself.
    int ConnectBoundaryCurves(const std::vector<int>& k, const std::vector<int>& l);
    // The four statements that end every first geometry script.
    void Tmp();
    // One plane surface of the material over the closed outline; with
    // `preserve` the points to keep are embedded in it. Result: its number.
    int OutputRegion(const LocationBag& outline, const LocationBag& keep, const std::string& material,
                     bool preserve);

    // Three dimensions. The old top surface, one plane surface of three
    // Lines of its own per triangle (corners shared): their numbers.
    std::vector<int> SurfaceMesh3D(const std::vector<std::array<Location, 3>>& faces);
    // The gas volume above the new surface given as slices of equal point
    // counts, under a box whose top lies at x = `top`. Result: the rungs
    // joining the slices' first points, the last slice's curves, the rungs
    // joining their last points, the first slice's curves, and the band
    // surfaces (the new surface).
    struct Gas3D {
        std::vector<int> first, lastSlice, last, firstSlice, band;
    };
    Gas3D GasMesh3D(const std::vector<LocationSeq>& slices, double top);

    const MeshNames& meshNames() const { return meshNames_; }
    const std::string& pendingNames() const { return pendingNames_; }
    const Curve& curve(int number) const;
    int curveCount() const { return static_cast<int>(curves_.size()); }
    int pointCount() const { return pointCount_; }
    int surfaceCount() const { return surfaceCount_; }
    int volumeCount() const { return volumeCount_; }
    // The next surface number, taken for an entity merged from a mesh.
    int TakeSurfaceNumber() { return surfaceCount_++; }
    int TakeVolumeNumber() { return ++volumeCount_; }
    // Records a merged region's entity under its material name.
    void NameMerged(const std::string& material, int id);

private:
    int NewCurve(const char* kind, const std::vector<int>& points);
    void WriteList(const std::vector<int>& values, bool absolute);
    Location PointLocation(int number) const;

    std::ostream& geo_;
    int dimension_;
    std::vector<std::string> bulkNames_;
    int surfaceCount_ = 1;
    int pointCount_ = 0;
    int volumeCount_ = 0;
    std::map<Location, int, LocationLess> pointIds_;
    std::map<int, Location> pointLocations_;
    std::vector<Curve> curves_;
    // The first curve from one point to another, and every curve's other
    // end by its first and by its last point.
    std::map<std::pair<int, int>, int> firstCurve_;
    std::unordered_map<int, std::vector<int>> fromPoint_, toPoint_;
    MeshNames meshNames_;
    std::string pendingNames_;
};

// The closed outline of a gas band above a surface ordered from the
// smallest to the largest y: the surface, then the top from y = yhi to
// y = ylo on the line 1e-5 cm above the surface's shallowest point, in
// pieces at most 2e-5 cm long (at least ten, and no more than the surface
// has intervals).
LocationBag GasRegion(const LocationSeq& surface, double ylo, double yhi);

#endif
