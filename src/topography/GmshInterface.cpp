/*
 * Writes a Gmsh geometry script to a stream while keeping a record of the points and curves
 * written, so that later calls can find them again by location or by end points. Work flows
 * upward: locations become numbered points, points become curves, signed curves become a loop with
 * its plane surface, and surfaces become volumes. A statement may name only what the stream
 * already holds, so the order of calls is the order of the script. A negative curve number means
 * the curve walked backwards. Materials gathered in MeshNames become physical groups through
 * dump(). GasRegion stands apart and builds an outline from a surface.
 */
#include "topography/GmshInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fields/Region.h"
#include "shell/Error.h"
#include "topography/PlanarHelpers.h"

namespace {

// Being noreturn, this lets a function or lambda end in a failing call without a return value, as
// the plane choice in ConnectBoundaryCurves does.
[[noreturn]] void Fail(const std::string& message) { throw TervanError(message, {"TERVAN", "REMESH"}); }

}  // namespace

// The two vectors run in parallel: names[i] belongs to ids[i], and dump() indexes both with one
// counter. A name may be added many times, once for each entity of that material.
void MeshNames::Append(const std::string& name, int id) {
    names.push_back(name);
    ids.push_back(id);
}

// Writes one statement per entry, in the order of the Append calls. Names "Gas", "Gas" with ids 1
// and 2 in two dimensions give Physical Surface("Gas") = {1}; and then Physical Surface("Gas") +=
// {2};.
std::string MeshNames::dump() const {
    std::string out;
    std::vector<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        out += std::string("Physical ") + (dimension == 2 ? "Surface" : "Volume") + "(\"" + names[i] + "\") ";
        // The first statement for a name creates the group with "=", and later ones must extend it
        // with "+=". The name therefore joins the seen list only after this test.
        if (stringVecContains(seen, names[i])) out += "+";
        out += "= {" + std::to_string(ids[i]) + "};\n";
        seen.push_back(names[i]);
    }
    return out;
}

GmshInterface::GmshInterface(std::ostream& geo, int dimension, std::vector<std::string> bulkNames)
    : geo_(geo), dimension_(dimension), bulkNames_(std::move(bulkNames)) {
    meshNames_.dimension = dimension;
    // Seventeen significant digits let a double be read back from the text unchanged. The setting
    // stays on the caller's stream.
    geo_.precision(17);
}

void GmshInterface::CheckNames(const std::vector<std::string>& names) {
    for (const std::string& n : names) Region::CheckName(n);
}

const GmshInterface::Curve& GmshInterface::curve(int number) const {
    // Curve numbers start at 1 and follow the order of curves_, so number 3 and its reverse -3
    // both lead to index 2. Zero, the "no curve" value of findCurveFromPoints, becomes -1 here and
    // fails.
    int k = std::abs(number) - 1;
    if (k < 0 || k >= curveCount()) Fail("GmshInterface: Curve not found");
    return curves_[k];
}

Location GmshInterface::PointLocation(int number) const {
    auto it = pointLocations_.find(number);
    if (it == pointLocations_.end()) Fail("GmshInterface: Curve cannot be created because point does not exist");
    return it->second;
}

// With absolute set, signs are dropped for statements that name curves without a direction. Loops
// need the signs and pass false.
void GmshInterface::WriteList(const std::vector<int>& values, bool absolute) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) geo_ << ",";
        geo_ << (absolute ? std::abs(values[i]) : values[i]);
    }
}

// Matches by distance rather than equality, so coordinates that differ by rounding still find
// their point. It scans the recorded points, which makes the cost of a lookup grow with their
// number. A result of -1 means none lies within epsilon.
int GmshInterface::getPoint(const Location& p) const {
    for (const auto& [loc, number] : pointIds_) {
        double dx = loc.x - p.x, dy = loc.y - p.y, dz = loc.z - p.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < Location::epsilon) return number;
    }
    return -1;
}

// Returns one point number per location, in order. With force each location gets a new point even
// where one exists already; without it, a point within epsilon is reused and keeps the size it was
// written with.
std::vector<int> GmshInterface::locsToPoints(const LocationBag& locs, bool force) {
    std::vector<int> out;
    const int n = locs.count();
    double size = 0.0;
    for (int i = 0; i < n; ++i) {
        const Location& p = locs[i];
        // The mesh size is twice the distance to the next location, measured in x and y alone. The
        // last location has no next one and keeps the previous size: (0,0) followed by (3,4) gives
        // both points size 10. A single location gets 0.
        if (i < n - 1) size = 2.0 * std::hypot(p.x - locs[i + 1].x, p.y - locs[i + 1].y);
        int number = force ? -1 : getPoint(p);
        if (number < 0) number = addPoint(p, size);
        out.push_back(number);
    }
    return out;
}

int GmshInterface::addPoint(const Location& p, double size) {
    // The counter is raised before use, so it holds the last number given out. The volume counter
    // works alike, while surfaceCount_ holds the next free number.
    const int number = ++pointCount_;
    geo_ << "Point(" << number << ") = {" << p.x << ", " << p.y << ", " << p.z << ", " << size << "};\n";
    pointIds_[p] = number;
    pointLocations_[number] = p;
    return number;
}

// The pair is ordered: a curve from 2 to 5 is not found by asking for 5 to 2, so callers wanting
// either direction ask twice. Zero can mean "none" because curve numbers start at 1.
int GmshInterface::findCurveFromPoints(int a, int b) const {
    auto it = firstCurve_.find({a, b});
    return it == firstCurve_.end() ? 0 : it->second;
}

int GmshInterface::NewCurve(const char* kind, const std::vector<int>& points) {
    // The number comes from the size of curves_, so the push_back below must happen once for each
    // curve written, or curve() would look up the wrong entry.
    const int id = curveCount() + 1;
    geo_ << kind << "(" << id << ") = {";
    WriteList(points, false);
    geo_ << "};\n";
    curves_.push_back(Curve{id, points});
    if (!points.empty()) {
        // Only the first curve between two points is ever found.
        firstCurve_.emplace(std::make_pair(points.front(), points.back()), id);
        // These two tables list, for each end point, the far ends of its curves, by outgoing and
        // incoming direction. Interior points of a spline are not entered, so a spline is found
        // only by its two ends.
        fromPoint_[points.front()].push_back(points.back());
        toPoint_[points.back()].push_back(points.front());
    }
    return id;
}

// Without force an existing curve between the points is reused, and one stored from b to a comes
// back negated, so the result always leads from a to b. That curve may be a spline. With force a
// new line is written regardless.
int GmshInterface::connectTwoPointsWithLine(int a, int b, bool force) {
    if (!force) {
        if (int c = findCurveFromPoints(a, b)) return c;
        if (int c = findCurveFromPoints(b, a)) return -c;
    }
    return NewCurve("Line", {a, b});
}

void GmshInterface::usePointsForSpline(int a, int b) {
    std::vector<int> points;
    for (int p = a; p <= b; ++p) points.push_back(p);
    NewCurve("Spline", points);
}

void GmshInterface::useCoordsForSpline(const LocationBag& locs) {
    std::vector<int> points;
    for (const Location& p : locs) points.push_back(getPoint(p));
    NewCurve("Spline", points);
}

// Gives one curve for each point except the last, so n points yield n - 1 entries, the count that
// connectSlices checks for. Where no curve joins a point to a later one, a line to its immediate
// successor is used.
std::vector<int> GmshInterface::sequentialPointsToSeqCurves(const std::vector<int>& points, bool force) {
    // For each point, the first later position in the list at which a
    // point joined to it by a curve (in either direction) occurs: the
    // nearest such position wins, a curve in the list's direction first.
    // Indexed by point, so that a long list costs what its curves cost.
    std::unordered_map<int, std::vector<int>> at;
    for (int j = 0; j < static_cast<int>(points.size()); ++j) at[points[j]].push_back(j);
    auto firstAfter = [&](int point, int i) {
        auto it = at.find(point);
        if (it == at.end()) return -1;
        // The positions were stored in ascending order, so upper_bound finds the first one
        // strictly after i. A point that occurs again later in the list is thus matched only ahead
        // of the current place.
        auto k = std::upper_bound(it->second.begin(), it->second.end(), i);
        return k == it->second.end() ? -1 : *k;
    };
    std::vector<int> out;
    const int n = static_cast<int>(points.size());
    for (int i = 0; i + 1 < n; ++i) {
        const int a = points[i];
        // Starting at n, one past the last position, lets the first match win whatever its
        // position. A found value still 0 after both searches means a line is needed.
        int bestJ = n, found = 0;
        auto consider = [&](const std::unordered_map<int, std::vector<int>>& ends, bool forward) {
            auto it = ends.find(a);
            if (it == ends.end()) return;
            for (int b : it->second) {
                const int j = firstAfter(b, i);
                if (j < 0 || j > bestJ) continue;
                if (j == bestJ && !forward) continue;  // same position: the forward curve was taken
                bestJ = j;
                found = forward ? findCurveFromPoints(a, b) : -findCurveFromPoints(b, a);
            }
        };
        consider(fromPoint_, true);
        consider(toPoint_, false);
        out.push_back(found != 0 ? found : connectTwoPointsWithLine(points[i], points[i + 1], force));
    }
    return out;
}

// Looks up existing curves and creates none. Unlike connectTwoPointsWithLine it returns a positive
// number even for a curve that runs the other way, so the direction has to be worked out
// afterwards, as curvesToLoopAndSurface does.
std::vector<int> GmshInterface::getCurvesFromLocs(const LocationBag& locs) const {
    std::vector<int> out;
    for (int i = 0; i + 1 < locs.count(); ++i) {
        int a = getPoint(locs[i]), b = getPoint(locs[i + 1]);
        if (a < 0 || b < 0) Fail("GmshInterface: Curve cannot be created because point does not exist");
        int c = findCurveFromPoints(a, b);
        if (c == 0) c = findCurveFromPoints(b, a);
        if (c == 0) Fail("GmshInterface: Curve not found");
        out.push_back(c);
    }
    return out;
}

std::pair<int, int> GmshInterface::getEndPoints(const std::vector<int>& list) const {
    auto freeEnd = [&](int point, size_t self) {
        for (size_t j = 0; j < list.size(); ++j) {
            if (j == self) continue;
            const Curve& o = curve(list[j]);
            if (o.points.front() == point || o.points.back() == point) return false;
        }
        return true;
    };
    std::vector<int> ends;
    for (size_t i = 0; i < list.size(); ++i) {
        const Curve& c = curve(list[i]);
        if (freeEnd(c.points.front(), i)) ends.push_back(c.points.front());
        if (freeEnd(c.points.back(), i)) ends.push_back(c.points.back());
    }
    if (ends.size() != 2) Fail("GmshInterface: Error finding end points");
    return {ends[1], ends[0]};
}

// The curves are written with the signs and order given, so the caller must pass a closed,
// head-to-tail loop. The name is checked first, so a rejected one leaves no half-written statement
// behind.
int GmshInterface::sequentialCurvesToLoopAndSurface(const std::vector<int>& signedCurves,
                                                    const std::string& material) {
    Region::CheckName(material);
    const int n = surfaceCount_;
    geo_ << "Curve Loop(" << n << ") = {";
    WriteList(signedCurves, false);
    // Loop and surface share one number, which lets the surface name its loop without a second
    // counter.
    geo_ << "};\nPlane Surface(" << n << ") = {" << n << "};\n";
    // Groups are made of surfaces in two dimensions and of volumes otherwise, matching the keyword
    // dump() picks. In three dimensions surfacesToVolume records the name instead.
    if (dimension_ == 2) meshNames_.Append(material, n);
    ++surfaceCount_;
    return n;
}

// Takes curves in loop order and works out their directions itself, ignoring incoming signs. The
// first is written as stored. With 1 running 1-2, 2 running 3-2 and 3 running 3-1, the walk ends
// at 2, takes curve 2 backwards to 3, then curve 3 forwards to 1, and writes {1,-2,3}. No material
// is recorded.
int GmshInterface::curvesToLoopAndSurface(const std::vector<int>& list) {
    const int m = static_cast<int>(list.size());
    if (m == 0) Fail("GmshInterface: Curve not found");
    std::vector<int> signs(m, 1);
    // Each curve runs on from where the one before it, as oriented, ends;
    // comparing the stored directions of its neighbours alone turned a
    // curve whose neighbour was itself reversed the wrong way (a side of a
    // 3D layer closed against an old chain of lines met in both
    // directions), and Gmsh refused the loop.
    int end = curve(list[0]).points.back();
    for (int i = 1; i < m; ++i) {
        const Curve& c = curve(list[i]);
        const Curve& next = curve(list[(i + 1) % m]);
        const Curve& prev = curve(list[i - 1]);
        // This guess from the neighbours stands only when the walk's end matches neither or both
        // ends of the curve. The modulo above makes the first curve the neighbour after the last.
        bool forward = c.points.back() == next.points.front() || c.points.front() == prev.points.back();
        if (c.points.front() == end && c.points.back() != end) forward = true;
        else if (c.points.back() == end && c.points.front() != end) forward = false;
        signs[i] = forward ? 1 : -1;
        end = forward ? c.points.back() : c.points.front();
    }
    const int n = surfaceCount_;
    geo_ << "Curve Loop(" << n << ") = {";
    for (int i = 0; i < m; ++i) geo_ << (i > 0 ? "," : "") << signs[i] * std::abs(list[i]);
    geo_ << "};\nPlane Surface(" << n << ") = {" << n << "};\n";
    ++surfaceCount_;
    return n;
}

// Takes a run of consecutive curve numbers, both ends included: 4 to 7 gives {4,5,6,7}. They are
// written without signs, so each has to run on from the one before.
void GmshInterface::sequentialLinesToLoopAndSurface(int first, int last, const std::string& material) {
    Region::CheckName(material);
    const int n = surfaceCount_;
    geo_ << "Curve Loop(" << n << ") = {";
    for (int k = first; k <= last; ++k) geo_ << (k > first ? "," : "") << k;
    geo_ << "};\nPlane Surface(" << n << ") = {" << n << "};\n";
    // The group is written straight to the stream and bypasses MeshNames, so dump() does not
    // repeat it. A material listed in bulkNames_ extends its group with "+=", and another one
    // starts its own.
    geo_ << "Physical Surface(\"" << material << (stringVecContains(bulkNames_, material) ? "\") += {" : "\") = {")
         << n << "};\n";
    ++surfaceCount_;
}

int GmshInterface::surfacesToVolume(const std::vector<int>& surfaces, const std::string& material) {
    Region::CheckName(material);
    const int v = ++volumeCount_;
    geo_ << "Surface Loop(" << v << ") = { ";
    WriteList(surfaces, false);
    geo_ << "};\nVolume(" << v << ") = {" << v << "};\n";
    if (dimension_ == 3) meshNames_.Append(material, v);
    return v;
}

// An empty list writes nothing, which keeps a statement with empty braces out of the script.
// transfiniteSurfaces and compoundCurves follow the same rule.
void GmshInterface::transfiniteCurves(const std::vector<int>& list, int count) {
    if (list.empty()) return;
    geo_ << "Transfinite Curve {";
    WriteList(list, true);
    geo_ << "} = " << count << ";\n";
}

void GmshInterface::transfiniteSurfaces(const std::vector<int>& surfaces) {
    if (surfaces.empty()) return;
    geo_ << "Transfinite Surface {";
    WriteList(surfaces, false);
    geo_ << "};\n";
}

void GmshInterface::compoundCurves(const std::vector<int>& list) {
    if (list.empty()) return;
    geo_ << "Compound Curve {";
    WriteList(list, true);
    geo_ << "} ;\n";
}

// The first and last curves are left out of the group: {5,6,7,8} names 6 and 7.
void GmshInterface::nameCurves(const std::string& name, const std::vector<int>& list) {
    Region::CheckName(name);
    std::vector<int> inner;
    for (size_t i = 1; i + 1 < list.size(); ++i) inner.push_back(list[i]);
    geo_ << "Physical Curve(\"" << name << "\") = {";
    WriteList(inner, true);
    geo_ << "};\n";
}

// Nothing reaches the stream here. The statement is held in pendingNames_, and a second call
// replaces the one before.
void GmshInterface::nameSurfaces(const std::string& name, const std::vector<int>& surfaces) {
    Region::CheckName(name);
    pendingNames_ = "Physical Surface(\"" + name + "\") = {";
    for (size_t i = 0; i < surfaces.size(); ++i) pendingNames_ += (i > 0 ? "," : "") + std::to_string(surfaces[i]);
    pendingNames_ += "};\n";
}

// Records a material for an entity number the caller already knows, without writing geometry.
void GmshInterface::NameMerged(const std::string& material, int id) {
    Region::CheckName(material);
    meshNames_.Append(material, id);
}

// Joins two slices of equal length by a strip of triangles. Rungs run from p[i] to q[i] and slants
// from q[i+1] back to p[i], so n points give 2n - 1 lines and 2(n - 1) triangles: 5 and 4 for n =
// 3.
std::pair<std::vector<int>, std::vector<int>> GmshInterface::connectSlices(const std::vector<int>& p,
                                                                           const std::vector<int>& c,
                                                                           const std::vector<int>& q,
                                                                           const std::vector<int>& d) {
    const size_t n = p.size();
    if (q.size() != n) Fail("GmshInterface: Slices do not have same number of points. Interpolation must have failed.");
    // The n > 0 test comes first because n is unsigned and n - 1 would wrap round for empty
    // slices.
    if (n > 0 && (c.size() != n - 1 || d.size() != n - 1)) Fail("GmshInterface: Curve not found");
    std::vector<int> rungs, slants, lines, surfaces;
    for (size_t i = 0; i < n; ++i) {
        rungs.push_back(connectTwoPointsWithLine(p[i], q[i], true));
        // Rungs and slants alternate, beginning and ending with a rung. GasMesh3D depends on this
        // when it takes the front and back of the list as the edges along the slices' first and
        // last points.
        lines.push_back(rungs.back());
        if (i + 1 < n) {
            slants.push_back(connectTwoPointsWithLine(q[i + 1], p[i], true));
            lines.push_back(slants.back());
        }
    }
    // With c running p[i] -> p[i+1] and d running q[i] -> q[i+1]: the first
    // triangle goes p[i] -> p[i+1] -> q[i+1] -> p[i], the second
    // q[i] -> q[i+1] -> p[i] -> q[i]; each loop is written in the order
    // its curves join.
    for (size_t i = 0; i + 1 < n; ++i) {
        surfaces.push_back(sequentialCurvesToLoopAndSurface({c[i], rungs[i + 1], slants[i]}, "Gas"));
        surfaces.push_back(sequentialCurvesToLoopAndSurface({d[i], slants[i], rungs[i]}, "Gas"));
    }
    return {lines, surfaces};
}

// Closes two open chains into one surface by joining their ends with two lines. Of the two
// possible pairings it takes the one whose lines do not cross. Existing lines between the ends are
// reused.
int GmshInterface::ConnectBoundaryCurves(const std::vector<int>& k, const std::vector<int>& l) {
    // getEndPoints gives (second found, first found).
    auto [a1, a0] = getEndPoints(k);
    auto [b1, b0] = getEndPoints(l);
    const Location A0 = PointLocation(a0), A1 = PointLocation(a1);
    const Location B0 = PointLocation(b0), B1 = PointLocation(b1);
    const double ux = A0.x - A1.x, uy = A0.y - A1.y, uz = A0.z - A1.z;
    const double wx = B1.x - A1.x, wy = B1.y - A1.y, wz = B1.z - A1.z;
    // Each value compared with it is a component of a cross product, a product of two lengths, so
    // epsilon is squared to match.
    const double e2 = Location::epsilon * Location::epsilon;
    // Drops one coordinate so that the crossing test can work in a plane. A component of the cross
    // product of u and w clear of zero shows that A0, A1 and B1 do not collapse to a line in that
    // view. If all three are near zero the points are collinear and no plane can be chosen.
    auto plane = [&](const Location& p) -> Location {
        if (std::fabs(ux * wy - uy * wx) > e2) return Location(p.x, p.y, 0.0);
        if (std::fabs(uy * wz - uz * wy) > e2) return Location(p.y, p.z, 0.0);
        if (std::fabs(uz * wx - ux * wz) > e2) return Location(p.x, p.z, 0.0);
        Fail("GmshInterface: No Plane Detected");
    };
    // With A0 (0,0), A1 (1,0), B0 (1,1) and B1 (0,1), the segments A1-B1 and A0-B0 are the
    // diagonals of a square and cross, so a1 is joined to b0 and a0 to b1 instead.
    const bool cross = doIntersect(plane(A1), plane(B1), plane(A0), plane(B0));
    std::vector<int> chain(k.begin(), k.end());
    if (!cross) {
        chain.push_back(connectTwoPointsWithLine(a1, b1, false));
        // The line just added arrives at b1, the end found second, so l is walked from its back to
        // reach b0. In the other branch the line arrives at b0 and l keeps its order. Signs are
        // left to curvesToLoopAndSurface.
        chain.insert(chain.end(), l.rbegin(), l.rend());
        chain.push_back(connectTwoPointsWithLine(a0, b0, false));
    } else {
        chain.push_back(connectTwoPointsWithLine(a1, b0, false));
        chain.insert(chain.end(), l.begin(), l.end());
        chain.push_back(connectTwoPointsWithLine(a0, b1, false));
    }
    return curvesToLoopAndSurface(chain);
}

// Corners that fall on an existing point share it, but each triangle gets three lines of its own.
// Two faces with a common edge therefore share its points and not its line, and every loop can be
// written with positive numbers.
std::vector<int> GmshInterface::SurfaceMesh3D(const std::vector<std::array<Location, 3>>& faces) {
    std::vector<int> out, lines;
    for (const auto& f : faces) {
        LocationBag corners;
        for (const Location& p : f) corners.append(p);
        std::vector<int> p = locsToPoints(corners, false);
        const int a = connectTwoPointsWithLine(p[0], p[1], true);
        const int b = connectTwoPointsWithLine(p[1], p[2], true);
        const int c = connectTwoPointsWithLine(p[2], p[0], true);
        lines.insert(lines.end(), {a, b, c});
        out.push_back(sequentialCurvesToLoopAndSurface({a, b, c}, "Gas"));
    }
    if (!out.empty()) {
        transfiniteSurfaces(out);
        transfiniteCurves(lines, 0);
    }
    return out;
}

// Builds the volume between a surface given as slices and a flat top at x = top. Two slices of
// three points give 4 band triangles, and with four sides and the top the volume has 9 surfaces.
// Slices must have equal point counts, or connectSlices fails.
GmshInterface::Gas3D GmshInterface::GasMesh3D(const std::vector<LocationSeq>& slices, double top) {
    const size_t n = slices.size();
    if (n < 2) Fail("GmshInterface: the new surface has fewer than two slices");
    Gas3D r;
    std::vector<std::vector<int>> P(n), C(n);
    P[0] = locsToPoints(slices[0], true);
    C[0] = sequentialPointsToSeqCurves(P[0]);
    for (size_t i = 1; i < n; ++i) {
        // Forced points are new, so no earlier curve touches them and the slice's curves come out
        // as plain forward lines. connectSlices and the side loops rely on that direction.
        P[i] = locsToPoints(slices[i], true);
        C[i] = sequentialPointsToSeqCurves(P[i]);
        auto [lines, band] = connectSlices(P[i - 1], C[i - 1], P[i], C[i]);
        r.band.insert(r.band.end(), band.begin(), band.end());
        r.first.push_back(lines.front());
        r.last.push_back(lines.back());
    }
    const LocationSeq& s0 = slices[0];
    const LocationSeq& sn = slices[n - 1];
    // The corner order fixes the indices used below: t[0] and t[1] lie over the first and last
    // points of slice 0, t[2] and t[3] over those of the last slice.
    LocationBag corners;
    corners.append(Location(top, s0[0].y, s0[0].z));
    corners.append(Location(top, s0[s0.count() - 1].y, s0[s0.count() - 1].z));
    corners.append(Location(top, sn[0].y, sn[0].z));
    corners.append(Location(top, sn[sn.count() - 1].y, sn[sn.count() - 1].z));
    std::vector<int> t = locsToPoints(corners, true);
    const std::vector<int>& p0 = P[0];
    const std::vector<int>& pn = P[n - 1];
    std::vector<int> surfaces = r.band;
    // Each edge of the box is created once and kept in a variable. The second side that uses it
    // passes the same number, negated where it walks the other way, so neighbouring sides share
    // the edge and the volume closes.
    auto line = [&](int a, int b) { return connectTwoPointsWithLine(a, b, true); };
    // The side over slice 0: down the first corner, along the slice, up
    // the last corner, back along the top.
    const int a0 = line(t[0], p0.front()), a1 = line(t[1], t[0]), a2 = line(p0.back(), t[1]);
    std::vector<int> loop = {a1, a0};
    loop.insert(loop.end(), C[0].begin(), C[0].end());
    loop.push_back(a2);
    surfaces.push_back(sequentialCurvesToLoopAndSurface(loop, "Gas"));
    // The side over the slices' first points.
    const int f0 = line(pn.front(), t[2]), f1 = line(t[2], t[0]);
    loop = {a0};
    loop.insert(loop.end(), r.first.begin(), r.first.end());
    loop.insert(loop.end(), {f0, f1});
    surfaces.push_back(sequentialCurvesToLoopAndSurface(loop, "Gas"));
    // The side over the last slice.
    const int l0 = line(pn.back(), t[3]), l1 = line(t[3], t[2]);
    loop = {-f0};
    loop.insert(loop.end(), C[n - 1].begin(), C[n - 1].end());
    loop.insert(loop.end(), {l0, l1});
    surfaces.push_back(sequentialCurvesToLoopAndSurface(loop, "Gas"));
    // The side over the slices' last points.
    const int b1 = line(t[3], t[1]);
    loop = {-a2};
    loop.insert(loop.end(), r.last.begin(), r.last.end());
    loop.insert(loop.end(), {l0, b1});
    surfaces.push_back(sequentialCurvesToLoopAndSurface(loop, "Gas"));
    // The top.
    surfaces.push_back(sequentialCurvesToLoopAndSurface({a1, -f1, -l1, b1}, "Gas"));
    surfacesToVolume(surfaces, "Gas");
    r.lastSlice = C[n - 1];
    r.firstSlice = C[0];
    return r;
}

// These statements act on the whole model: Coherence removes duplicate entities, and Surface{ : }
// selects the surfaces defined so far, so the call belongs after they are written.
void GmshInterface::Tmp() {
    geo_ << "Coherence;\nCoherence Mesh;\nAllSurfaces = Surface{ : };\nCompound Surface{ AllSurfaces };\n";
}

// Turns an outline into a named surface and returns its number. The outline must not repeat its
// first point at the end, since the closing curve is added here: four points give three curves and
// a fourth back to the start.
int GmshInterface::OutputRegion(const LocationBag& outline, const LocationBag& keep, const std::string& material,
                                bool preserve) {
    Region::CheckName(material);
    if (outline.count() < 3) Fail("GmshInterface: region outline of fewer than three points");
    std::vector<int> p = locsToPoints(outline, true);
    std::vector<int> c = sequentialPointsToSeqCurves(p);
    c.push_back(sequentialPointsToSeqCurves({p.back(), p.front()}).front());
    const int n = sequentialCurvesToLoopAndSurface(c, material);
    transfiniteCurves(c, 0);
    // With preserve set, the keep points are embedded in the surface so that the mesh has nodes at
    // them.
    if (preserve && keep.count() > 0) {
        std::vector<int> kept = locsToPoints(keep, true);  // written before the statement naming them
        geo_ << "Point{";
        WriteList(kept, false);
        geo_ << "} In Surface{" << n << "};\n";
    }
    return n;
}

// Extends the surface to a closed outline by adding a straight top at constant x, just below the x
// that MinX gives. The added points run from yhi to ylo, continuing a surface that runs from ylo
// to yhi.
LocationBag GasRegion(const LocationSeq& surface, double ylo, double yhi) {
    constexpr double kBand = 1e-5;
    const double x = MinX(surface).x - kBand;
    // Each piece of the top stays one edge of the mesh: longer than about
    // twice the band's height over a finely divided surface, Gmsh's
    // boundary recovery gives up on it. More pieces than the surface has
    // intervals would only refine the band where the surface is coarse.
    const int finest = std::max(10, surface.count() - 1);
    const int pieces = std::clamp(static_cast<int>(std::ceil((yhi - ylo) / (2.0 * kBand))), 10, finest);
    LocationBag out(surface);
    // The loop includes both ends, so pieces intervals need pieces + 1 points. The last takes ylo
    // itself, free of interpolation.
    for (int i = 0; i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces;
        out.append(Location(x, i == pieces ? ylo : (1.0 - t) * yhi + t * ylo, 0.0));
    }
    return out;
}
