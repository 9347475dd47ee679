#include "topography/EtchBack3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doping/SurfaceMask.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelSet.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "mesh/ReflectSide.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "topography/GmshInterface.h"
#include "topography/GmshRemesh.h"

namespace {

const std::vector<std::string> kCode = {"TERVAN", "REMESH"};

// A point in the user's length unit, for messages.
std::string Where(const Location& p) {
    const double s = simopts.lengthScale;
    char buf[96];
    std::snprintf(buf, sizeof buf, "x=%g y=%g z=%g", p.x / s, p.y / s, p.z / s);
    return buf;
}

// The depth (x) of the level set's zero surface over the point p: the first
// place, going down from the grid's top along the line of p's y and z,
// where the level set reaches the material (zero or below). +infinity when
// it does not before p's own depth.
double SurfaceDepthOver(AniMesh& grid, RealData& field, const Location& p, double step) {
    Location lo, hi;
    grid.BoundingBox(lo, hi);
    // A point on a side of the grid is looked up just inside it.
    const double ty = 1e-9 * (hi.y - lo.y), tz = 1e-9 * (hi.z - lo.z);
    const double y = std::clamp(p.y, lo.y + ty, hi.y - ty);
    const double z = hi.z > lo.z ? std::clamp(p.z, lo.z + tz, hi.z - tz) : p.z;
    auto level = [&](double x) { return Grad(grid, field, Location(x, y, z)); };
    double above = lo.x;
    if (level(above) <= 0.0) return above;
    const double span = p.x - lo.x;
    if (!(span > 0.0)) return std::numeric_limits<double>::infinity();
    const double steps = std::min(1e5, std::max(1.0, std::ceil(step > 0.0 ? span / step : 1e5)));
    for (long i = 1; i <= static_cast<long>(steps); ++i) {
        const double at = i == static_cast<long>(steps) ? p.x : lo.x + span * (static_cast<double>(i) / steps);
        if (level(at) <= 0.0) {
            double below = at;
            for (int k = 0; k < 60 && below - above > 1e-6 * step; ++k) {
                const double mid = 0.5 * (above + below);
                (level(mid) <= 0.0 ? below : above) = mid;
            }
            return below;
        }
        above = at;
    }
    return std::numeric_limits<double>::infinity();
}

// The point at which to read the layer over p when a mask's edges decide
// the walls: p itself when every corner of the level set's cell around p
// (in y and z) lies on p's side of the mask's edge, else the nearest
// corner that does (the layer in a window, or under the mask, is the same
// from column to column). p itself when no corner does (a sliver of the
// mask narrower than a cell).
Location ColumnPoint(AniMesh& grid, const SurfaceMask& mask, const Location& p) {
    const bool covered = mask.Masked(p);
    const std::vector<double>& ys = grid.Lines(1);
    const std::vector<double>& zs = grid.Lines(2);
    auto around = [](const std::vector<double>& lines, double v) {
        if (lines.size() < 2) return std::vector<double>(lines.begin(), lines.end());
        auto hi = std::upper_bound(lines.begin(), lines.end(), v);
        if (hi == lines.begin()) ++hi;
        if (hi == lines.end()) --hi;
        return std::vector<double>{*(hi - 1), *hi};
    };
    const std::vector<double> cy = around(ys, p.y);
    const std::vector<double> cz = zs.empty() ? std::vector<double>{p.z} : around(zs, p.z);
    bool mixed = false;
    Location best = p;
    double nearest = std::numeric_limits<double>::infinity();
    for (const double y : cy)
        for (const double z : cz) {
            const Location q(p.x, y, z);
            if (mask.Masked(q) != covered) {
                mixed = true;
                continue;
            }
            const double d = std::hypot(q.y - p.y, q.z - p.z);
            if (d < nearest) {
                nearest = d;
                best = q;
            }
        }
    return mixed ? best : p;
}

// The thickness of the material's layer over the point p in the structure
// f (before the etch): from p up to where the material ends, found in
// steps of `step`, then halved.
double LayerOver(FieldServer& f, const Material& material, const Location& p, double step) {
    const int id = material.number();
    auto in = [&](double x) { return f.MatIDNum(Location(x, p.y, p.z)) == id; };
    const double h = std::max(step, 1e-12);
    const double first = 1e-3 * h;
    if (!in(p.x - first)) return 0.0;
    double inside = p.x - first, outside = inside - h;
    while (in(outside)) {
        inside = outside;
        outside -= h;
    }
    for (int k = 0; k < 40 && inside - outside > 1e-6 * h; ++k) {
        const double mid = 0.5 * (inside + outside);
        (in(mid) ? inside : outside) = mid;
    }
    return p.x - inside;
}

// The distance up from p (towards smaller x) to the first point where the
// level set lies above zero (the gas), found in steps of `step`; at most
// `limit`.
double OpenAbove(AniMesh& grid, RealData& field, const Location& p, double limit, double step) {
    auto level = [&](double x) { return Grad(grid, field, Location(x, p.y, p.z)); };
    if (!(limit > 0.0) || level(p.x) > 0.0) return 0.0;
    const double h = std::max(step, 1e-12);
    double inside = p.x;
    for (;;) {
        const double next = std::max(p.x - limit, inside - h);
        if (level(next) > 0.0) {
            double outside = next;
            for (int k = 0; k < 40 && inside - outside > 1e-6 * h; ++k) {
                const double mid = 0.5 * (inside + outside);
                (level(mid) > 0.0 ? outside : inside) = mid;
            }
            return p.x - inside;
        }
        if (next <= p.x - limit) return limit;
        inside = next;
    }
}

// The runs of the covering materials in f's column over `from` (the top of
// the etched material's layer there), going up until a point of none of
// them: each run's length is added to its material's place in `t`. False
// when a run comes below one of a material listed before it.
bool CoverOver(FieldServer& f, const std::vector<const Material*>& covering, const Location& from, double step,
               std::vector<double>& t) {
    const double h = std::max(step, 1e-12);
    auto slot = [&](double x) {
        const int id = f.MatIDNum(Location(x, from.y, from.z));
        for (size_t j = 0; j < covering.size(); ++j)
            if (covering[j]->number() == id) return static_cast<int>(j);
        return -1;
    };
    double bottom = from.x;
    size_t last = 0;
    for (int runs = 0; runs < 64; ++runs) {
        const int j = slot(bottom - 1e-3 * h);
        if (j < 0) return true;
        if (static_cast<size_t>(j) < last) return false;
        last = static_cast<size_t>(j);
        double inside = bottom - 1e-3 * h, outside = inside - h;
        while (slot(outside) == j) {
            inside = outside;
            outside -= h;
        }
        for (int k = 0; k < 40 && inside - outside > 1e-6 * h; ++k) {
            const double mid = 0.5 * (inside + outside);
            (slot(mid) == j ? inside : outside) = mid;
        }
        t[static_cast<size_t>(j)] += bottom - inside;
        bottom = inside;
    }
    return true;
}

// The volume of the material's regions in f.
double VolumeOf(FieldServer& f, const Material& material) {
    double v = 0.0;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || &FieldServer::RegionOf(*m) != &material) continue;
        ElementIter it = m->elements();
        while (++it) {
            NodeSeq ns;
            it.current()->nodes(ns);
            if (ns.count() != 4) continue;
            const Location a = ns[0]->position();
            const Location b = ns[1]->position() - a, c = ns[2]->position() - a, d = ns[3]->position() - a;
            v += std::fabs(b.x * (c.y * d.z - c.z * d.y) - b.y * (c.x * d.z - c.z * d.x) +
                           b.z * (c.x * d.y - c.y * d.x)) / 6.0;
        }
    }
    return v;
}

struct Triangle {
    std::array<Location, 3> corner;
    std::array<Edge*, 3> edge;  // edge[i] joins corner[i] and corner[i + 1]
};

// The writer's points by exact location, and lines shared by every surface
// that runs along them.
class Points {
public:
    Points(GmshInterface& g, double size) : g_(g), size_(size) {}
    int At(const Location& p) {
        auto it = ids_.find(p);
        if (it != ids_.end()) return it->second;
        const int id = g_.addPoint(p, size_);
        ids_.emplace(p, id);
        return id;
    }
    // A plane surface over the closed polygon; the Lines it made or reused
    // go to `lines` when that is given.
    int Polygon(const std::vector<Location>& corners, std::vector<int>* lines = nullptr) {
        std::vector<int> loop;
        for (size_t i = 0; i < corners.size(); ++i) {
            const int c = g_.connectTwoPointsWithLine(At(corners[i]), At(corners[(i + 1) % corners.size()]), false);
            loop.push_back(c);
            if (lines != nullptr) lines->push_back(std::abs(c));
        }
        return g_.sequentialCurvesToLoopAndSurface(loop, "Gas");
    }

private:
    GmshInterface& g_;
    double size_;
    std::map<Location, int, LocationLess> ids_;
};

bool Same(const Location& a, const Location& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

double DeepestZero(AniMesh& grid, RealData& field) {
    double deepest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < grid.nx(); ++i)
        for (int j = 0; j < grid.ny(); ++j)
            for (int k = 0; k < grid.nz(); ++k) {
                Node* a = grid.At(i, j, k);
                if (a == nullptr) continue;
                const double va = field[*a];
                if (va == 0.0) deepest = std::max(deepest, a->position().x);
                for (Node* b : {grid.At(i + 1, j, k), grid.At(i, j + 1, k), grid.At(i, j, k + 1)}) {
                    if (b == nullptr) continue;
                    const double vb = field[*b];
                    if ((va < 0.0 && vb > 0.0) || (va > 0.0 && vb < 0.0)) {
                        const double s = va / (va - vb);
                        deepest = std::max(deepest, a->position().x + s * (b->position().x - a->position().x));
                    }
                }
            }
    return deepest;
}

void MeshEtchBack3D(AniMesh& grid, RealData& field, const Material& material, FieldServer* original,
                    const SurfaceMask* columns, const std::vector<const Material*>& covering, double depth) {
    FieldServer& f = *fs;
    std::vector<std::string> names = {material.plName(), "Gas"};
    for (const Material* m : covering) names.push_back(m->plName());
    GmshInterface::CheckNames(names);
    MeshTopSurface top;
    if (top.faces().count() == 0) throw TervanError("the structure has no top surface", kCode);

    // The level set tells no finer than a tenth of its grid's spacing: a
    // layer thinner than that is no layer.
    const double resolution = 0.1 * grid.MinGridSpace();
    const double step = 0.5 * grid.MinGridSpace();
    FieldServer& before = original != nullptr ? *original : f;
    auto layerAt = [&](const Location& p) {
        // Under the mask of an etch straight down the layer is as it was.
        if (columns != nullptr && columns->Masked(p)) return LayerOver(before, material, p, step);
        const double x = SurfaceDepthOver(grid, field, columns != nullptr ? ColumnPoint(grid, *columns, p) : p, step);
        return std::isfinite(x) ? std::max(0.0, p.x - x) : 0.0;
    };
    // The layers put back over a point, from the bottom up: the material;
    // with covering materials (which lay over the material and were taken
    // off with it) the gas the etch opened under them, then each covering
    // material as it was in the column. The material then reaches up to
    // the first gas over the point, within what it held before; the
    // covering layers rest on what it held.
    const size_t slots = covering.empty() ? 1 : 2 + covering.size();
    // The covering layers' greatest thickness over a point of the top.
    double fullCover = 0.0;
    if (!covering.empty()) {
        for (Face* face : top.faces()) {
            NodeSeq ns(4);
            face->nodes(ns);
            for (Node* n : ns) {
                const Location p = n->position();
                std::vector<double> cover(covering.size(), 0.0);
                const double held = LayerOver(before, material, p, step);
                CoverOver(before, covering, Location(p.x - held, p.y, p.z), step, cover);
                double over = 0.0;
                for (double v : cover) over += v;
                fullCover = std::max(fullCover, over);
            }
        }
    }
    auto thicknessAt = [&](const Location& p) {
        std::vector<double> t(slots, 0.0);
        if (covering.empty()) {
            t[0] = layerAt(p);
            return t;
        }
        const double held = LayerOver(before, material, p, step);
        std::vector<double> cover(covering.size(), 0.0);
        if (!CoverOver(before, covering, Location(p.x - held, p.y, p.z), step, cover))
            throw TervanError("etch: the layers over the " + material.pdbName() + " at " + Where(p) +
                                  " lie in another order than elsewhere; the three-dimensional remeshing puts "
                                  "them back in one order: etch the " + material.pdbName() +
                                  " where one layer covers it, or strip the layers over it first",
                              kCode);
        double over = 0.0;
        for (size_t j = 0; j < cover.size(); ++j) {
            t[2 + j] = cover[j];
            over += cover[j];
        }
        if (columns == nullptr && depth > 0.0) {
            // Straight down through a hard mask's own window. The mask's
            // wall is a slope one cell wide that holds the volume of an
            // upright one, and the level set's front stops at its foot
            // (its wall leaning across the cell there): under the slope the
            // etch takes the share of the depth that the mask lacks, so
            // that the hole holds the window's volume, its wall a slope
            // under the mask's.
            const double open = fullCover > 0.0 ? std::clamp(1.0 - over / fullCover, 0.0, 1.0) : 1.0;
            t[0] = held - std::min(held, depth) * open;
        } else if (columns != nullptr) {
            // Through the mask's window: under the mask the layer is as it
            // was; in the window, also under the foot of the covering
            // layer's wall (a slope that leans into the window by part of
            // a cell, which the level set's front did not pass), the etch
            // straight down takes it by its depth from the top of what the
            // material held.
            if (columns->Masked(p)) t[0] = held;
            else t[0] = depth > 0.0 ? std::max(0.0, held - depth) : std::min(held, layerAt(p));
        } else if (!(over > resolution)) {
            t[0] = layerAt(p);
        } else {
            // Going up from the point: where the front went under the
            // covering layer, the gas it opened is put back under it.
            t[0] = OpenAbove(grid, field, p, held, step);
            t[1] = held - t[0];
        }
        // Straight down, the covering layer's sloped foot comes down onto
        // what the etch left under it (a gap there would be a pocket of
        // gas of its own, closed but for the slope's edge).
        return t;
    };

    std::vector<Triangle> faces;
    std::vector<bool> steepFace;
    std::vector<const Face*> faceOf;
    double edgeSum = 0.0;
    int edgeCount = 0;
    for (Face* face : top.faces()) {
        OEdgeSeq edges;
        face->edges(edges);
        if (edges.count() != 3) throw TervanError("the top surface holds a face that is not a triangle", kCode);
        Triangle t;
        for (int i = 0; i < 3; ++i) {
            t.corner[i] = edges[i].Start()->position();
            t.edge[i] = edges[i].edge;
            edgeSum += edges[i].edge->Length();
            ++edgeCount;
        }
        const Location u = t.corner[1] - t.corner[0], v = t.corner[2] - t.corner[0];
        const double nx = u.y * v.z - u.z * v.y, ny = u.z * v.x - u.x * v.z, nz = u.x * v.y - u.y * v.x;
        // A face steeper than about 84 degrees is a wall: lifting along x
        // would slide it along itself.
        steepFace.push_back(std::fabs(nx) <= 0.1 * std::sqrt(nx * nx + ny * ny + nz * nz));
        faces.push_back(t);
        faceOf.push_back(face);
    }

    // The layer's thickness at a point of the top surface is its mean over
    // the faces around the point, weighted by the point's hat function
    // (the linear function that is 1 there and 0 at the faces' other
    // corners). The piecewise-linear layer then holds the level set's
    // volume wherever a wall's foot falls between or on the grid's lines;
    // a wall is a slope one cell of the top surface wide. Sampling a point
    // alone would instead put the foot on the next line, and the slope to
    // it would be excess of up to half a cell times the wall's height.
    // Walls are left out: lifting along x does not move them.
    std::map<Location, std::pair<std::vector<double>, double>, LocationLess> weighted;
    const double sample = 0.5 * grid.MinGridSpace();
    for (size_t i = 0; i < faces.size(); ++i) {
        if (steepFace[i]) continue;
        const std::array<Location, 3>& c = faces[i].corner;
        double longest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Location d = c[static_cast<size_t>((k + 1) % 3)] - c[static_cast<size_t>(k)];
            longest = std::max(longest, std::hypot(d.y, d.z));
        }
        // Sub-triangles no wider than half the level set's spacing, which
        // tells nothing finer; at most 24 to a side.
        const int n = static_cast<int>(std::clamp(std::ceil(longest / sample), 1.0, 24.0));
        const double sub = 1.0 / static_cast<double>(n);
        for (int a = 0; a < n; ++a) {
            for (int b = 0; a + b < n; ++b) {
                // The upright sub-triangle at (a, b) and, but for the last
                // of a row, the inverted one beside it: both have the same
                // area, and each is sampled at its centroid.
                for (int flip = 0; flip < (a + b + 1 < n ? 2 : 1); ++flip) {
                    const double l1 = (static_cast<double>(a) + (flip ? 2.0 : 1.0) / 3.0) * sub;
                    const double l2 = (static_cast<double>(b) + (flip ? 2.0 : 1.0) / 3.0) * sub;
                    const double l0 = 1.0 - l1 - l2;
                    const Location q = c[0] * l0 + c[1] * l1 + c[2] * l2;
                    const std::vector<double> t = thicknessAt(q);
                    const double w[3] = {l0, l1, l2};
                    for (size_t k = 0; k < 3; ++k) {
                        std::pair<std::vector<double>, double>& acc = weighted[c[k]];
                        acc.first.resize(slots, 0.0);
                        for (size_t j = 0; j < slots; ++j) acc.first[j] += w[k] * t[j];
                        acc.second += w[k];
                    }
                }
            }
        }
    }
    auto meanAt = [&](const Location& p) {
        auto mean = weighted.find(p);
        std::vector<double> t;
        if (mean != weighted.end() && mean->second.second > 0.0) {
            t = mean->second.first;
            for (double& v : t) v /= mean->second.second;
        } else {
            t = thicknessAt(p);
        }
        return t;
    };
    // The covering layers go back with the volume they had: their
    // thickness, read at the points of another surface than the one they
    // lay on, is scaled to it (the layer over a face holds its area across
    // x times its corners' mean thickness).
    std::vector<double> scale(slots, 1.0);
    if (!covering.empty()) {
        std::vector<double> rebuilt(slots, 0.0);
        std::map<Location, std::vector<double>, LocationLess> means;
        for (const Triangle& t : faces) {
            const Location u = t.corner[1] - t.corner[0], v = t.corner[2] - t.corner[0];
            const double area = 0.5 * std::fabs(u.y * v.z - u.z * v.y);
            for (const Location& c : t.corner) {
                auto it = means.find(c);
                if (it == means.end()) it = means.emplace(c, meanAt(c)).first;
                for (size_t j = 2; j < slots; ++j)
                    if (it->second[j] > resolution) rebuilt[j] += area * it->second[j] / 3.0;
            }
        }
        for (size_t j = 2; j < slots; ++j) {
            const double held = VolumeOf(before, *covering[j - 2]) - VolumeOf(f, *covering[j - 2]);
            if (rebuilt[j] > 0.0 && held > 0.0) scale[j] = held / rebuilt[j];
        }
    }
    // The surfaces over a point: level 0 the point itself, level j + 1 the
    // top of the j-th layer over it; raise() the top of them all.
    std::map<Location, std::vector<Location>, LocationLess> lifted;
    auto levels = [&](const Location& p) -> const std::vector<Location>& {
        auto it = lifted.find(p);
        if (it != lifted.end()) return it->second;
        std::vector<double> t = meanAt(p);
        std::vector<Location> at = {p};
        for (size_t j = 0; j < slots; ++j) {
            const Location& below = at.back();
            const double h = t[j] > resolution ? t[j] * scale[j] : 0.0;
            at.push_back(h > 0.0 ? Location(below.x - h, below.y, below.z) : below);
        }
        return lifted.emplace(p, at).first->second;
    };
    auto raise = [&](const Location& p) { return levels(p).back(); };
    // Whether layer j has a thickness over p.
    auto thick = [&](const Location& p, size_t j) { return !Same(levels(p)[j + 1], levels(p)[j]); };

    for (size_t i = 0; i < faces.size(); ++i) {
        for (const Location& c : faces[i].corner) {
            if (Same(raise(c), c)) continue;
            if (steepFace[i]) {
                throw TervanError("etch: the new surface of " + material.pdbName() + " meets a steep wall of " +
                                      FieldServer::RegionOf(*faceOf[i]->mesh()).pdbName() +
                                      " part way up, at " + Where(c) +
                                      "; the three-dimensional remeshing puts a layer back only over faces that "
                                      "look up and cannot end it on a wall: build the structure with gas between "
                                      "the " + material.pdbName() + " and the wall, or take the whole layer away "
                                      "with strip " + material.pdbName(),
                                  kCode);
            }
        }
    }

    // The lifted faces of each layer, in pieces joined across edges where
    // the layer has a thickness: each piece is a volume of its own. Edges
    // are known by their ends, as faces of two regions hold edges of their
    // own.
    auto key = [](const Location& a, const Location& b) {
        return LocationLess()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
    };
    struct PairLess {
        bool operator()(const std::pair<Location, Location>& p, const std::pair<Location, Location>& q) const {
            const LocationLess less;
            if (less(p.first, q.first)) return true;
            if (less(q.first, p.first)) return false;
            return less(p.second, q.second);
        }
    };
    auto inLayer = [&](const Triangle& t, size_t j) {
        return thick(t.corner[0], j) || thick(t.corner[1], j) || thick(t.corner[2], j);
    };
    // pieceOf[j][i]: the piece of layer j that face i lies under, -1 for none.
    std::vector<std::vector<int>> pieceOf(slots, std::vector<int>(faces.size(), -1));
    std::vector<int> pieces(slots, 0);
    for (size_t j = 0; j < slots; ++j) {
        std::map<std::pair<Location, Location>, std::vector<int>, PairLess> byEdge;
        for (size_t i = 0; i < faces.size(); ++i)
            if (inLayer(faces[i], j))
                for (int k = 0; k < 3; ++k)
                    byEdge[key(faces[i].corner[k], faces[i].corner[(k + 1) % 3])].push_back(static_cast<int>(i));
        for (size_t i = 0; i < faces.size(); ++i) {
            if (!inLayer(faces[i], j) || pieceOf[j][i] >= 0) continue;
            std::vector<int> stack = {static_cast<int>(i)};
            pieceOf[j][i] = pieces[j];
            while (!stack.empty()) {
                const Triangle& t = faces[static_cast<size_t>(stack.back())];
                stack.pop_back();
                for (int k = 0; k < 3; ++k) {
                    const Location& a = t.corner[k];
                    const Location& b = t.corner[(k + 1) % 3];
                    if (!thick(a, j) && !thick(b, j)) continue;
                    for (int n : byEdge[key(a, b)]) {
                        if (pieceOf[j][static_cast<size_t>(n)] >= 0) continue;
                        pieceOf[j][static_cast<size_t>(n)] = pieces[j];
                        stack.push_back(n);
                    }
                }
            }
            ++pieces[j];
        }
    }

    GmshRemesh gmsh(f, original);
    GmshInterface& g = gmsh.writer();
    gmsh.AddExistingPhysicalNames();
    Points points(g, edgeCount > 0 ? edgeSum / edgeCount : 0.0);

    // Every face of the top surface and every lifted face is one triangle
    // of the mesh: the old ones are the merged regions' own faces.
    std::vector<int> triangles, triangleLines, gasShell;
    std::vector<std::vector<std::vector<int>>> shells(slots);
    for (size_t j = 0; j < slots; ++j) shells[j].resize(static_cast<size_t>(pieces[j]));
    for (size_t i = 0; i < faces.size(); ++i) {
        const Triangle& t = faces[i];
        int below = points.Polygon({t.corner.begin(), t.corner.end()}, &triangleLines);
        triangles.push_back(below);
        for (size_t j = 0; j < slots; ++j) {
            if (!inLayer(t, j)) continue;
            const int up = points.Polygon(
                {levels(t.corner[0])[j + 1], levels(t.corner[1])[j + 1], levels(t.corner[2])[j + 1]}, &triangleLines);
            triangles.push_back(up);
            std::vector<int>& shell = shells[j][static_cast<size_t>(pieceOf[j][i])];
            shell.push_back(below);
            shell.push_back(up);
            below = up;
        }
        gasShell.push_back(below);
    }
    g.transfiniteSurfaces(triangles);
    g.transfiniteCurves(triangleLines, 0);

    // The layers' walls on the reflecting sides: each run of a layer's
    // faces' edges along a side, between points where the layer ends (or
    // the side does), closed by the run of the layer's top above it.
    const ReflectSide sides[4] = {ReflectLeft, ReflectRight, ReflectFront, ReflectBack};
    for (ReflectSide s : sides) {
        for (size_t j = 0; j < slots; ++j) {
            struct SideEdge {
                Location a, b;
                int piece;
                bool used;
            };
            std::vector<SideEdge> along;
            std::map<Location, std::vector<size_t>, LocationLess> at;
            for (size_t i = 0; i < faces.size(); ++i) {
                const Triangle& t = faces[i];
                if (!inLayer(t, j)) continue;
                for (int k = 0; k < 3; ++k) {
                    if (!t.edge[k]->isReflect(s)) continue;
                    const Location& a = t.corner[k];
                    const Location& b = t.corner[(k + 1) % 3];
                    if (!thick(a, j) && !thick(b, j)) continue;
                    at[a].push_back(along.size());
                    at[b].push_back(along.size());
                    along.push_back({a, b, pieceOf[j][i], false});
                }
            }
            // A run goes on through a point of the layer to the edge beyond it.
            auto onward = [&](const Location& p) -> SideEdge* {
                if (!thick(p, j)) return nullptr;
                for (size_t k : at[p])
                    if (!along[k].used) return &along[k];
                return nullptr;
            };
            auto other = [](const SideEdge& e, const Location& p) { return Same(e.a, p) ? e.b : e.a; };
            for (SideEdge& first : along) {
                if (first.used) continue;
                first.used = true;
                std::vector<Location> run = {first.a, first.b};
                for (SideEdge* e = onward(run.back()); e != nullptr; e = onward(run.back())) {
                    e->used = true;
                    run.push_back(other(*e, run.back()));
                }
                for (SideEdge* e = onward(run.front()); e != nullptr; e = onward(run.front())) {
                    e->used = true;
                    run.insert(run.begin(), other(*e, run.front()));
                }
                std::vector<Location> wall;
                for (const Location& p : run) wall.push_back(levels(p)[j]);
                for (size_t i = run.size(); i-- > 0;)
                    if (thick(run[i], j)) wall.push_back(levels(run[i])[j + 1]);
                shells[j][static_cast<size_t>(first.piece)].push_back(points.Polygon(wall));
            }
        }
    }

    // The gas: the surface as it is now, under a box.
    double least = std::numeric_limits<double>::infinity();
    for (const auto& [old, at] : lifted) least = std::min(least, at.back().x);
    std::vector<std::vector<Location>> chains;
    double corner = -std::numeric_limits<double>::infinity();
    for (ReflectSide s : sides) {
        const LocationSeq chain = top.GetReflect(s);
        if (chain.count() < 2) throw TervanError("the old top surface has no edge on a reflecting side", kCode);
        std::vector<Location> c;
        for (int i = 0; i < chain.count(); ++i) c.push_back(raise(chain[i]));
        corner = std::max({corner, c.front().x, c.back().x});
        chains.push_back(c);
    }
    const double boxTop = std::min(2.0 * gmsh.topX() + corner, least - 1e-5);
    auto over = [&](const Location& p) { return Location(boxTop, p.y, p.z); };
    std::vector<std::pair<Location, Location>> rim;
    for (const std::vector<Location>& c : chains) {
        std::vector<Location> side = c;
        side.push_back(over(c.back()));
        side.push_back(over(c.front()));
        gasShell.push_back(points.Polygon(side));
        rim.emplace_back(over(c.front()), over(c.back()));
    }
    std::vector<Location> lid = {rim[0].first, rim[0].second};
    std::vector<bool> taken(rim.size(), false);
    taken[0] = true;
    for (size_t n = 1; n < rim.size(); ++n) {
        bool found = false;
        for (size_t i = 0; i < rim.size() && !found; ++i) {
            if (taken[i]) continue;
            const Location& end = lid.back();
            if (Same(rim[i].first, end) || Same(rim[i].second, end)) {
                lid.push_back(Same(rim[i].first, end) ? rim[i].second : rim[i].first);
                taken[i] = found = true;
            }
        }
        if (!found) break;
    }
    if (lid.size() != rim.size() + 1 || !Same(lid.back(), lid.front()))
        throw TervanError("the top surface's edges on the reflecting sides do not close", kCode);
    lid.pop_back();
    gasShell.push_back(points.Polygon(lid));

    g.surfacesToVolume(gasShell, "Gas");
    for (size_t j = 0; j < slots; ++j) {
        const std::string name = j == 0 ? material.plName() : j == 1 ? "Gas" : covering[j - 2]->plName();
        for (const std::vector<int>& shell : shells[j]) g.surfacesToVolume(shell, name);
    }
    try {
        gmsh.MeshAndRead();
    } catch (const TervanError& e) {
        const std::vector<std::string>& code = e.Code();
        if (code.size() < 3 || code[2] != "gmsh") throw;
        throw TervanError("etch: Gmsh could not mesh the " + material.pdbName() +
                              " put back under the etched surface, and the structure is left as it was; a finer "
                              "grid where the etched surface comes down to the old one (smaller spacing in the "
                              "line commands) gives the layer faces to end on. " +
                              e.what(),
                          code);
    }
}
