/*
 * Segment tests rest on the sign of a cross product: doIntersect combines four orientation results
 * and turns to onSegment only for collinear points. IntersectionPoint works separately on infinite
 * lines, so it doesn't tell whether the segments themselves meet.
 */
#include "topography/PlanarHelpers.h"

#include <algorithm>
#include <cmath>

#include "shell/Error.h"

int orientation(const Location& p, const Location& q, const Location& r) {
    // The cross product negated: (0,0), (1,0), (1,1) give v = -1, hence 2.
    const double v = (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y);
    const double eps = Location::epsilon;
    // v is a length squared, so the tolerance is squared too.
    if (std::fabs(v) < eps * eps) return 0;
    return v > 0 ? 1 : 2;
}

bool onSegment(const Location& p, const Location& q, const Location& r) {
    // The box test proves q is on the segment only if the three points are already collinear.
    return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
           q.y >= std::min(p.y, r.y);
}

bool doIntersect(const Location& p1, const Location& q1, const Location& p2, const Location& q2) {
    const int o1 = orientation(p1, q1, p2);
    const int o2 = orientation(p1, q1, q2);
    const int o3 = orientation(p2, q2, p1);
    const int o4 = orientation(p2, q2, q1);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && onSegment(p1, p2, q1)) || (o2 == 0 && onSegment(p1, q2, q1)) ||
           (o3 == 0 && onSegment(p2, p1, q2)) || (o4 == 0 && onSegment(p2, q1, q2));
}

Location IntersectionPoint(const Location& a, const Location& b, const Location& c, const Location& d) {
    const double den = (b.x - a.x) * (d.y - c.y) - (d.x - c.x) * (b.y - a.y);
    // Only an exact zero is refused; nearly parallel lines give a far-off point.
    if (den == 0.0) throw TervanError("Failed to compute intersection", {"TERVAN", "REMESH"});
    const double p = a.x * b.y - a.y * b.x;
    const double q = c.x * d.y - c.y * d.x;
    // Lines (0,0)-(2,2) and (0,2)-(2,0): den = -8, p = 0, q = -4, giving (1,1).
    return Location(((b.x - a.x) * q - (d.x - c.x) * p) / den, ((b.y - a.y) * q - (d.y - c.y) * p) / den, 0.0);
}

bool stringVecContains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Location MinX(const LocationSeq& points) {
    if (points.count() == 0) throw TervanError("an empty point list has no shallowest point", {"TERVAN", "REMESH"});
    Location best = points[0];
    for (int i = 1; i < points.count(); ++i)
        if (points[i].x < best.x) best = points[i];
    return best;
}
