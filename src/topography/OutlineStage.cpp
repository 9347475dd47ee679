/*
 * Turns mesh nodes and level-set contours into point loops and tests those loops before meshing.
 * The positions gathered from the bulk meshes serve twice: they are inserted into a chain's
 * segments, and they are given to the outline check so that it keeps them distinct. Both uses take
 * the tolerance as an argument, so a caller should pass the same value to each. No state is held
 * between calls; results come back as new sequences, and a failed check is reported by an
 * exception.
 */
#include "topography/OutlineStage.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Outline.h"
#include "shell/Error.h"

double OutlineTolerance(double h) { return 1e-3 * h; }

// A position shared by several meshes is listed once for each of them, so the result can hold
// exact duplicates.
std::vector<Location> KeptPoints(FieldServer& f, const Mesh* skip) {
    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double eps = Location::epsilon;
    // Only a node on its region's border can lie on another region's
    // outline: its point holds a node of another mesh, or it stands on a
    // side of the structure. A node inside its region can lie within the
    // tolerance of that border (the thin cells a refinement packs against
    // it), and put into an outline there it took the outline through the
    // region's cells.
    auto onBorder = [&](const Node& n) {
        if (n.point() != nullptr && n.point()->nodes().count() > 1) return true;
        const Location& q = n.position();
        return std::fabs(q.x - lo.x) <= eps || std::fabs(q.x - hi.x) <= eps || std::fabs(q.y - lo.y) <= eps ||
               std::fabs(q.y - hi.y) <= eps;
    };
    std::vector<Location> out;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m == skip || m == f.gasMesh()) continue;
        for (Node* n : m->Nodes())
            if (n != nullptr && onBorder(*n)) out.push_back(n->position());
    }
    return out;
}

LocationSeq ConformToPoints(const LocationSeq& chain, bool closed, const std::vector<Location>& kept, double tol) {
    LocationSeq out;
    const int n = chain.count();
    for (int i = 0; i < n; ++i) {
        out.append(chain[i]);
        if (i + 1 == n && !closed) break;
        const Location& a = chain[i];
        const Location& b = chain[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        // A zero-length segment has no direction to project on and would divide by zero below; its
        // start point is already in the output.
        if (!(l2 > 0)) continue;
        const double len = std::sqrt(l2);
        std::vector<std::pair<double, Location>> on;
        for (const Location& p : kept) {
            if (p.x < std::min(a.x, b.x) - tol || p.x > std::max(a.x, b.x) + tol || p.y < std::min(a.y, b.y) - tol ||
                p.y > std::max(a.y, b.y) + tol)
                continue;
            const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
            // t times len is the distance from a along the segment. With a at (0,0), b at (4,0), p
            // at (1,0.001) and tol 0.01, t is 0.25, the distances to the ends are 1 and 3, and d
            // is 0.001, so p goes in.
            if (t * len <= tol || (1 - t) * len <= tol) continue;
            const double d = std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
            if (d <= tol) on.emplace_back(t, p);
        }
        // The kept position itself is inserted, not its foot on the segment, so the chain bends by
        // up to tol to run through the node.
        std::sort(on.begin(), on.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
        for (size_t k = 0; k < on.size(); ++k)
            if (k == 0 || on[k].second.Distance(on[k - 1].second) > 0.0) out.append(on[k].second);
    }
    return out;
}

void CheckMesherOutline(const std::vector<std::pair<LocationSeq, int>>& loops, double tol,
                        const std::vector<Location>& kept) {
    Outline outline(tol);
    outline.AddKeptPoints(kept);
    for (const auto& [loop, material] : loops) {
        std::vector<Location> pts;
        for (int i = 0; i < loop.count(); ++i) pts.push_back(loop[i]);
        outline.AddLoop(pts, material);
    }
    const OutlineFault fault = outline.Check();
    if (!fault) return;
    std::ostringstream x, y;
    // Seventeen significant digits let the coordinates be read back as exactly the same doubles.
    x.precision(17);
    y.precision(17);
    x << fault.where.x;
    y << fault.where.y;
    throw TervanError("the outline handed to the mesher has " + fault.Describe(),
                      {"TERVAN", "OUTLINE", x.str(), y.str()});
}

// The surface must hold at least one point, since its first is read unconditionally. Height grows
// towards smaller x, hence the minimum.
LocationSeq GasLoop(const LocationSeq& surface) {
    LocationSeq gas = surface;
    double top = gas[0].x;
    for (int i = 0; i < gas.count(); ++i) top = std::min(top, gas[i].x);
    top -= 1e-5;
    // The corner over the last point comes first, so the loop runs on round without crossing
    // itself. A surface from (0,0) to (0,1) gains (-1e-5,1), then (-1e-5,0).
    gas.append(Location(top, surface[surface.count() - 1].y, 0.0));
    gas.append(Location(top, surface[0].y, 0.0));
    return gas;
}
