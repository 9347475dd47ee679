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

// Distance from p to the segment a-b in the x-y plane.
double SegmentDistance(const Location& p, const Location& a, const Location& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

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

OutlineFault Outline::Check() const {
    OutlineFault fault;
    auto found = [&](OutlineFault::Kind k, const Location& at, int material) {
        fault.kind = k;
        fault.where = at;
        fault.material = material;
        return fault;
    };
    // Points closer than the tolerance are one point: each end gets the
    // index of the first point within the tolerance of it.
    std::vector<Location> points;
    auto pointOf = [&](const Location& p) {
        for (size_t i = 0; i < points.size(); ++i)
            if (Distance2D(points[i], p) <= tol_) return static_cast<int>(i);
        points.push_back(p);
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
            // An end within the tolerance of the other segment.
            for (const auto& [pt, from, to] :
                 {std::tuple<const Location*, const Location*, const Location*>{&u, &p, &q},
                  {&v, &p, &q},
                  {&p, &u, &v},
                  {&q, &u, &v}})
                if (SegmentDistance(*pt, *from, *to) <= tol_) return found(OutlineFault::kCrossing, *pt, s.material);
            const int o1 = Orient2D(p, q, u), o2 = Orient2D(p, q, v);
            const int o3 = Orient2D(u, v, p), o4 = Orient2D(u, v, q);
            if (o1 * o2 < 0 && o3 * o4 < 0) {
                return found(OutlineFault::kCrossing, u, s.material);
            }
        }
    }
    return fault;
}
