#include "topography/PatchChains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "mesh/Outline.h"

LocationSeq UniqueLocations(const LocationSeq& in) {
    LocationSeq out;
    for (int i = 0; i < in.count(); ++i) {
        bool near = false;
        for (int j = 0; j < out.count() && !near; ++j) near = out[j].Distance(in[i]) <= Location::epsilon;
        if (!near) out.append(in[i]);
    }
    return out;
}

bool ContainsLocation(const LocationSeq& list, const Location& p) {
    for (int i = 0; i < list.count(); ++i)
        if (list[i].Distance(p) < Location::epsilon) return true;
    return false;
}

double NearestOnPieces(const std::vector<LocationSeq>& pieces, const Location& q, Location& foot) {
    double best = std::numeric_limits<double>::infinity();
    for (const LocationSeq& piece : pieces) {
        for (int i = 0; i + 1 < piece.count(); ++i) {
            const Location& a = piece[i];
            const Location& b = piece[i + 1];
            if (std::max(a.x, b.x) + best < q.x || std::min(a.x, b.x) - best > q.x ||
                std::max(a.y, b.y) + best < q.y || std::min(a.y, b.y) - best > q.y)
                continue;
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double l2 = dx * dx + dy * dy;
            const double t = l2 > 0.0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
            const Location at(a.x + t * dx, a.y + t * dy, q.z);
            const double d = at.Distance(q);
            if (d < best) {
                best = d;
                foot = at;
            }
        }
    }
    return best;
}

bool LinkCrosses(const Location& a, const Location& b, const LocationSeq& rest, double tol) {
    const int n = rest.count();
    for (int i = 0; i + 1 < n; ++i) {
        const Location& u = rest[i];
        const Location& v = rest[i + 1];
        if (i + 2 < n && Orient2D(a, b, u) * Orient2D(a, b, v) < 0 &&
            Orient2D(u, v, a) * Orient2D(u, v, b) < 0)
            return true;
    }
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    if (!(l2 > 0)) return false;
    for (int i = 0; i + 1 < n; ++i) {
        const Location& q = rest[i];
        const double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2;
        if (t <= 0 || t >= 1) continue;
        if (std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy)) <= tol) return true;
    }
    return false;
}

void AppendChordPoints(const Location& a, const Location& b, int parts, const PointTest& skip,
                       LocationSeq& out) {
    for (int k = 1; k < parts; ++k) {
        const double t = static_cast<double>(k) / parts;
        const Location q = a * (1 - t) + b * t;
        if (!skip(q)) out.append(q);
    }
}

LocationSeq DenseStraightStretches(const LocationSeq& c, const LocationSeq& fixed, double step,
                                   const PointTest& other) {
    LocationSeq dense;
    for (int i = 0; i < c.count(); ++i) {
        if (i > 0 && !ContainsLocation(fixed, c[i - 1]) && !ContainsLocation(fixed, c[i])) {
            // The chord may cut a corner of another material (a window's
            // top corner the contour rounds): a point there would lie in
            // it. The corner is passed over later.
            const int parts = static_cast<int>(std::ceil(c[i].Distance(c[i - 1]) / step - 1e-9));
            AppendChordPoints(c[i - 1], c[i], parts, other, dense);
        }
        dense.append(c[i]);
    }
    return dense;
}

LocationSeq KeepBendsTheResamplingCuts(const LocationSeq& raw, const LocationSeq& c,
                                       const std::function<double(const Location&)>& level, double off,
                                       double deep) {
    if (c.count() < 2) return c;
    // Only the resampling's chords: segments whose ends both lie on the raw
    // contour. A corner squared past it (off the raw contour, in the gas)
    // stands as it is, and beside a wall the level set is no distance (it
    // steps by the depth within a cell), so its sign there tells nothing.
    auto onRaw = [&](const Location& q) {
        for (int i = 0; i + 1 < raw.count(); ++i)
            if (SegmentDistance(q, raw[i], raw[i + 1]) <= 1e-6 * off) return true;
        return raw.count() == 1 && raw[0].Distance(q) <= 1e-6 * off;
    };
    std::vector<char> chord(static_cast<size_t>(c.count()), 0);
    for (int k = 0; k < c.count(); ++k) chord[static_cast<size_t>(k)] = onRaw(c[k]) ? 1 : 0;
    // The raw points to put into each segment of c, with their share of it.
    std::vector<std::vector<std::pair<double, Location>>> into(static_cast<size_t>(c.count() - 1));
    const int ahead = 3;
    int from = 0;
    for (int i = 0; i < raw.count(); ++i) {
        const Location& q = raw[i];
        int best = -1;
        double bd = std::numeric_limits<double>::infinity(), bt = 0.0;
        for (int k = from; k + 1 < c.count() && k <= from + ahead; ++k) {
            const Location& a = c[k];
            const Location& b = c[k + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double l2 = dx * dx + dy * dy;
            const double t = l2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
            const double d = q.Distance(a + (b - a) * t);
            if (d < bd) {
                bd = d;
                best = k;
                bt = t;
            }
        }
        if (best < 0) continue;
        from = best;
        if (!(bd > off) || bt <= 0.0 || bt >= 1.0) continue;
        if (!chord[static_cast<size_t>(best)] || !chord[static_cast<size_t>(best + 1)]) continue;
        const Location foot = c[best] + (c[best + 1] - c[best]) * bt;
        if (!(level(foot) < -deep)) continue;
        into[static_cast<size_t>(best)].emplace_back(bt, q);
    }
    LocationSeq out;
    for (int k = 0; k < c.count(); ++k) {
        out.append(c[k]);
        if (k + 1 == c.count()) break;
        std::vector<std::pair<double, Location>>& add = into[static_cast<size_t>(k)];
        std::stable_sort(add.begin(), add.end(),
                         [](const auto& u, const auto& v) { return u.first < v.first; });
        for (const auto& [t, q] : add) out.append(q);
    }
    return out;
}

LocationSeq OntoOldWalls(const LocationSeq& c, const std::vector<std::pair<Location, Location>>& sides,
                         const PointTest& fixed, double near, double snap) {
    if (sides.empty()) return c;
    auto footOn = [](const Location& q, const Location& a, const Location& b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return a + (b - a) * t;
    };
    std::vector<char> on(static_cast<size_t>(c.count()), 0);
    LocationSeq moved;
    for (int i = 0; i < c.count(); ++i) {
        Location q = c[i];
        if (!fixed(q)) {
            double bd = near;
            for (const auto& [a, b] : sides) {
                const Location foot = footOn(c[i], a, b);
                const double d = foot.Distance(c[i]);
                if (d > bd) continue;
                bd = d;
                q = a.Distance(foot) <= snap ? a : b.Distance(foot) <= snap ? b : foot;
                on[static_cast<size_t>(i)] = 1;
            }
        }
        moved.append(q);
    }
    std::vector<Location> nodes;
    for (const auto& [a, b] : sides)
        for (const Location& n : {a, b}) {
            bool seen = false;
            for (const Location& m : nodes) seen = seen || m.Distance(n) < Location::epsilon;
            if (!seen) nodes.push_back(n);
        }
    LocationSeq out;
    for (int i = 0; i < moved.count(); ++i) {
        if (i > 0 && (on[static_cast<size_t>(i - 1)] || on[static_cast<size_t>(i)])) {
            const Location& a = moved[i - 1];
            const Location& b = moved[i];
            const double l = a.Distance(b);
            std::vector<std::pair<double, Location>> between;
            // Only nodes with an old side along the segment: a node of
            // the floor the step cleared, beside the wall's foot, is no
            // part of the wall.
            auto along = [&](const Location& n) {
                for (const auto& [u, v] : sides) {
                    if (u.Distance(n) > Location::epsilon && v.Distance(n) > Location::epsilon) continue;
                    const double lu = u.Distance(v);
                    if (!(lu > 0)) continue;
                    const double cross = (v.x - u.x) * (b.y - a.y) - (v.y - u.y) * (b.x - a.x);
                    if (std::fabs(cross) <= 0.5 * lu * l) return true;
                }
                return false;
            };
            for (const Location& n : nodes) {
                if (!(l > 0) || n.Distance(a) <= Location::epsilon || n.Distance(b) <= Location::epsilon ||
                    !along(n))
                    continue;
                const double t = ((n.x - a.x) * (b.x - a.x) + (n.y - a.y) * (b.y - a.y)) / (l * l);
                if (t > 0 && t < 1 && SegmentDistance(n, a, b) <= near) between.emplace_back(t, n);
            }
            std::sort(between.begin(), between.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
            for (const auto& [t, n] : between) out.append(n);
        }
        if (out.count() == 0 || out[out.count() - 1].Distance(moved[i]) > Location::epsilon) out.append(moved[i]);
    }
    return out;
}

void EmptyPiecesAlongTheirChain(PatchChains& pc, const LocationSeq& c, double near) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        if (piece.count() == 0 || chain.count() < 2) continue;
        bool along = true;
        for (int i = 0; i < chain.count() && along; ++i) along = ContainsLocation(c, chain[i]);
        Location foot;
        for (int i = 0; i < piece.count() && along; ++i) along = NearestOnPieces({chain}, piece[i], foot) <= near;
        if (along) piece = LocationSeq();
    }
}

void DropPieceEndsOnTheirChainEnds(PatchChains& pc) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        if (piece.count() == 0 || chain.count() == 0) continue;
        const Location& first = chain[0];
        const Location& last = chain[chain.count() - 1];
        int from = 0, to = piece.count();
        if (piece[0].Distance(last) < Location::epsilon) ++from;
        if (to > from && piece[to - 1].Distance(first) < Location::epsilon) --to;
        if (from == 0 && to == piece.count()) continue;
        LocationSeq kept;
        for (int i = from; i < to; ++i) kept.append(piece[i]);
        piece = kept;
    }
}

void GasTakesKeptNodesOnTheContour(PatchChains& pc, const LocationSeq& c, const std::vector<Location>& kept) {
    auto isKept = [&](const Location& q) {
        for (const Location& k : kept)
            if (k.Distance(q) < Location::epsilon) return true;
        return false;
    };
    std::vector<char> on(static_cast<size_t>(c.count()), 0);
    for (int i = 0; i < c.count(); ++i) on[static_cast<size_t>(i)] = isKept(c[i]) ? 1 : 0;
    for (int i = 0; i < c.count(); ++i) {
        if (!on[static_cast<size_t>(i)]) continue;
        if (!ContainsLocation(pc.floorEnds, c[i])) pc.floorEnds.append(c[i]);
        if (i + 1 < c.count() && on[static_cast<size_t>(i + 1)]) pc.floorLinks.emplace_back(c[i], c[i + 1]);
    }
}

void GiveUpSharedContourPoints(PatchChains& pc, double tol) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq& piece = pc.pieces[k];
        if (piece.count() == 0) continue;
        bool taken = true;
        for (int i = 0; i < piece.count() && taken; ++i) {
            bool found = false;
            for (size_t j = 0; j < pc.pieces.size() && !found; ++j) {
                const int other = pc.pieces[j].count();
                if (j == k || other < piece.count() || (other == piece.count() && j > k)) continue;
                found = ContainsLocation(pc.pieces[j], piece[i]);
            }
            taken = found;
        }
        if (!taken) continue;
        const Location a = pc.ends[2 * static_cast<int>(k)], bb = pc.ends[2 * static_cast<int>(k) + 1];
        const Location mid = (a + bb) * 0.5;
        // A chain that itself runs through the line's middle (a straight
        // chain, two nodes of one kept edge) would close on a patch of no
        // area: the film goes, and the chain is the new surface.
        Location foot;
        LocationSeq straight;
        if (a.Distance(bb) > tol && NearestOnPieces({pc.chains[k]}, mid, foot) > tol) straight.append(mid);
        pc.pieces[k] = straight;
    }
}

namespace {
// Whether the outline from a wall's last segment (from `f1` down to
// `f0`) on to the floor's node `y` folds back on itself: it turns there
// by more than a right angle. A wall leaning out along the floor towards
// the chain's end meets the floor past its last point, on the end's side;
// ended at the node behind it, the patch's outline ran back under the
// wall's foot, a notch of gas under the wall that the next etch's outline
// crossed.
bool FoldsBackAtWallFoot(const Location& f1, const Location& f0, const Location& y) {
    const Location back = f1 - f0, on = y - f0;
    return back.x * on.x + back.y * on.y > 0.0;
}
}  // namespace

void EndChainsAtWallFoot(PatchChains& pc, const PointTest& other, double near) {
    auto onOther = [&](const Location& q) {
        for (int k = 0; k < 5; ++k)
            if (other(Location(q.x + (k == 1 ? near : k == 2 ? -near : 0.0), q.y + (k == 3 ? near : k == 4 ? -near : 0.0),
                               q.z)))
                return true;
        return false;
    };
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq& piece = pc.pieces[k];
        LocationSeq& chain = pc.chains[k];
        if (piece.count() < 2 || chain.count() < 3) continue;
        for (int side = 0; side < 2; ++side) {
            // side 0: the chain's first node meets the piece's last point;
            // side 1: the chain's last node meets the piece's first.
            const int n = chain.count();
            const Location x = side == 0 ? chain[0] : chain[n - 1];
            const Location y = side == 0 ? chain[1] : chain[n - 2];
            const Location f0 = side == 0 ? piece[piece.count() - 1] : piece[0];
            const Location f1 = side == 0 ? piece[piece.count() - 2] : piece[1];
            if (!onOther(x) || !onOther(y) || onOther(f0)) continue;
            // A floor: the other material lies under the edge (deeper in
            // x), not over it as a mask does over an undercut, whose tip
            // reaches out along the mask to the chain's end.
            const Location mid = (x + y) * 0.5;
            if (std::fabs(y.x - x.x) > 0.5 * x.Distance(y) || !other(mid + Location(near, 0.0, 0.0)) ||
                other(mid - Location(near, 0.0, 0.0)))
                continue;
            // The line of the wall's last segment against the floor's edge.
            const Location d = f0 - f1, e = y - x;
            const double den = d.x * e.y - d.y * e.x;
            if (std::fabs(den) <= 1e-12 * d.Distance(Location()) * e.Distance(Location())) continue;
            const Location w = x - f1;
            const double s = (w.x * e.y - w.y * e.x) / den;   // along the wall, 1 at f0
            const double u = (w.x * d.y - w.y * d.x) / den;   // along the floor, 0 at x
            // Met within a quarter of the edge from the end, the end is the
            // foot, as before.
            if (s < 1 || u < 0.25 || u >= 1) continue;
            if (FoldsBackAtWallFoot(f1, f0, y)) continue;
            LocationSeq cut;
            for (int i = 0; i < n; ++i)
                if (i != (side == 0 ? 0 : n - 1)) cut.append(chain[i]);
            chain = cut;
            const int end = side == 0 ? static_cast<int>(2 * k) : static_cast<int>(2 * k + 1);
            LocationSeq q;
            for (int i = 0; i < pc.ends.count(); ++i) q.append(i == end ? y : pc.ends[i]);
            pc.ends = q;
            pc.floorEnds.append(x);
            pc.floorLinks.emplace_back(x, y);
        }
    }
}

void EndChainsOnThinFilmSide(PatchChains& pc, double tol) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& chain = pc.chains[k];
        if (pc.pieces[k].count() == 0) continue;
        for (int side = 0; side < 2 && chain.count() >= 3; ++side) {
            const int n = chain.count();
            const Location x = side == 0 ? chain[0] : chain[n - 1];
            const Location y = side == 0 ? chain[1] : chain[n - 2];
            if (x.Distance(y) > tol) continue;
            LocationSeq cut;
            for (int i = 0; i < n; ++i)
                if (i != (side == 0 ? 0 : n - 1)) cut.append(chain[i]);
            chain = cut;
            pc.ends[side == 0 ? static_cast<int>(2 * k) : static_cast<int>(2 * k + 1)] = y;
            pc.floorEnds.append(x);
            pc.floorLinks.emplace_back(x, y);
        }
    }
}

LocationSeq ProbesAcrossGrazedSides(const Location& q, const LocationSeq& corners, double tol) {
    LocationSeq out;
    const int n = corners.count();
    for (int k = 0; k < n; ++k) {
        const Location& u = corners[k];
        const Location& v = corners[(k + 1) % n];
        const double len = u.Distance(v);
        if (!(len > 0)) continue;
        const double nx = -(v.y - u.y) / len, ny = (v.x - u.x) / len;
        const double d = (q.x - u.x) * nx + (q.y - u.y) * ny;
        const double t = ((q.x - u.x) * (v.x - u.x) + (q.y - u.y) * (v.y - u.y)) / (len * len);
        if (std::fabs(d) > tol || t < 0 || t > 1) continue;
        const Location foot(q.x - d * nx, q.y - d * ny, q.z);
        const Location off(4 * tol * nx, 4 * tol * ny, 0.0);
        out.append(foot + off);
        out.append(foot - off);
    }
    return out;
}

bool SegmentEntersOther(const Location& a, const Location& b, const PointTest& other, double step) {
    const int parts = std::max(2, static_cast<int>(std::ceil(a.Distance(b) / step)));
    for (int k = 1; k < parts; ++k) {
        const double t = static_cast<double>(k) / parts;
        if (other(a * (1 - t) + b * t)) return true;
    }
    return false;
}

void LeaveSharedPointsRoundOtherCorners(PatchChains& pc, const PointTest& other, double step) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        for (int side = 0; side < 2; ++side) {
            LocationSeq& piece = pc.pieces[k];
            const int n = piece.count();
            if (n < 2) break;
            // side 0: the chain's first end closes on the piece's last
            // point; side 1: its last end on the piece's first.
            const Location end = pc.ends[side == 0 ? static_cast<int>(2 * k) : static_cast<int>(2 * k + 1)];
            const Location& point = side == 0 ? piece[n - 1] : piece[0];
            const Location& next = side == 0 ? piece[n - 2] : piece[1];
            if ((!SegmentEntersOther(end, point, other, step) && !SegmentEntersOther(point, next, other, step)) ||
                SegmentEntersOther(end, next, other, step))
                continue;
            bool shared = false;
            for (size_t j = 0; j < pc.pieces.size() && !shared; ++j)
                shared = j != k && ContainsLocation(pc.pieces[j], point);
            if (!shared) continue;
            LocationSeq shorter;
            for (int i = side == 0 ? 0 : 1; i < (side == 0 ? n - 1 : n); ++i) shorter.append(piece[i]);
            piece = shorter;
        }
    }
}

void GiveUpSharedPointsInGas(PatchChains& pc, const PointTest& inGas, const SurfaceBetween& between) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        // Piece k's first point, closed from its chain's last end, against
        // piece j's last point, closed from its chain's first end.
        for (size_t j = 0; j < pc.pieces.size(); ++j) {
            LocationSeq& first = pc.pieces[k];
            LocationSeq& last = pc.pieces[j];
            if (j == k || first.count() < 2 || last.count() < 2) continue;
            const Location p = first[0];
            if (p.Distance(last[last.count() - 1]) > Location::epsilon || !inGas(p)) continue;
            LocationSeq shorter;
            for (int i = 1; i < first.count(); ++i) shorter.append(first[i]);
            first = shorter;
            shorter = LocationSeq();
            for (int i = 0; i + 1 < last.count(); ++i) shorter.append(last[i]);
            last = shorter;
            const Location from = pc.ends[static_cast<int>(2 * j)];
            const Location to = pc.ends[static_cast<int>(2 * k + 1)];
            const LocationSeq on = between(from, to);
            Location at = from;
            for (int i = 0; i < on.count(); ++i) {
                pc.floorEnds.append(on[i]);
                pc.floorLinks.emplace_back(at, on[i]);
                at = on[i];
            }
            pc.floorLinks.emplace_back(at, to);
        }
    }
}

void DropPieceEndsOverChainSide(PatchChains& pc, const PointTest& inGas, double tol, double reach) {
    // Whether q projects onto the side from a to b strictly between its
    // ends, farther than tol from each, and lies within reach of it.
    const auto over = [tol, reach](const Location& q, const Location& a, const Location& b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l = std::sqrt(dx * dx + dy * dy);
        if (!(l > 2.0 * tol)) return false;
        const double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / l;
        const double off = std::fabs((q.x - a.x) * dy - (q.y - a.y) * dx) / l;
        return t > tol && t < l - tol && off <= reach;
    };
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        const int n = chain.count();
        if (n < 2) continue;
        // The last point closes on the chain's first end, the first point
        // on its last end.
        if (piece.count() >= 2 && inGas(piece[piece.count() - 1]) &&
            over(piece[piece.count() - 1], chain[0], chain[1])) {
            LocationSeq shorter;
            for (int i = 0; i + 1 < piece.count(); ++i) shorter.append(piece[i]);
            piece = shorter;
        }
        if (piece.count() >= 2 && inGas(piece[0]) && over(piece[0], chain[n - 1], chain[n - 2])) {
            LocationSeq shorter;
            for (int i = 1; i < piece.count(); ++i) shorter.append(piece[i]);
            piece = shorter;
        }
    }
}

void PutGasEndsOnWallTops(PatchChains& pc, const PointTest& inGas, const PointTest& onEdge, const WallTop& wallTop) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        if (piece.count() == 0 || chain.count() < 2) continue;
        // The last point closes on the chain's first end, the first point
        // on its last end.
        auto onTop = [&](int i, const Location& foot) {
            Location top;
            if (!inGas(piece[i]) || !onEdge(foot) || !wallTop(foot, piece[i], top)) return false;
            piece[i] = top;
            return true;
        };
        const int last = piece.count() - 1;
        if (onTop(last, chain[0]) && last == 0) continue;
        onTop(0, chain[chain.count() - 1]);
    }
}

namespace {

// The index of the point of `chain` nearest q.
int NearestChainPoint(const LocationSeq& chain, const Location& q) {
    int best = 0;
    for (int j = 1; j < chain.count(); ++j)
        if (chain[j].Distance(q) < chain[best].Distance(q)) best = j;
    return best;
}

// Where the contour c leaves the free point q towards the free point
// `toward`: c's point next to q on that side (the first of the points on
// the other material between them), or q itself when they are neighbours
// or either is not on c.
Location MeetingPoint(const LocationSeq& c, const Location& q, const Location& toward) {
    int at = -1, other = -1;
    for (int i = 0; i < c.count(); ++i) {
        if (at < 0 && c[i].Distance(q) < Location::epsilon) at = i;
        if (other < 0 && c[i].Distance(toward) < Location::epsilon) other = i;
    }
    if (at < 0 || other < 0 || std::abs(at - other) < 2) return q;
    return c[at < other ? at + 1 : at - 1];
}

}  // namespace

void SplitPiecesAcrossOtherMaterial(PatchChains& pc, const LocationSeq& c, const PointTest& other, double h,
                                    double step) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq piece = pc.pieces[k];
        const LocationSeq chain = pc.chains[k];
        const int m = piece.count(), n = chain.count();
        // The piece runs from the chain's last end to its first: the
        // chain's nodes nearest the points where the contour leaves the
        // segment's two ends for the other material bound the stretch of
        // the chain the etch bared, the first end's the farther along.
        int at = -1, from = 0, to = 0;
        for (int i = 0; i + 1 < m && at < 0; ++i) {
            if (piece[i].Distance(piece[i + 1]) <= 2 * h || !SegmentEntersOther(piece[i], piece[i + 1], other, step))
                continue;
            from = NearestChainPoint(chain, MeetingPoint(c, piece[i + 1], piece[i]));
            to = NearestChainPoint(chain, MeetingPoint(c, piece[i], piece[i + 1]));
            if (from < to) at = i;
        }
        if (at < 0) continue;
        LocationSeq head, tail, headPiece, tailPiece;
        for (int j = 0; j <= from; ++j) head.append(chain[j]);
        for (int j = to; j < n; ++j) tail.append(chain[j]);
        for (int i = at + 1; i < m; ++i) headPiece.append(piece[i]);
        for (int i = 0; i <= at; ++i) tailPiece.append(piece[i]);
        for (int j = from; j < to; ++j) {
            if (j > from) pc.floorEnds.append(chain[j]);
            pc.floorLinks.emplace_back(chain[j], chain[j + 1]);
        }
        const int end = static_cast<int>(2 * k);
        const Location last = pc.ends[end + 1];
        LocationSeq ends;
        for (int i = 0; i < pc.ends.count(); ++i) ends.append(i == end + 1 ? chain[from] : pc.ends[i]);
        ends.append(chain[to]);
        ends.append(last);
        pc.ends = ends;
        pc.chains[k] = head;
        pc.pieces[k] = headPiece;
        pc.chains.push_back(tail);
        pc.pieces.push_back(tailPiece);
    }
}

void JoinPatchesMeetingOverOneSide(PatchChains& pc,
                                   const std::function<bool(const Location&, const Location&)>& joined) {
    for (bool again = true; again;) {
        again = false;
        for (size_t k = 0; k < pc.pieces.size() && !again; ++k) {
            for (size_t j = 0; j < pc.pieces.size() && !again; ++j) {
                const LocationSeq& first = pc.pieces[k];
                const LocationSeq& second = pc.pieces[j];
                if (j == k || first.count() == 0 || second.count() == 0) continue;
                // Piece k runs from near its chain's last end: its first
                // point meets piece j's last, near chain j's first end.
                const int lastEnd = static_cast<int>(2 * k + 1), firstEnd = static_cast<int>(2 * j);
                // Chains that already meet at their ends (one carried along
                // the other material's border to where the other ends) join
                // with no side between them: apart, the two patches would
                // both close along the segment from that end to the
                // pieces' point.
                const bool meet = pc.ends[lastEnd].Distance(pc.ends[firstEnd]) <= Location::epsilon;
                if (first[0].Distance(second[second.count() - 1]) > Location::epsilon ||
                    !(meet || joined(pc.ends[lastEnd], pc.ends[firstEnd])))
                    continue;
                LocationSeq chain = pc.chains[k], piece = second;
                for (int i = meet ? 1 : 0; i < pc.chains[j].count(); ++i) chain.append(pc.chains[j][i]);
                for (int i = 1; i < first.count(); ++i) piece.append(first[i]);
                LocationSeq ends;
                for (int i = 0; i < pc.ends.count(); ++i) {
                    if (i == firstEnd || i == firstEnd + 1) continue;
                    ends.append(i == lastEnd ? pc.ends[firstEnd + 1] : pc.ends[i]);
                }
                pc.chains[k] = chain;
                pc.pieces[k] = piece;
                pc.ends = ends;
                pc.chains.erase(pc.chains.begin() + static_cast<std::ptrdiff_t>(j));
                pc.pieces.erase(pc.pieces.begin() + static_cast<std::ptrdiff_t>(j));
                again = true;
            }
        }
    }
}

void DropPiecesWithinOneCell(PatchChains& pc, double h, double tol, const std::vector<Location>& kept,
                             int material) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq& piece = pc.pieces[k];
        if (piece.count() == 0) continue;
        double extent = 0.0;
        for (int i = 0; i < piece.count(); ++i)
            for (int j = i + 1; j < piece.count(); ++j) extent = std::max(extent, piece[i].Distance(piece[j]));
        if (extent > h) continue;
        LocationSeq loop = piece;
        for (int i = 0; i < pc.chains[k].count(); ++i) loop.append(pc.chains[k][i]);
        loop = UniqueLocations(loop);
        std::vector<Location> points;
        for (int i = 0; i < loop.count(); ++i) points.push_back(loop[i]);
        Outline alone(tol);
        alone.AddKeptPoints(kept);
        alone.AddLoop(points, material);
        if (alone.Check()) pc.pieces[k] = LocationSeq();
    }
}

void DropPieceEndsCrossingTheirChain(PatchChains& pc) {
    // Whether the segment from a to b crosses one of the chain's edges
    // (each end strictly on its own side of the other).
    auto crosses = [](const Location& a, const Location& b, const LocationSeq& chain) {
        for (int i = 0; i + 1 < chain.count(); ++i) {
            const Location& u = chain[i];
            const Location& v = chain[i + 1];
            if (Orient2D(a, b, u) * Orient2D(a, b, v) < 0 && Orient2D(u, v, a) * Orient2D(u, v, b) < 0) return true;
        }
        return false;
    };
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        for (int side = 0; side < 2; ++side) {
            // side 0: the piece's last point, met from the chain's first;
            // side 1: its first point, met from the chain's last.
            while (piece.count() > 2) {
                const int n = piece.count();
                const Location& end = side == 0 ? piece[n - 1] : piece[0];
                const Location& next = side == 0 ? piece[n - 2] : piece[1];
                if (!crosses(end, next, chain)) break;
                LocationSeq shorter;
                for (int i = side == 0 ? 0 : 1; i < (side == 0 ? n - 1 : n); ++i) shorter.append(piece[i]);
                piece = shorter;
            }
        }
    }
}

void CloseShortPiecesOnFreeChainPoint(PatchChains& pc, double tol) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        const LocationSeq& piece = pc.pieces[k];
        LocationSeq& chain = pc.chains[k];
        if (piece.count() == 0) continue;
        for (int side = 0; side < 2; ++side) {
            const Location free = side == 0 ? piece[piece.count() - 1] : piece[0];
            int cut = 0;
            while (chain.count() - cut > 2) {
                const int n = chain.count() - cut;
                auto at = [&](int i) -> const Location& { return side == 0 ? chain[cut + i] : chain[n - 1 - i]; };
                LocationSeq others;
                for (int i = 1; i < n; ++i) others.append(at(i));
                for (int i = 0; i < piece.count(); ++i)
                    others.append(side == 0 ? piece[i] : piece[piece.count() - 1 - i]);
                if (!LinkCrosses(free, at(0), others, tol)) break;
                ++cut;
            }
            if (cut == 0) continue;
            const int n = chain.count();
            LocationSeq shorter;
            for (int i = side == 0 ? cut : 0; i < (side == 0 ? n : n - cut); ++i) shorter.append(chain[i]);
            const int end = side == 0 ? static_cast<int>(2 * k) : static_cast<int>(2 * k + 1);
            for (int i = 0; i < cut; ++i) {
                const Location& x = side == 0 ? chain[i] : chain[n - 1 - i];
                const Location& y = side == 0 ? chain[i + 1] : chain[n - 2 - i];
                pc.floorEnds.append(x);
                pc.floorLinks.emplace_back(x, y);
            }
            LocationSeq q;
            const Location newEnd = side == 0 ? shorter[0] : shorter[shorter.count() - 1];
            for (int i = 0; i < pc.ends.count(); ++i) q.append(i == end ? newEnd : pc.ends[i]);
            pc.ends = q;
            chain = shorter;
        }
    }
}

namespace {

// The side of the patch's loop (the piece, then the chain) its inside lies
// on: 1 where the loop turns to the left (its area is positive, the inside
// left of each segment), -1 where it turns to the right, 0 for a loop of no
// area.
double InwardSide(const LocationSeq& piece, const LocationSeq& chain) {
    LocationSeq loop = piece;
    for (int i = 0; i < chain.count(); ++i) loop.append(chain[i]);
    double area = 0.0;
    for (int i = 0; i < loop.count(); ++i) {
        const Location& u = loop[i];
        const Location& v = loop[(i + 1) % loop.count()];
        area += u.x * v.y - v.x * u.y;
    }
    return area > 0 ? 1.0 : area < 0 ? -1.0 : 0.0;
}

// Walks each patch's piece segment by segment and puts after a segment's
// first end the points `between(chain, a, b, nx, ny)` gives for it, each
// with its place t (0..1) along the segment, in the order of t; (nx, ny)
// is the segment's unit normal into the patch. Segments no longer than
// tol are passed over. A patch whose piece or chain is too short to bound
// anything, or whose loop has no area, is left as it is. Up to four passes,
// until one adds nothing, so that a point put in can itself be passed.
template <class Between>
void InsertAlongPieces(PatchChains& pc, double tol, Between between) {
    for (size_t k = 0; k < pc.pieces.size(); ++k) {
        LocationSeq& piece = pc.pieces[k];
        const LocationSeq& chain = pc.chains[k];
        if (piece.count() < 2 || chain.count() < 3) continue;
        const double inward = InwardSide(piece, chain);
        if (inward == 0.0) continue;
        for (int pass = 0; pass < 4; ++pass) {
            LocationSeq out;
            bool changed = false;
            for (int i = 0; i < piece.count(); ++i) {
                out.append(piece[i]);
                if (i + 1 == piece.count()) break;
                const Location& a = piece[i];
                const Location& b = piece[i + 1];
                const double dx = b.x - a.x, dy = b.y - a.y;
                const double len = std::hypot(dx, dy);
                if (!(len > tol)) continue;
                std::vector<std::pair<double, Location>> added =
                    between(chain, a, b, -inward * dy / len, inward * dx / len);
                std::sort(added.begin(), added.end(),
                          [](const auto& u, const auto& v) { return u.first < v.first; });
                for (const auto& [t, r] : added) {
                    out.append(r);
                    changed = true;
                }
            }
            piece = out;
            if (!changed) break;
        }
    }
}

// Where along the segment from a to b the point q falls (0 at a, 1 at b).
double PlaceAlong(const Location& a, const Location& b, const Location& q) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    return ((q.x - a.x) * dx + (q.y - a.y) * dy) / (len * len);
}

}  // namespace

void PassOverKeptCorners(PatchChains& pc, double h, double tol, double near) {
    InsertAlongPieces(pc, tol, [&](const LocationSeq& chain, const Location& a, const Location& b, double nx,
                                   double ny) {
        std::vector<std::pair<double, Location>> over;
        for (int j = 1; j + 1 < chain.count(); ++j) {
            const Location& q = chain[j];
            if (q.Distance(a) <= tol || q.Distance(b) <= tol) continue;
            const double t = PlaceAlong(a, b, q);
            if (t <= 0 || t >= 1) continue;
            const double depth = (q.x - a.x) * nx + (q.y - a.y) * ny;
            if (depth > tol || depth < -0.25 * h) continue;
            over.emplace_back(t, Location(q.x - near * nx, q.y - near * ny, q.z));
        }
        return over;
    });
}

namespace {

// The distance from q to the nearest point of the path's segments.
double DistanceToPath(const LocationSeq& path, const Location& q) {
    Location foot;
    return NearestOnPieces({path}, q, foot);
}

// Whether the segment from a to b properly crosses a segment of `path`.
bool SegmentCrossesPath(const Location& a, const Location& b, const LocationSeq& path) {
    for (int i = 0; i + 1 < path.count(); ++i)
        if (Orient2D(a, b, path[i]) * Orient2D(a, b, path[i + 1]) < 0 &&
            Orient2D(path[i], path[i + 1], a) * Orient2D(path[i], path[i + 1], b) < 0)
            return true;
    return false;
}

}  // namespace

void PassRoundCornersAFilmCovers(PatchChains& pc, double tol, double near) {
    InsertAlongPieces(pc, tol, [&](const LocationSeq& chain, const Location& a, const Location& b, double nx,
                                   double ny) {
        std::vector<std::pair<double, Location>> past;
        if (!SegmentCrossesPath(a, b, chain)) return past;
        const double film = std::min(DistanceToPath(chain, a), DistanceToPath(chain, b));
        if (!(film > tol)) return past;
        const double off = std::max(film, near);
        for (int j = 1; j + 1 < chain.count(); ++j) {
            const Location& q = chain[j];
            const double t = PlaceAlong(a, b, q);
            if (t <= 0 || t >= 1) continue;
            if ((q.x - a.x) * nx + (q.y - a.y) * ny > -tol) continue;
            past.emplace_back(t, Location(q.x - off * nx, q.y - off * ny, q.z));
        }
        return past;
    });
}

namespace {

// The loop of patch k's piece between its chain's ends: the chain's last
// end, the piece's points, the chain's first end.
LocationSeq PieceLoop(const PatchChains& pc, size_t k) {
    LocationSeq loop;
    loop.append(pc.ends[static_cast<int>(2 * k + 1)]);
    for (int i = 0; i < pc.pieces[k].count(); ++i) loop.append(pc.pieces[k][i]);
    loop.append(pc.ends[static_cast<int>(2 * k)]);
    return loop;
}

}  // namespace

LocationSeq JoinChainsUnderACover(PatchChains& pc, const std::vector<size_t>& covers,
                                  const std::function<bool(const Location&, const Location&)>& oneWall) {
    const std::set<size_t> cover(covers.begin(), covers.end());
    std::set<size_t> gone;
    LocationSeq under;
    for (const size_t j : covers) {
        if (j >= pc.chains.size() || pc.chains[j].count() < 2) continue;
        const LocationSeq& path = pc.chains[j];
        const int n = path.count();
        // The side of a patch's loop whose ends lie nearer the chain's
        // ends than to each other, where the chain adds the least.
        size_t owner = pc.chains.size();
        int slot = 0;
        bool reversed = false;
        double least = 0.0;
        for (size_t k = 0; k < pc.chains.size(); ++k) {
            if (cover.count(k) != 0 || pc.chains[k].count() < 2) continue;
            const LocationSeq loop = PieceLoop(pc, k);
            for (int i = 0; i + 1 < loop.count(); ++i)
                for (const bool back : {false, true}) {
                    const double added = loop[i].Distance(path[back ? n - 1 : 0]) +
                                         path[back ? 0 : n - 1].Distance(loop[i + 1]) - loop[i].Distance(loop[i + 1]);
                    if (added < least) {
                        least = added;
                        owner = k;
                        slot = i;
                        reversed = back;
                    }
                }
        }
        if (owner == pc.chains.size()) continue;
        // Slot i lies between loop points i and i + 1: before piece point
        // i. The piece's points between a chain end and the path's end on
        // one wall with it go.
        const LocationSeq loop = PieceLoop(pc, owner);
        const LocationSeq& piece = pc.pieces[owner];
        const int m = piece.count();
        const Location& first = path[reversed ? n - 1 : 0];
        const Location& last = path[reversed ? 0 : n - 1];
        const bool wallBefore = oneWall && oneWall(loop[0], first);
        const bool wallAfter = oneWall && oneWall(last, loop[loop.count() - 1]);
        LocationSeq out;
        for (int i = 0; i <= m; ++i) {
            if (i == slot)
                for (int q = 0; q < n; ++q) out.append(path[reversed ? n - 1 - q : q]);
            if (i < m && !(i < slot ? wallBefore : wallAfter)) out.append(piece[i]);
        }
        pc.pieces[owner] = out;
        gone.insert(j);
        for (int q = 1; q + 1 < n; ++q) under.append(path[q]);
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        const size_t j = *it;
        LocationSeq ends;
        for (int i = 0; i < pc.ends.count(); ++i)
            if (i != static_cast<int>(2 * j) && i != static_cast<int>(2 * j + 1)) ends.append(pc.ends[i]);
        pc.ends = ends;
        pc.chains.erase(pc.chains.begin() + static_cast<std::ptrdiff_t>(j));
        pc.pieces.erase(pc.pieces.begin() + static_cast<std::ptrdiff_t>(j));
    }
    return under;
}
