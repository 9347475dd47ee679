#include "mesh/Outline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

// a + b = s + e exactly.
void TwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    e = (a - av) + (b - bv);
}

// The terms added exactly into an expansion of non-overlapping components
// in increasing magnitude; its sign is the sign of its largest component.
int ExactSign(const double* terms, int n) {
    std::vector<double> h;
    h.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        double q = terms[k];
        for (double& c : h) {
            double s, e;
            TwoSum(q, c, s, e);
            c = e;
            q = s;
        }
        h.push_back(q);
    }
    for (auto it = h.rbegin(); it != h.rend(); ++it)
        if (*it != 0.0) return *it > 0 ? 1 : -1;
    return 0;
}

double Distance2D(const Location& a, const Location& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

double SegmentDistance(const Location& p, const Location& a, const Location& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

int Orient2D(const Location& a, const Location& b, const Location& c) {
    const double l = (b.x - a.x) * (c.y - a.y);
    const double r = (b.y - a.y) * (c.x - a.x);
    const double det = l - r;
    const double bound = 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // The determinant expanded into products of the coordinates, each
    // product split exactly into its rounded value and its error.
    const double f[6][2] = {{a.x, b.y}, {-a.x, c.y}, {-a.y, b.x}, {a.y, c.x}, {b.x, c.y}, {-b.y, c.x}};
    double terms[12];
    for (int k = 0; k < 6; ++k) {
        const double p = f[k][0] * f[k][1];
        terms[2 * k] = std::fma(f[k][0], f[k][1], -p);
        terms[2 * k + 1] = p;
    }
    return ExactSign(terms, 12);
}

std::string OutlineFault::Describe() const {
    switch (kind) {
        case kNone: return "no fault";
        case kOpen: return "an open loop";
        case kZeroLength: return "a segment of zero length";
        case kDoubled: return "a doubled segment";
        case kCrossing: return "two segments crossing";
        case kNoMaterial: return "a loop of unknown material";
    }
    return "a fault";
}

void Outline::AddLoop(const std::vector<Location>& points, int material) {
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) AddSegment(points[i], points[(i + 1) % n], material);
}

void Outline::AddSegment(const Location& a, const Location& b, int material) { segments_.push_back({a, b, material}); }

void Outline::AddKeptPoints(const std::vector<Location>& points) {
    for (const Location& p : points) kept_.emplace_back(p.x, p.y);
    std::sort(kept_.begin(), kept_.end());
    kept_.erase(std::unique(kept_.begin(), kept_.end()), kept_.end());
}

bool Outline::IsKept(const Location& p) const {
    return std::binary_search(kept_.begin(), kept_.end(), std::make_pair(p.x, p.y));
}

OutlineFault Outline::Check() const {
    OutlineFault fault;
    auto found = [&](OutlineFault::Kind k, const Location& at, int material) {
        fault.kind = k;
        fault.where = at;
        fault.material = material;
        return fault;
    };
    // Points closer than the tolerance are one point: each end gets the
    // index of a point met before within the tolerance of it.
    // Two kept points are one only when they coincide; a point near
    // several is the nearest.
    std::vector<Location> points;
    std::vector<bool> keptPoint;
    auto pointOf = [&](const Location& p) {
        const bool kept = IsKept(p);
        int best = -1;
        double bd = tol_;
        for (size_t i = 0; i < points.size(); ++i) {
            const double d = Distance2D(points[i], p);
            if (d == 0.0) return static_cast<int>(i);
            if (d <= bd && !(kept && keptPoint[i])) {
                bd = d;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0) return best;
        points.push_back(p);
        keptPoint.push_back(kept);
        return static_cast<int>(points.size() - 1);
    };
    std::vector<std::pair<int, int>> ends;
    for (const Segment& s : segments_) {
        if (s.material < 0) return found(OutlineFault::kNoMaterial, s.a, s.material);
        ends.emplace_back(pointOf(s.a), pointOf(s.b));
    }
    std::set<std::tuple<int, int, int>> seen;
    std::map<std::pair<int, int>, int> degree;
    for (size_t k = 0; k < segments_.size(); ++k) {
        const Segment& s = segments_[k];
        const auto [i, j] = ends[k];
        if (i == j) return found(OutlineFault::kZeroLength, s.a, s.material);
        if (!seen.emplace(s.material, std::min(i, j), std::max(i, j)).second)
            return found(OutlineFault::kDoubled, s.a, s.material);
        ++degree[{s.material, i}];
        ++degree[{s.material, j}];
    }
    for (const auto& [at, n] : degree)
        if (n % 2 != 0) return found(OutlineFault::kOpen, points[static_cast<size_t>(at.second)], at.first);
    // Two segments meet only at a shared end; an end of one within the
    // tolerance of the other's inside, or a proper crossing, is a fault.
    for (size_t k = 0; k < segments_.size(); ++k) {
        const Segment& s = segments_[k];
        const Location& p = points[static_cast<size_t>(ends[k].first)];
        const Location& q = points[static_cast<size_t>(ends[k].second)];
        for (size_t l = k + 1; l < segments_.size(); ++l) {
            const Location& u = points[static_cast<size_t>(ends[l].first)];
            const Location& v = points[static_cast<size_t>(ends[l].second)];
            if (std::max(u.x, v.x) < std::min(p.x, q.x) - tol_ || std::min(u.x, v.x) > std::max(p.x, q.x) + tol_ ||
                std::max(u.y, v.y) < std::min(p.y, q.y) - tol_ || std::min(u.y, v.y) > std::max(p.y, q.y) + tol_)
                continue;
            const int a = ends[k].first, b = ends[k].second, c = ends[l].first, d = ends[l].second;
            const bool same = (a == c && b == d) || (a == d && b == c);
            if (same) continue;  // the same segment seen from two materials
            const bool sharesEnd = a == c || a == d || b == c || b == d;
            if (sharesEnd) {
                // Meeting at one end, they must not run along each other.
                const int shared = (a == c || a == d) ? a : b;
                const Location& o = points[static_cast<size_t>(shared)];
                const Location& x = points[static_cast<size_t>(shared == a ? b : a)];
                const Location& y = points[static_cast<size_t>(shared == c ? d : c)];
                if (Orient2D(o, x, y) == 0 && (x.x - o.x) * (y.x - o.x) + (x.y - o.y) * (y.y - o.y) > 0)
                    return found(OutlineFault::kCrossing, o, s.material);
                continue;
            }
            // An end within the tolerance of the other segment. A kept end
            // near a kept end of the segment is a thin film's other side,
            // and a kept end by a segment between kept points is the kept
            // mesh's own: those only when exactly on it.
            for (const auto& [pt, from, to] : {std::tuple<int, int, int>{c, a, b}, {d, a, b}, {a, c, d}, {b, c, d}}) {
                const Location& x = points[static_cast<size_t>(pt)];
                const Location& y0 = points[static_cast<size_t>(from)];
                const Location& y1 = points[static_cast<size_t>(to)];
                const bool k0 = keptPoint[static_cast<size_t>(from)], k1 = keptPoint[static_cast<size_t>(to)];
                const bool film = keptPoint[static_cast<size_t>(pt)] &&
                                  ((k0 && k1) || (k0 && Distance2D(x, y0) <= tol_) || (k1 && Distance2D(x, y1) <= tol_));
                if (SegmentDistance(x, y0, y1) <= (film ? 0.0 : tol_)) return found(OutlineFault::kCrossing, x, s.material);
            }
            const int o1 = Orient2D(p, q, u), o2 = Orient2D(p, q, v);
            const int o3 = Orient2D(u, v, p), o4 = Orient2D(u, v, q);
            if (o1 * o2 < 0 && o3 * o4 < 0) {
                return found(OutlineFault::kCrossing, u, s.material);
            }
        }
    }
    return fault;
}
