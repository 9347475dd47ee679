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

const double kTwoPi = 2.0 * M_PI;
// Arcs of cells that meet along one edge share its direction exactly (the
// same two points give the same angle); this only absorbs the rounding of
// start plus span.
const double kAngleTolerance = 1e-9;

std::string RegionName(const Mesh& m) { return m.region() != nullptr ? FieldServer::RegionOf(m).pdbName() : "Gas"; }

// The corners of a face in loop order.
void Corners(const Face& f, std::vector<const Coordinate*>& out) {
    out.clear();
    const OEdge* loop = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) out.push_back(loop[i].Start()->point());
}

double SignedArea(const std::vector<const Coordinate*>& c) {
    double a = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
        const Coordinate& p = *c[i];
        const Coordinate& q = *c[(i + 1) % c.size()];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return 0.5 * a;
}

// The angle a cell takes up at one of its corners, turning counter-clockwise
// from the direction of its next corner to that of its previous one.
struct Arc {
    double start;
    double end;
    int cell;
};

CellOverlap Overlap2D(const std::vector<CellRecord<Face>>& faces) {
    CellOverlap found;
    // Each region's turn: the sign of its cells' total area.
    std::unordered_map<const Mesh*, double> total;
    std::vector<double> area(faces.size());
    std::vector<const Coordinate*> c;
    int points = 0;
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    for (size_t i = 0; i < faces.size(); ++i) {
        Corners(*faces[i].cell, c);
        area[i] = SignedArea(c);
        total[faces[i].cell->mesh()] += area[i];
        for (const Coordinate* p : c) {
            points = std::max(points, p->ListIndex() + 1);
            xlo = std::min(xlo, p->x());
            xhi = std::max(xhi, p->x());
            ylo = std::min(ylo, p->y());
            yhi = std::max(yhi, p->y());
        }
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        const Mesh& m = *faces[i].cell->mesh();
        if (area[i] * total[&m] < 0.0) {
            found.line = faces[i].line;
            found.what = "the " + RegionName(m) + " cell turns the other way from the other cells of " +
                         RegionName(m) + " (clockwise among counter-clockwise ones): it folds over its neighbours";
            return found;
        }
    }
    // The arcs of each point, bucketed by point number (a counting sort).
    std::vector<int> first(static_cast<size_t>(points) + 1, 0);
    for (const CellRecord<Face>& f : faces) {
        Corners(*f.cell, c);
        for (const Coordinate* p : c) ++first[static_cast<size_t>(p->ListIndex()) + 1];
    }
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    std::vector<Arc> arcs(static_cast<size_t>(first.back()));
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < faces.size(); ++i) {
        Corners(*faces[i].cell, c);
        const bool ccw = total[faces[i].cell->mesh()] >= 0.0;
        const size_t k = c.size();
        for (size_t j = 0; j < k; ++j) {
            const Coordinate& at = *c[j];
            const Coordinate& next = *c[ccw ? (j + 1) % k : (j + k - 1) % k];
            const Coordinate& prev = *c[ccw ? (j + k - 1) % k : (j + 1) % k];
            const double start = std::atan2(next.y() - at.y(), next.x() - at.x());
            double span = std::atan2(prev.y() - at.y(), prev.x() - at.x()) - start;
            if (span <= 0.0) span += kTwoPi;
            arcs[static_cast<size_t>(fill[static_cast<size_t>(at.ListIndex())]++)] = {start, start + span,
                                                                                      static_cast<int>(i)};
        }
    }
    auto overlap = [&](const Arc& a, const Arc& b, int point) {
        const CellRecord<Face>& fa = faces[static_cast<size_t>(a.cell)];
        const CellRecord<Face>& fb = faces[static_cast<size_t>(b.cell)];
        const CellRecord<Face>& later = fa.line > fb.line ? fa : fb;
        const CellRecord<Face>& earlier = fa.line > fb.line ? fb : fa;
        const Coordinate* p = nullptr;
        Corners(*later.cell, c);
        for (const Coordinate* q : c)
            if (q->ListIndex() == point) p = q;
        found.line = later.line;
        found.what = "the " + RegionName(*later.cell->mesh()) + " cell overlaps the " +
                     RegionName(*earlier.cell->mesh()) + " cell of line " + std::to_string(earlier.line) +
                     " at point " + std::to_string(point) + " (" + PositionText(*p, 2) +
                     "): cells fold over each other";
    };
    for (int p = 0; p < points; ++p) {
        auto b = arcs.begin() + first[static_cast<size_t>(p)];
        auto e = arcs.begin() + first[static_cast<size_t>(p) + 1];
        if (e - b < 1) continue;
        std::sort(b, e, [](const Arc& x, const Arc& y) { return x.start < y.start; });
        for (auto a = b; a + 1 < e; ++a)
            if (a->end > (a + 1)->start + kAngleTolerance) {
                overlap(*a, *(a + 1), p);
                return found;
            }
        if ((e - 1)->end > b->start + kTwoPi + kAngleTolerance && e - b > 1) {
            overlap(*(e - 1), *b, p);
            return found;
        }
    }
    // Cells side by side at every point may still lie over others far
    // off (two pieces that share no point): then together they cover more
    // than the box their points span.
    double covered = 0.0;
    for (double a : area) covered += std::fabs(a);
    const double box = (xhi - xlo) * (yhi - ylo);
    if (!faces.empty() && covered > box * (1.0 + 1e-9)) {
        const double unit2 = simopts.lengthScale * simopts.lengthScale;
        const std::string unit = std::string(" square ") + simopts.unitName;
        std::ostringstream os;
        os << "the cells cover " << covered / unit2 << unit << ", more than the " << box / unit2 << unit
           << " of the box their points span: cells overlap";
        found.line = faces.back().line;
        found.what = os.str();
    }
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

CellOverlap CheckCellOverlap(int dimension, const std::vector<CellRecord<Face>>& faces,
                             const std::vector<CellRecord<Volume>>& volumes) {
    if (dimension == 3) return Overlap3D(volumes);
    if (dimension == 2) return Overlap2D(faces);
    return {};
}
