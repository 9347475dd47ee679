/*
 * Computes boundary directions from points alone. The edge and face functions build a unit vector
 * and flip it by a reference point; sums or lists of such vectors can then be averaged, checked,
 * inverted or compared.
 */
#include "mesh/GeomNormal.h"

#include <algorithm>
#include <cmath>

#include "shell/Error.h"

namespace {

[[noreturn]] void NoNormal() { throw TervanError("No normal?"); }

}  // namespace

Location BoundaryEdgeNormal(const Location& a, const Location& b, const Location& r) {
    Location d = b - a;
    double len = d.Length();
    if (!(len > 0.0)) NoNormal();
    Location t = d / len;
    Location n(t.y, -t.x, 0.0);
    Location away = a - r;
    return away.x * n.x + away.y * n.y >= 0.0 ? n : -n;
}

Location BoundaryFaceNormal(const Location* p, int n, const Location& inside) {
    // The cross product of the diagonals is twice the vector area, so a warped quadrilateral needs
    // no separate case.
    Location v = n == 3 ? (p[1] - p[0]).Cross(p[2] - p[0]) : (p[2] - p[0]).Cross(p[3] - p[1]);
    double len = v.Length();
    if (!(len > 0.0) || !std::isfinite(len)) NoNormal();
    v /= len;
    return (inside - p[0]).Dot(v) > 0.0 ? -v : v;
}

Location EndNormal1D(const Location& node, const Location& far) {
    return far.x >= node.x ? Location(-1, 0, 0) : Location(1, 0, 0);
}

Location NormalMean(const std::vector<Location>& normals) {
    Location sum;
    for (const Location& v : normals) sum += v;
    return normals.empty() ? sum : sum / static_cast<double>(normals.size());
}

Location RequireNormal(const Location& v) {
    double len = v.Length();
    if (!(len > 0.0) || !std::isfinite(len)) NoNormal();
    return v;
}

// RequireNormal throws before the division takes place, so a zero sum never becomes a divisor.
Location InwardUnit(const Location& sum) { return -RequireNormal(sum) / sum.Length(); }

double SurfaceAngleMax(const std::vector<Location>& normals) {
    double best = 0.0;
    for (size_t i = 0; i < normals.size(); ++i)
        for (size_t j = i + 1; j < normals.size(); ++j) {
            // Rounding can lift the dot product of two equal unit vectors just above 1, where acos
            // has no value.
            double c = std::clamp(normals[i].Dot(normals[j]), -1.0, 1.0);
            best = std::max(best, std::acos(c));
        }
    return best;
}
