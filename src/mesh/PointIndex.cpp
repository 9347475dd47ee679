/*
 * Finds the nearest indexed point by hashing positions into cubes. Insert appends to three
 * parallel arrays and links the point into its cube's chain, whose head is in first_; FindNumber
 * walks the chains of the cubes around the query. Cell size and tolerance are taken from
 * Location::epsilon once, at construction, so a later change of it does not reach an existing
 * index.
 */
#include "mesh/PointIndex.h"

#include <cmath>
#include <cstring>

#include "mesh/Coordinate.h"

namespace {

// Beyond this many cubes from the origin a cube number no longer fits.
const double kMaxCell = 4e18;

}  // namespace

PointIndex::PointIndex() : cell_(2.0 * Location::epsilon), tol_(Location::epsilon) {}

size_t PointIndex::KeyHash::operator()(const Key& k) const {
    uint64_t h = static_cast<uint64_t>(k.i) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.j) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(k.k) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

bool PointIndex::Cell(double v, int64_t& out) const {
    // Without a tolerance only equal values meet: every value is a cube of
    // its own, keyed by its bits.
    if (!(cell_ > 0.0)) {
        if (!std::isfinite(v)) return false;
        if (v == 0.0) v = 0.0;  // one cube for +0 and -0
        int64_t bits;
        static_assert(sizeof bits == sizeof v, "double is 64 bits");
        std::memcpy(&bits, &v, sizeof bits);
        out = bits;
        return true;
    }
    // floor, not truncation, keeps the cubes equal around the origin: with a cell of 1, -0.3 falls
    // in cube -1 and 0.3 in cube 0.
    double c = std::floor(v / cell_);
    // Written as a negated comparison so that NaN is refused along with infinity and values too
    // large for the cast.
    if (!(std::fabs(c) < kMaxCell)) return false;
    out = static_cast<int64_t>(c);
    return true;
}

void PointIndex::Reserve(int n) {
    if (n <= 0) return;
    const size_t k = static_cast<size_t>(n);
    where_.reserve(k);
    points_.reserve(k);
    next_.reserve(k);
    first_.reserve(k);
}

int PointIndex::Add(Coordinate& c) { return Insert(c.loc(), &c); }

int PointIndex::Add(const Location& p) { return Insert(p, nullptr); }

int PointIndex::Insert(const Location& p, Coordinate* c) {
    Key k;
    // All three cubes are worked out before any array grows, so a refused point leaves the arrays
    // in step.
    if (!Cell(p.x, k.i) || !Cell(p.y, k.j) || !Cell(p.z, k.k)) return -1;
    int id = static_cast<int>(where_.size());
    where_.push_back(p);
    points_.push_back(c);
    auto [it, added] = first_.emplace(k, id);
    // The newest point heads the chain. With 0, 4 and 7 in one cube, first_ gives 7, then next_
    // leads to 4, 0 and -1.
    next_.push_back(added ? -1 : it->second);
    if (!added) it->second = id;
    return id;
}

Coordinate* PointIndex::Find(const Location& p) const {
    int id = FindNumber(p);
    return id < 0 ? nullptr : points_[id];
}

int PointIndex::FindNumber(const Location& p) const {
    if (where_.empty()) return -1;
    int64_t lo[3], hi[3];
    const double v[3] = {p.x, p.y, p.z};
    // The span p - tol to p + tol is one cube wide and so meets at most two cubes per axis: with
    // tolerance 0.5, x = 1.2 covers cubes 0 and 1. Without a tolerance the keys are bit patterns,
    // and only the equal one is looked up.
    for (int a = 0; a < 3; ++a) {
        if (!(cell_ > 0.0)) {
            if (!Cell(v[a], lo[a])) return -1;
            hi[a] = lo[a];
        } else if (!Cell(v[a] - tol_, lo[a]) || !Cell(v[a] + tol_, hi[a])) {
            return -1;
        }
    }
    int best = -1;
    double bestDist = 0.0;
    for (int64_t i = lo[0]; i <= hi[0]; ++i)
        for (int64_t j = lo[1]; j <= hi[1]; ++j)
            for (int64_t k = lo[2]; k <= hi[2]; ++k) {
                auto it = first_.find(Key{i, j, k});
                if (it == first_.end()) continue;
                for (int id = it->second; id >= 0; id = next_[id]) {
                    double d = where_[id].Distance(p);
                    bool close = cell_ > 0.0 ? d < tol_ : d == 0.0;
                    // Strictly nearer wins, so among equal distances the first point met stays,
                    // which within one cube is the last added.
                    if (close && (best < 0 || d < bestDist)) {
                        best = id;
                        bestDist = d;
                    }
                }
            }
    return best;
}
