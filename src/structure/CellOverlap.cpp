#include "structure/CellOverlap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/FiniteValues.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Options.h"

namespace {

// Directions are compared by a pseudo-angle that grows with the angle
// counter-clockwise from +x, over [0, 4) for a full turn: the order of
// directions is that of their angles, without a trigonometric call.
const double kTurn = 4.0;
// Arcs of cells that meet along one edge share its direction exactly (the
// same two points give the same pseudo-angle); this only absorbs the
// rounding of start plus span.
const double kTurnTolerance = 1e-9;

double PseudoAngle(double dx, double dy) {
    if (dy >= 0.0) return dx >= 0.0 ? dy / (dx + dy) : 1.0 - dx / (dy - dx);
    return dx < 0.0 ? 2.0 - dy / (-dx - dy) : 3.0 + dx / (dx - dy);
}

std::string RegionName(const Mesh& m) { return m.region() != nullptr ? FieldServer::RegionOf(m).pdbName() : "Gas"; }

// The corners of a face in loop order.
void Corners(const Face& f, std::vector<const Coordinate*>& out) {
    out.clear();
    const OEdge* loop = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) out.push_back(loop[i].Start()->point());
}

// The part of the turn around a point that a cell takes up at its corner
// there, counter-clockwise from the direction of its next corner to that
// of its previous one.
struct Arc {
    double start;
    double end;
    int cell;
};

CellOverlap Overlap2D(const std::vector<CellRecord<Face>>& faces) {
    CellOverlap found;
    PlanarCells cells;
    cells.at.push_back(0);
    int points = 0;
    for (const CellRecord<Face>& rec : faces) {
        const Face& f = *rec.cell;
        const OEdge* loop = f.LoopData();
        for (int k = 0; k < f.LoopCount(); ++k) {
            const Coordinate* p = loop[k].Start()->point();
            cells.corners.push_back(p->ListIndex());
            points = std::max(points, p->ListIndex() + 1);
        }
        cells.at.push_back(cells.corners.size());
    }
    cells.points.resize(static_cast<size_t>(points));
    for (const CellRecord<Face>& rec : faces) {
        const OEdge* loop = rec.cell->LoopData();
        for (int k = 0; k < rec.cell->LoopCount(); ++k) {
            const Coordinate* p = loop[k].Start()->point();
            cells.points[static_cast<size_t>(p->ListIndex())] = *p;
        }
    }
    // Each region's turn: the sign of its cells' total area.
    int meshes = 0;
    for (const CellRecord<Face>& f : faces) meshes = std::max(meshes, f.cell->mesh()->Index() + 1);
    std::vector<double> total(static_cast<size_t>(meshes), 0.0);
    std::vector<double> area(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        area[i] = PlanarArea(cells, i);
        total[static_cast<size_t>(faces[i].cell->mesh()->Index())] += area[i];
    }
    cells.reversed.resize(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const Mesh& m = *faces[i].cell->mesh();
        const double turn = total[static_cast<size_t>(m.Index())];
        cells.reversed[i] = turn < 0.0;
        if (area[i] * turn >= 0.0) continue;
        found.line = faces[i].line;
        found.what = "the " + RegionName(m) + " cell turns the other way from the other cells of " + RegionName(m) +
                     " (clockwise among counter-clockwise ones): it folds over its neighbours";
        return found;
    }
    const PlanarOverlap o = FindPlanarOverlap(cells);
    if (o.a < 0) return found;
    if (o.point < 0) {
        found.line = faces.back().line;
        found.what = o.what;
        return found;
    }
    const CellRecord<Face>& fa = faces[static_cast<size_t>(o.a)];
    const CellRecord<Face>& fb = faces[static_cast<size_t>(o.b)];
    const CellRecord<Face>& later = fa.line > fb.line ? fa : fb;
    const CellRecord<Face>& earlier = fa.line > fb.line ? fb : fa;
    found.line = later.line;
    found.what = "the " + RegionName(*later.cell->mesh()) + " cell overlaps the " + RegionName(*earlier.cell->mesh()) +
                 " cell of line " + std::to_string(earlier.line) + " at point " + std::to_string(o.point) + " (" +
                 PositionText(cells.points[static_cast<size_t>(o.point)], 2) + "): cells fold over each other";
    return found;
}

CellOverlap Overlap3D(const std::vector<CellRecord<Volume>>& volumes) {
    CellOverlap found;
    std::unordered_map<const Volume*, int> line;
    line.reserve(volumes.size());
    for (const CellRecord<Volume>& v : volumes) line.emplace(v.cell, v.line);
    std::vector<const Coordinate*> c;
    for (const CellRecord<Volume>& rec : volumes) {
        const Volume& v = *rec.cell;
        Face* const* faces = v.FaceData();
        for (int i = 0; i < v.FaceCount(); ++i) {
            const Face& f = *faces[i];
            if (f.VolLength() != 2) continue;
            const Volume* other = nullptr;
            for (Volume* w : f.volumeList())
                if (w != &v) other = w;
            // Each pair once: from the volume read later.
            auto it = other != nullptr ? line.find(other) : line.end();
            if (it == line.end() || it->second > rec.line) continue;
            Corners(f, c);
            const Location a = *c[0];
            const Location n = (Location(*c[1]) - a).Cross(Location(*c[2]) - a);
            const double s1 = n.Dot(v.position() - a);
            const double s2 = n.Dot(other->position() - a);
            if (s1 * s2 <= 0.0) continue;
            found.line = rec.line;
            found.what = "the " + RegionName(*v.mesh()) + " volume lies on the same side of a face as the volume of line " +
                         std::to_string(it->second) + " (at " + PositionText(f.position(), 3) +
                         "): cells fold over each other";
            return found;
        }
    }
    return found;
}

}  // namespace

double PlanarArea(const PlanarCells& cells, size_t i) {
    double a = 0.0;
    const size_t b = cells.at[i], e = cells.at[i + 1];
    for (size_t j = b; j < e; ++j) {
        const Location& p = cells.points[static_cast<size_t>(cells.corners[j])];
        const Location& q = cells.points[static_cast<size_t>(cells.corners[j + 1 < e ? j + 1 : b])];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

PlanarOverlap FindPlanarOverlap(const PlanarCells& cells) {
    PlanarOverlap found;
    const size_t count = cells.at.size() - 1;
    const size_t points = cells.points.size();
    // The arcs of each point, bucketed by point number (a counting sort).
    std::vector<int> first(points + 1, 0);
    for (int p : cells.corners) ++first[static_cast<size_t>(p) + 1];
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    std::vector<Arc> arcs(cells.corners.size());
    std::vector<int> fill(first.begin(), first.end() - 1);
    double covered = 0.0;
    for (size_t i = 0; i < count; ++i) {
        covered += std::fabs(PlanarArea(cells, i));
        const bool ccw = cells.reversed.empty() || !cells.reversed[i];
        const size_t b = cells.at[i], k = cells.at[i + 1] - b;
        for (size_t j = 0; j < k; ++j) {
            const int id = cells.corners[b + j];
            const Location& p = cells.points[static_cast<size_t>(id)];
            const Location& next = cells.points[static_cast<size_t>(cells.corners[b + (ccw ? (j + 1) % k : (j + k - 1) % k)])];
            const Location& prev = cells.points[static_cast<size_t>(cells.corners[b + (ccw ? (j + k - 1) % k : (j + 1) % k)])];
            const double start = PseudoAngle(next.x - p.x, next.y - p.y);
            // Both neighbours in one direction (a sliver seen from a point
            // far off, flat at this precision) take up nothing, not the
            // whole turn; the mesh judges its area when it makes it.
            double span = PseudoAngle(prev.x - p.x, prev.y - p.y) - start;
            if (span < 0.0) span += kTurn;
            arcs[static_cast<size_t>(fill[static_cast<size_t>(id)]++)] = {start, start + span, static_cast<int>(i)};
        }
    }
    for (size_t p = 0; p < points; ++p) {
        auto b = arcs.begin() + first[p];
        auto e = arcs.begin() + first[p + 1];
        if (e - b < 2) continue;
        std::sort(b, e, [](const Arc& x, const Arc& y) { return x.start < y.start; });
        const Arc* over = nullptr;
        const Arc* under = nullptr;
        for (auto a = b; a + 1 < e && over == nullptr; ++a)
            if (a->end > (a + 1)->start + kTurnTolerance) {
                over = &*a;
                under = &*(a + 1);
            }
        if (over == nullptr && (e - 1)->end > b->start + kTurn + kTurnTolerance) {
            over = &*(e - 1);
            under = &*b;
        }
        if (over != nullptr) {
            found.a = over->cell;
            found.b = under->cell;
            found.point = static_cast<int>(p);
            return found;
        }
    }
    // Cells side by side at every point may still lie over others far
    // off (two groups of cells that share no point): then together they cover more
    // than the box their points span.
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    for (int id : cells.corners) {
        const Location& p = cells.points[static_cast<size_t>(id)];
        xlo = std::min(xlo, p.x);
        xhi = std::max(xhi, p.x);
        ylo = std::min(ylo, p.y);
        yhi = std::max(yhi, p.y);
    }
    const double box = (xhi - xlo) * (yhi - ylo);
    if (count > 0 && covered > box * (1.0 + 1e-9)) {
        const double unit2 = simopts.lengthScale * simopts.lengthScale;
        const std::string unit = std::string(" square ") + simopts.unitName;
        std::ostringstream os;
        os << "the cells cover " << covered / unit2 << unit << ", more than the " << box / unit2 << unit
           << " of the box their points span: cells overlap";
        found.a = static_cast<int>(count - 1);
        found.what = os.str();
    }
    return found;
}

CellOverlap CheckCellOverlap(int dimension, const std::vector<CellRecord<Face>>& faces,
                             const std::vector<CellRecord<Volume>>& volumes) {
    if (dimension == 3) return Overlap3D(volumes);
    if (dimension == 2) return Overlap2D(faces);
    return {};
}
