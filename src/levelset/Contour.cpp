/*
 * Extracts level lines of a grid field and turns them into contours and surfaces. Each grid cell
 * is cut into segments by FaceCrossValues, PlaneChains links the segments of one z plane through
 * integer end keys, and Contour keeps the chain with the most points, while Surface demands
 * exactly one chain per plane and resamples them to a square point grid. MeshTopSurface instead
 * gathers the mesh faces that border the gas, and orders their boundary edges into lines.
 * Location::epsilon serves throughout as the tolerance for both field values and positions, so the
 * steps agree on what lies on the level.
 */
#include "levelset/Contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <tuple>

#include <plplot/plstream.h>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "levelset/LevelGrid.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "plot/PlotLine.h"
#include "plot/PlotSeg.h"
#include "plot/PlotWindow.h"
#include "plot/XSection.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

// ---------------------------------------------------------------- crossings

int EdgeCross(RealData& f, const Node& a, const Node& b, double level, Location& out) {
    // Returns 0 for no crossing, 1 when only a is on the level, 2 when only b is, 3 when both are,
    // and 4 for a crossing strictly between them. Only code 4 writes out; for the others the
    // caller uses the nodes themselves.
    double eps = Location::epsilon;
    double va = f[a], vb = f[b];
    if (std::fabs(va - level) < eps) return std::fabs(vb - level) < eps ? 3 : 1;
    if (std::fabs(vb - level) < eps) return 2;
    if ((level - vb) * (level - va) > 0) return 0;
    if (std::fabs(va - vb) < eps) return 0;
    // Fraction of the way from a to b: va = -1, vb = 3 and level 0 give t = 0.25.
    double t = (level - va) / (vb - va);
    out = a.position() * (1 - t) + b.position() * t;
    return 4;
}

// Zero-level crossing without a tolerance: one value of exactly 0 counts as a crossing at that
// node, two zeros do not, as the weight would be 0/0. A null node means no crossing, and out is
// left alone whenever 0 is returned.
int Crossing(RealData& f, const Node* a, const Node* b, Location& out) {
    if (a == nullptr || b == nullptr) return 0;
    double va = f[*a], vb = f[*b];
    if ((va == 0 && vb == 0) || va * vb > 0) return 0;
    double w = vb / (vb - va);
    out = a->position() * w + b->position() * (1 - w);
    return 1;
}

// The same test without the point; the two overloads must agree, so change their conditions
// together.
int Crossing(RealData& f, const Node* a, const Node* b) {
    if (a == nullptr || b == nullptr) return 0;
    double va = f[*a], vb = f[*b];
    return ((va == 0 && vb == 0) || va * vb > 0) ? 0 : 1;
}

namespace {

// EdgeCross on plain values and positions, with the same codes; FaceCrossValues picks its patterns
// by them.
int EdgeCode(double va, double vb, const Location& a, const Location& b, double level, Location& out) {
    double eps = Location::epsilon;
    if (std::fabs(va - level) < eps) return std::fabs(vb - level) < eps ? 3 : 1;
    if (std::fabs(vb - level) < eps) return 2;
    if ((level - vb) * (level - va) > 0) return 0;
    if (std::fabs(va - vb) < eps) return 0;
    double t = (level - va) / (vb - va);
    out = a * (1 - t) + b * t;
    return 4;
}

// Marching squares with a sign per corner (on the level counts as above);
// a saddle is decided by the mean of the corner values.
int SignedCells(const double v[4], const Location p[4], double level, Location out[4]) {
    bool up[4];
    // A value equal to the level counts as above, so every corner has a side and the number of cut
    // edges round the cell is even: 0, 2 or 4.
    for (int k = 0; k < 4; ++k) up[k] = v[k] >= level;
    Location cut[4];
    bool isCut[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        int l = (k + 1) % 4;
        isCut[k] = up[k] != up[l];
        if (isCut[k]) {
            ++n;
            // The divisor can't be zero, since one end is at or above the level and the other is
            // below it.
            double t = (level - v[k]) / (v[l] - v[k]);
            cut[k] = p[k] * (1 - t) + p[l] * t;
        }
    }
    if (n == 0) return 0;
    if (n == 2) {
        int a = -1, b = -1;
        for (int k = 0; k < 4; ++k)
            if (isCut[k]) (a < 0 ? a : b) = k;
        out[0] = cut[a];
        out[1] = cut[b];
        return 1;
    }
    // Saddle: corners 0 and 2 on one side, 1 and 3 on the other.
    double mean = (v[0] + v[1] + v[2] + v[3]) / 4;
    // Corner values 1, -1, 3, -1 at level 0 have the mean 0.5, so the middle counts as above and
    // joins corners 0 and 2.
    bool meanUp = mean >= level;
    if (meanUp == up[0]) {
        // 0 and 2 connected: cut off corner 1 (edges 0, 1) and corner 3
        // (edges 2, 3).
        out[0] = cut[0];
        out[1] = cut[1];
        out[2] = cut[2];
        out[3] = cut[3];
    } else {
        // 1 and 3 connected: cut off corner 2 (edges 1, 2) and corner 0
        // (edges 3, 0).
        out[0] = cut[1];
        out[1] = cut[2];
        out[2] = cut[3];
        out[3] = cut[0];
    }
    return 2;
}

}  // namespace

// Cuts one cell and returns the number of segments, 0 to 2, with segment s in out[2s] and out[2s +
// 1]. The corners must run round the cell, as edge k joins corner k to corner k + 1, and edge 3
// closes the ring. The clear patterns are settled first, so that ends on a corner are exact copies
// of its position; whatever is left goes to SignedCells.
int FaceCrossValues(const double v[4], const Location p[4], double level, Location out[4]) {
    double eps = Location::epsilon;
    bool on[4];
    int nOn = 0;
    for (int k = 0; k < 4; ++k) {
        on[k] = std::fabs(v[k] - level) < eps;
        nOn += on[k] ? 1 : 0;
    }
    int code[4];
    Location cp[4];
    int nLie = 0, nCut = 0;
    for (int k = 0; k < 4; ++k) {
        int l = (k + 1) % 4;
        code[k] = EdgeCode(v[k], v[l], p[k], p[l], level, cp[k]);
        if (code[k] == 3) ++nLie;
        if (code[k] == 4) ++nCut;
    }
    // Edges lying on the level are the contour themselves, and other cuts of the cell are dropped.
    // Four such edges mean a flat cell, which passes through to SignedCells and yields nothing,
    // because all its corners count as above.
    if (nLie == 1 || nLie == 2) {
        int s = 0;
        for (int k = 0; k < 4; ++k)
            if (code[k] == 3) {
                out[2 * s] = p[k];
                out[2 * s + 1] = p[(k + 1) % 4];
                ++s;
            }
        return nLie;
    }
    // Two clean cuts with no corner on the level make one segment; four cuts are a saddle and go
    // on to SignedCells.
    if (nCut == 2 && nOn == 0) {
        int s = 0;
        for (int k = 0; k < 4; ++k)
            if (code[k] == 4) out[s++] = cp[k];
        return 1;
    }
    // The contour enters through a corner and leaves through an edge that doesn't touch it.
    if (nCut == 1 && nOn == 1) {
        int s = 0;
        for (int k = 0; k < 4; ++k) {
            if (code[k] == 4) out[s++] = cp[k];
            if (on[k]) out[s++] = p[k];
        }
        return 1;
    }
    // Nothing is cut, and at most one corner touches the level, so the cell adds no segment.
    if (nCut == 0 && nLie == 0 && nOn <= 1) return 0;
    // A corner within the tolerance of the level is on it here as in the
    // patterns above and in the neighbouring cells, which end their
    // segments on that corner: by its bare sign the cut beside it would
    // fall a rounding away from it, on an edge, and the contour would come
    // apart there (a wall along a grid line meeting a floor diagonally).
    double w[4];
    // With the value set to the level itself, the fraction in SignedCells becomes exactly 0 or 1
    // and the cut falls on the corner bit for bit, which EndKey relies on. With corners 0 and 2 on
    // the level, 1 above and 3 below, the cuts of edges 2 and 3 land on corners 2 and 0 and give
    // the diagonal.
    for (int k = 0; k < 4; ++k) w[k] = on[k] ? level : v[k];
    return SignedCells(w, p, level, out);
}

int FaceCross(RealData& f, const Node* const c[4], double level, Location out[4]) {
    // The four nodes must be non-null and given in order round the face, as FaceCrossValues
    // expects.
    double v[4];
    Location p[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = f[*c[k]];
        p[k] = c[k]->position();
    }
    return FaceCrossValues(v, p, level, out);
}

// ---------------------------------------------------------------- contours

namespace {

// Where a segment end lies: a grid corner (3i), or on the x edge (3i+1) or
// y edge (3i+2) starting at corner i. Ends of neighbouring cells on one
// edge or corner share the key, so chains are linked by keys in linear
// time instead of by comparing coordinates.
long long CornerKey(long i) { return 3LL * i; }
// The order of a and b doesn't matter, so both cells beside an edge get the same key. With nx =
// 10, corners 7 and 8 give 22 and corners 7 and 17 give 23. The test for 1 is enough because a
// grid with cells has nx of at least 2, which keeps y neighbours further apart.
long long EdgeKey(long a, long b) {
    long lo = std::min(a, b), hi = std::max(a, b);
    return 3LL * lo + (hi - lo == 1 ? 1 : 2);
}

// The key of an end point of a cell segment: a corner when it coincides
// with one (bitwise, as FaceCrossValues copies corner positions), else the
// edge of the cell whose line it lies on.
long long EndKey(const Location& q, const Location p[4], const long idx[4]) {
    for (int k = 0; k < 4; ++k)
        if (q.x == p[k].x && q.y == p[k].y) return CornerKey(idx[k]);
    // On the edge k when it lies on the line of that edge between its ends.
    int best = 0;
    // Even edges have constant y and odd ones constant x. The nearest line is taken rather than an
    // equal coordinate, because interpolation can leave the coordinate a rounding off.
    double bestD = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 4; ++k) {
        double d = (k % 2 == 0) ? std::fabs(q.y - p[k].y) : std::fabs(q.x - p[k].x);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return EdgeKey(idx[best], idx[(best + 1) % 4]);
}

// The cell segments of one z plane joined into chains.
void PlaneChains(AniMesh& grid, RealData& f, double level, int plane, PlotLine& line) {
    double eps = Location::epsilon;
    line.SetTolerance(eps, eps);
    std::vector<int> slots = GridSlots(grid);
    RealView v(f, grid, slots);
    long nx = grid.nx(), ny = grid.ny();
    const std::vector<double>& xs = grid.Lines(0);
    const std::vector<double>& ys = grid.Lines(1);
    double z = grid.Lines(2)[static_cast<size_t>(plane)];
    long base = nx * ny * plane;
    struct Seg {
        Location a, b;
        long long ka, kb;
    };
    std::vector<Seg> segs;
    for (long ix = 0; ix + 1 < nx; ++ix)
        for (long iy = 0; iy + 1 < ny; ++iy) {
            long i0 = base + ix + nx * iy;
            // Corners in ring order, matching p below and the edge numbering of FaceCrossValues.
            long idx[4] = {i0, i0 + 1, i0 + 1 + nx, i0 + nx};
            double val[4] = {v[idx[0]], v[idx[1]], v[idx[2]], v[idx[3]]};
            // Cells wholly on one side, none on the level: nothing to do.
            if ((val[0] > level + eps && val[1] > level + eps && val[2] > level + eps && val[3] > level + eps) ||
                (val[0] < level - eps && val[1] < level - eps && val[2] < level - eps && val[3] < level - eps))
                continue;
            size_t x0 = static_cast<size_t>(ix), y0 = static_cast<size_t>(iy);
            Location p[4] = {Location(xs[x0], ys[y0], z), Location(xs[x0 + 1], ys[y0], z),
                             Location(xs[x0 + 1], ys[y0 + 1], z), Location(xs[x0], ys[y0 + 1], z)};
            Location out[4];
            int n = FaceCrossValues(val, p, level, out);
            for (int s = 0; s < n; ++s) {
                Seg g{out[2 * s], out[2 * s + 1], EndKey(out[2 * s], p, idx), EndKey(out[2 * s + 1], p, idx)};
                // Both ends fall on one corner or one edge. SignedCells can produce such collapsed
                // segments when opposite corners are on the level, and here they would pair with
                // themselves in the linking below.
                if (g.ka == g.kb) continue;
                segs.push_back(g);
            }
        }
    // A segment along a grid edge on the level comes from both cells that
    // share the edge: keep the first.
    {
        // The keys are sorted smaller first, so a segment and its reverse compare equal. The index
        // comes last in the tuple, which puts the earliest copy in front of its duplicates and
        // makes it the one that stays.
        std::vector<std::tuple<long long, long long, size_t>> order;
        order.reserve(segs.size());
        for (size_t k = 0; k < segs.size(); ++k)
            order.emplace_back(std::min(segs[k].ka, segs[k].kb), std::max(segs[k].ka, segs[k].kb), k);
        std::sort(order.begin(), order.end());
        std::vector<char> drop(segs.size(), 0);
        for (size_t i = 1; i < order.size(); ++i)
            if (std::get<0>(order[i]) == std::get<0>(order[i - 1]) && std::get<1>(order[i]) == std::get<1>(order[i - 1]))
                drop[std::get<2>(order[i])] = 1;
        // Closes the gaps in place and keeps the order, so the chains don't depend on the sort.
        size_t kept = 0;
        for (size_t k = 0; k < segs.size(); ++k)
            if (!drop[k]) segs[kept++] = segs[k];
        segs.resize(kept);
    }
    // Link the segments through their end keys (sorted, so the work stays
    // n log n with the memory walked in order); a key of more than two
    // segments ends the chains that reach it.
    size_t n = segs.size();
    // Each segment end is stored as 2k for a and 2k + 1 for b, so that e / 2 gives the segment and
    // e ^ 1 its other end: 6 is end a of segment 3, and 7 its end b.
    std::vector<std::pair<long long, int>> ends;
    ends.reserve(2 * n);
    for (size_t k = 0; k < n; ++k) {
        ends.emplace_back(segs[k].ka, static_cast<int>(2 * k));
        ends.emplace_back(segs[k].kb, static_cast<int>(2 * k + 1));
    }
    std::sort(ends.begin(), ends.end());
    // partner[2k + e]: the other segment end at the same key when exactly
    // two meet there, else -1.
    std::vector<int> partner(2 * n, -1);
    for (size_t i = 0; i < ends.size();) {
        size_t j = i;
        while (j < ends.size() && ends[j].first == ends[i].first) ++j;
        if (j - i == 2) {
            partner[static_cast<size_t>(ends[i].second)] = ends[i + 1].second;
            partner[static_cast<size_t>(ends[i + 1].second)] = ends[i].second;
        }
        i = j;
    }
    std::vector<char> used(n, 0);
    // Walks from end e (2k: a, 2k+1: b) of segment k through its far end.
    auto walk = [&](int e) {
        auto* c = new PlotSegDynamic(16);
        c->xtol = eps;
        c->ytol = eps;
        size_t k = static_cast<size_t>(e / 2);
        c->Append(e % 2 == 0 ? segs[k].a : segs[k].b);
        // Stops at a free or branching end, where the partner is -1, or on returning to a used
        // segment, which is how a closed ring ends.
        while (e >= 0 && !used[static_cast<size_t>(e / 2)]) {
            k = static_cast<size_t>(e / 2);
            used[k] = 1;
            int far = e ^ 1;
            // A closing point equal to the first is refused by Append.
            c->Append(far % 2 == 0 ? segs[k].a : segs[k].b);
            e = partner[static_cast<size_t>(far)];
        }
        line.chains().append(c);
    };
    // Open chains go first, each from an end without a partner. Starting in the middle would split
    // a chain in two, since walk runs in one direction only.
    for (size_t k = 0; k < n; ++k) {
        if (used[k]) continue;
        if (partner[2 * k] < 0) walk(static_cast<int>(2 * k));
        else if (partner[2 * k + 1] < 0) walk(static_cast<int>(2 * k + 1));
    }
    // Every segment still unused has partners at both ends and belongs to a closed ring, where the
    // starting point doesn't matter.
    for (size_t k = 0; k < n; ++k)
        if (!used[k]) walk(static_cast<int>(2 * k));
    // Ends that meet by position only (points of the fallback patterns).
    line.Condense();
}

}  // namespace

// Without a plane the contour is taken from z plane 0, which is the usual case of a
// two-dimensional grid.
Contour::Contour(AniMesh& grid, RealData& f, double level) { Build(grid, f, level, 0, true); }

Contour::Contour(AniMesh& grid, RealData& f, double level, int plane) { Build(grid, f, level, plane, true); }

// With warn off, the choice among several chains is made silently.
Contour::Contour(AniMesh& grid, RealData& f, double level, int plane, bool warn) {
    Build(grid, f, level, plane, warn);
}

Contour::Contour(const LocationSeq& points) : points_(points) {}

void Contour::Build(AniMesh& grid, RealData& f, double level, int plane, bool warn) {
    PlotLine line;
    PlaneChains(grid, f, level, plane, line);
    // No chain at all means that the level doesn't pass through this plane.
    if (line.Count() == 0) throw LevelSetError(kSurfaceLeftGrid);
    int pick = 0;
    // Largest means the most points, not the greatest length; on a tie the earlier chain stays.
    if (line.Count() > 1) {
        if (warn) out::Write("Warning: multiple contours detected, taking largest segment\n");
        for (int i = 1; i < line.Count(); ++i)
            if (line.Chain(i).count() > line.Chain(pick).count()) pick = i;
    }
    const PlotSeg& c = line.Chain(pick);
    points_.clear();
    for (int i = 0; i < c.count(); ++i) points_.append(c[i]);
}

Location Contour::Interpolate(double s) const {
    // The parameter runs evenly over the point indices, not over arc length. The small margin at
    // both ends takes up rounding in the caller's fractions.
    if (s < -1e-5 || s > 1.00001) VESK_panic("Contour interpolation space is [0,1]");
    int m = points_.count();
    if (m == 0) throw LevelSetError("an empty contour has no points to interpolate");
    double u = (m - 1) * s;
    // With 5 points, s = 0.3 gives u = 1.2, so the result lies 0.2 of the way from point 1 to
    // point 2.
    int i = static_cast<int>(u);
    if (i < 0) i = 0;
    // Catches s = 1 and contours of a single point, where points_[i + 1] would be past the end.
    if (i >= m - 1) return points_[m - 1];
    double t = u - i;
    const Location& a = points_[i];
    const Location& b = points_[i + 1];
    return Location((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, a.z);
}

// Returns the first point, one point for each y inside the contour's range, and the last point; an
// empty contour gives an empty result. ys must be ascending.
LocationSeq Contour::InterpolateFromY(const std::vector<double>& ys) const {
    LocationSeq r;
    if (points_.count() == 0) return r;
    double eps = Location::epsilon;
    const Location& first = points_[0];
    const Location& last = points_[points_.count() - 1];
    double A = first.y - eps, B = last.y + eps;
    double lo = std::min(A, B), hi = std::max(A, B);
    double sign = A > B ? -1 : 1;
    std::vector<double> sel;
    for (double v : ys)
        if (lo < v && v < hi) sel.push_back(v);
    // Puts the values in the order the contour runs, so the search for each one can start where
    // the previous one ended.
    if (A > B) std::reverse(sel.begin(), sel.end());
    r.append(first);
    double e = 0;
    for (double v : sel) {
        Location p;
        // Fixed-point search for the parameter at which the contour reaches height v: the miss in
        // y, divided by the y range, corrects e. On a straight, evenly spaced contour from y = 0
        // to 4, v = 3 moves e from 0 to about 0.75 in one pass. An uneven contour takes more
        // passes, and the limit of 1000 ends a search that doesn't settle.
        for (int it = 0; it < 1000; ++it) {
            p = Interpolate(e);
            double e2 = e + sign * (v - p.y) / (hi - lo);
            e2 = std::min(1.0, std::max(0.0, e2));
            double change = std::fabs(e2 - e);
            e = e2;
            if (change <= 1e-5) break;
        }
        r.append(p);
    }
    r.append(last);
    return r;
}

// ---------------------------------------------------------------- surfaces

Surface::Surface(AniMesh& grid, RealData& f, double level) {
    nz_ = grid.nz();
    for (int iz = 0; iz < nz_; ++iz) {
        PlotLine line;
        PlaneChains(grid, f, level, iz, line);
        // The surface needs one unbroken line in every plane. Otherwise the pieces and their end
        // points are printed, divided by the length scale, before the exception ends the
        // construction.
        if (line.Count() != 1) {
            std::ostringstream os;
            os << "\nNumber of Line Segments Remaining " << line.Count() << "\n";
            double ls = simopts.lengthScale;
            for (int i = 0; i < line.Count(); ++i) {
                const PlotSeg& c = line.Chain(i);
                os << "    Segment " << i << " endpoints \n";
                os << "         Segment Length " << c.count() << "\n";
                if (c.count() > 0)
                    os << "    " << c.First().x / ls << " " << c.First().y / ls << "\n    " << c.Last().x / ls << " "
                       << c.Last().y / ls << "\n";
            }
            out::Write(os.str());
            throw LevelSetError("the zero level of z plane " + std::to_string(iz) + " of the level-set grid is " +
                                (line.Count() == 0 ? std::string("empty")
                                                   : std::to_string(line.Count()) + " separate pieces") +
                                ", not one line");
        }
        // The chain of each plane is traced from either end; the surface
        // pairs the planes' points by their place along the contour, so
        // every contour runs one way, from the smallest y to the largest.
        LocationSeq pts;
        const PlotSeg& c = line.Chain(0);
        const bool down = c.count() > 1 && c[0].y > c[c.count() - 1].y;
        for (int i = 0; i < c.count(); ++i) pts.append(c[down ? c.count() - 1 - i : i]);
        contours_.emplace_back(pts);
    }
    GenerateSurface();
}

namespace {

// Appends n points evenly spaced in the contour parameter; n = 5 uses 0, 0.25, 0.5, 0.75 and 1.
// The two ends are copied rather than interpolated, so they stay exact, and n = 1 gives the first
// point alone. The contour must not be empty.
void Resample(const Contour& c, int n, LocationSeq& out) {
    out.append(c.points()[0]);
    for (int j = 1; j + 1 < n; ++j) out.append(c.Interpolate(static_cast<double>(j) / (n - 1)));
    if (n > 1) out.append(c.points()[c.count() - 1]);
}

}  // namespace

void Surface::GenerateSurface() {
    // The same count is used along the contour and across the planes, limited to 15. For 40 planes
    // the first pass makes 40 rows of 15 points, and the second turns them into 15 rows of 15.
    n_ = std::min(nz_, 15);
    points_.clear();
    for (const Contour& c : contours_) Resample(c, n_, points_);
    std::vector<LocationSeq> lines;
    for (int k = 0; k < n_; ++k) {
        LocationSeq across;
        // Collects the points at place k of every plane. This is why the constructor gives all
        // contours the same direction: a reversed one would join opposite ends.
        for (int j = 0; j < nz_; ++j) across.append(points_[k + n_ * j]);
        LocationSeq r;
        Resample(Contour(across), n_, r);
        lines.push_back(r);
    }
    points_.clear();
    // Final layout: point k along the contour in row j across the planes is at j * n_ + k.
    // GetSlice and GetReflect depend on it.
    for (int j = 0; j < n_; ++j)
        for (int k = 0; k < n_; ++k) points_.append(lines[static_cast<size_t>(k)][j]);
}

// Row j of the resampled grid; j must lie in [0, n_).
LocationSeq Surface::GetSlice(int j) const {
    LocationSeq r;
    for (int k = 0; k < n_; ++k) r.append(points_[j * n_ + k]);
    return r;
}

// Reads the contours as extracted, not the resampled points. Their counts may differ, so k has to
// be valid for the shortest one.
LocationSeq Surface::GetZSlice(int k) const {
    LocationSeq r;
    for (const Contour& c : contours_) r.append(c.points()[k]);
    return r;
}

LocationSeq Surface::GetReflect(ReflectSide side) const {
    LocationSeq r;
    switch (side) {
    // Left takes the first point of every row and right the last: with n_ = 15 these are 0, 15,
    // 30, ... and 14, 29, 44, ... Since contours run towards larger y, left is the end with the
    // smaller y.
    case ReflectLeft:
        for (int i = 0; i < n_; ++i) r.append(points_[n_ * i]);
        return r;
    case ReflectRight:
        for (int i = 1; i <= n_; ++i) r.append(points_[n_ * i - 1]);
        return r;
    case ReflectFront:
        return GetSlice(0);
    case ReflectBack:
        return GetSlice(n_ - 1);
    default:
        VESK_panic("Bad reflect requested");
    }
}

MeshTopSurface::MeshTopSurface() {
    // The global field server must exist by now, as it is used without a test.
    FieldServer& s = *fs;
    Mesh* gas = s.gasMesh();
    if (gas == nullptr) throw LevelSetError("the structure has no gas mesh above its surface");
    OctTree& tree = s.GetOctTree();
    // One list per side, indexed by side - ReflectLeft; this needs the four ReflectSide values to
    // be consecutive.
    OEdgeSeq sideEdges[4] = {OEdgeSeq(4), OEdgeSeq(4), OEdgeSeq(4), OEdgeSeq(4)};
    auto inGas = [&](const Location& p) { return tree.GetElementAt(p, gas) != nullptr; };
    for (Mesh* m : s.bulkMeshes()) {
        for (ElementIter it = m->Borders(); it++;) {
            FaceSeq faces(8);
            it->faces(faces);
            for (Face* f : faces) {
                NodeSeq ns(4);
                f->nodes(ns);
                // The check comes before the gas test, so a single border face of another shape
                // stops the construction even if it lies far from the surface.
                if (ns.count() != 3)
                    throw LevelSetError("the top surface reads triangular faces only; this structure has faces of " +
                                        std::to_string(ns.count()) + " corners");
                Location p[3] = {ns[0]->position(), ns[1]->position(), ns[2]->position()};
                // The midpoints are tested as well as the corners, because a face can have all its
                // corners at the gas while an edge between them runs elsewhere.
                if (!inGas(p[0]) || !inGas(p[1]) || !inGas(p[2]) || !inGas((p[0] + p[1]) * 0.5) ||
                    !inGas((p[0] + p[2]) * 0.5) || !inGas((p[1] + p[2]) * 0.5))
                    continue;
                faces_.append(f);
                OEdgeSeq oe(4);
                f->edges(oe);
                const ReflectSide order[4] = {ReflectRight, ReflectLeft, ReflectFront, ReflectBack};
                // An edge goes into the list of every side it is marked with, so one shared by two
                // sides appears in both.
                for (const OEdge& e : oe)
                    for (ReflectSide side : order)
                        if (e.edge->isReflect(side)) sideEdges[side - ReflectLeft].append(e);
            }
        }
    }
    // Sides without edges are passed over, as EdgesToOrderedLocations throws on an empty list;
    // GetReflect then returns an empty line for them.
    for (int k = 0; k < 4; ++k)
        if (sideEdges[k].count() > 0) sides_[k] = contour::EdgesToOrderedLocations(sideEdges[k]);
}

LocationSeq MeshTopSurface::GetReflect(ReflectSide side) const {
    if (side < ReflectLeft || side > ReflectBack) VESK_panic("Bad reflect requested");
    return sides_[side - ReflectLeft];
}

namespace {

Location StartOf(const OEdge& e) { return e.Start()->position(); }
Location EndOf(const OEdge& e) { return e.End()->position(); }

bool Near(const Location& a, const Location& b) { return a.Distance(b) < Location::epsilon; }

// Edges are joined by position and not by node identity, so different nodes at one place still
// connect, whichever way the edges run.
bool Touch(const OEdge& a, const OEdge& b) {
    return Near(StartOf(a), StartOf(b)) || Near(StartOf(a), EndOf(b)) || Near(EndOf(a), StartOf(b)) ||
           Near(EndOf(a), EndOf(b));
}

}  // namespace

namespace contour {

// The end of e that f doesn't share. When the edges share nothing, it is the start of e.
Location UniquePoint(const OEdge& e, const OEdge& f) {
    Location s = StartOf(e);
    if (Near(s, StartOf(f)) || Near(s, EndOf(f))) return EndOf(e);
    return s;
}

// Removes every edge with the same start and end as e, which includes e itself. Direction counts:
// a copy running the other way stays.
OEdgeSeq FilterEdges(const OEdgeSeq& edges, const OEdge& e) {
    OEdgeSeq r(4);
    for (const OEdge& f : edges)
        if (!(Near(StartOf(f), StartOf(e)) && Near(EndOf(f), EndOf(e)))) r.append(f);
    return r;
}

LocationSeq EdgesToOrderedLocations(OEdgeSeq edges) {
    LocationSeq r;
    int n = edges.count();
    if (n == 0) throw LevelSetError("no edges to order into a chain");
    if (n == 1) {
        r.append(StartOf(edges[0]));
        r.append(EndOf(edges[0]));
        return r;
    }
    // An end of the chain is an edge touched by exactly one other. A closed ring has none, which
    // leads to the exception below.
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i) {
        int touching = 0;
        for (int j = 0; j < n; ++j)
            if (j != i && Touch(edges[i], edges[j])) ++touching;
        if (touching == 1) first = i;
    }
    if (first < 0) throw LevelSetError("the edges form no open chain");
    std::vector<OEdge> chain{edges[first]};
    OEdgeSeq rest = edges;
    OEdge cur = edges[first];
    // Grows the chain by the first remaining edge that touches the current one. Used edges are
    // filtered out first, so the walk can't turn back to them; edges it never reaches are left out
    // of the result.
    for (;;) {
        rest = FilterEdges(rest, cur);
        int next = -1;
        for (int j = 0; j < rest.count() && next < 0; ++j)
            if (Touch(rest[j], cur)) next = j;
        if (next < 0) break;
        cur = rest[next];
        chain.push_back(cur);
    }
    // Each edge but the last gives the point it doesn't share with its successor. For AB, BC, CD
    // this yields A and B, and the last pair then adds the shared point C and the free end D.
    for (size_t i = 0; i + 1 < chain.size(); ++i) r.append(UniquePoint(chain[i], chain[i + 1]));
    const OEdge& a = chain[chain.size() - 2];
    const OEdge& b = chain.back();
    Location shared = (Near(StartOf(b), StartOf(a)) || Near(StartOf(b), EndOf(a))) ? StartOf(b) : EndOf(b);
    Location freeEnd = Near(shared, StartOf(b)) ? EndOf(b) : StartOf(b);
    r.append(shared);
    r.append(freeEnd);
    return r;
}

}  // namespace contour

// ---------------------------------------------------------------- drawing

void PlotContour(const LocationSeq& points, int color) {
    // Does nothing when plotting is off, or when there is no field server or no level-set one to
    // draw from.
    if (NOPLOT || fs == nullptr) return;
    FieldServer* lvl = GetFSLVL(*fs);
    if (lvl == nullptr) return;
    bool existed = plw != nullptr;
    PlotWindow& w = DefaultWindow();
    if (existed) w.stream().flush();
    XSection& x = w.MakeXSection(*lvl, "Default2DWin", 1, 1, true);
    double ls = simopts.lengthScale;
    // Draws y across and x up the window, in units of the length scale; fewer than two points draw
    // nothing.
    for (int i = 0; i + 1 < points.count(); ++i)
        x.Connect(color, points[i].y / ls, points[i].x / ls, points[i + 1].y / ls, points[i + 1].x / ls);
}

// ---------------------------------------------------------------- helpers

namespace contour {

// Determinant of the rows (a, b, c), (d, e, f), (g, h, i), expanded along the first row.
double CompDet(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

double CompDet(double a1, double a2, double a3, double a4, double b1, double b2, double b3, double b4, double c1,
               double c2, double c3, double c4, double d1, double d2, double d3, double d4) {
    // Expansion along the first row with alternating signs; each 3 by 3 minor leaves out row a and
    // the column of its factor.
    return a1 * CompDet(b2, b3, b4, c2, c3, c4, d2, d3, d4) - a2 * CompDet(b1, b3, b4, c1, c3, c4, d1, d3, d4) +
           a3 * CompDet(b1, b2, b4, c1, c2, c4, d1, d2, d4) - a4 * CompDet(b1, b2, b3, c1, c2, c3, d1, d2, d3);
}

int getPoint(const std::map<Location, int, LocationLess>& points, const Location& p) {
    // Scans all entries instead of using the map's own lookup, since a match here means within the
    // tolerance and not equal under LocationLess. The first match in map order wins, and -1 means
    // none.
    for (const auto& kv : points)
        if (kv.first.Distance(p) < Location::epsilon) return kv.second;
    return -1;
}

}  // namespace contour
