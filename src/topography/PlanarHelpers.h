// Small planar helpers of the remeshing: segment tests on the x and y
// coordinates of points (z is ignored), the record of one region outline,
// a name lookup and the shallowest point of a point list.
#ifndef TERVAN_TOPOGRAPHY_PLANARHELPERS_H
#define TERVAN_TOPOGRAPHY_PLANARHELPERS_H

#include <string>
#include <vector>

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

class Material;

// The outline of one region to be meshed: points to keep as mesh points
// inside it, its closed outline in order and its material (not owned).
// (The first list is carried for the writers' layout and read by none.)
struct RemeshRegion {
    LocationSeq unused;
    LocationSeq keep;
    LocationSeq outline;
    const Material* material = nullptr;
};

// 0 when p, q, r are collinear (|cross| < epsilon squared), 1 clockwise,
// 2 counter-clockwise.
int orientation(const Location& p, const Location& q, const Location& r);
// Whether q lies in the bounding box of p and r (bounds included).
bool onSegment(const Location& p, const Location& q, const Location& r);
// Whether segments p1-q1 and p2-q2 meet (touching end points included).
bool doIntersect(const Location& p1, const Location& q1, const Location& p2, const Location& q2);
// The crossing of the lines a-b and c-d; parallel lines throw TervanError
// "Failed to compute intersection".
Location IntersectionPoint(const Location& a, const Location& b, const Location& c, const Location& d);
bool stringVecContains(const std::vector<std::string>& names, const std::string& name);
// The point with the smallest x, the first on ties; the list must not be
// empty (TervanError otherwise).
Location MinX(const LocationSeq& points);

#endif
