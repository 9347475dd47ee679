/*
 * Finds where lines of one fixed direction cross the border of a mesh, as distances along the line
 * with interpolation weights on border nodes. The constructor collects the border as points,
 * segments or triangles, adds mirror images beyond reflecting sides and files the pieces in bins
 * across the beam. Crossings looks up the one bin its line falls in and lets Cross test the pieces
 * there. Positions are copied at construction, so nodes moved later are not followed.
 */
#include "doping/BeamChords.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/ReflectInfo.h"
#include "mesh/Volume.h"

namespace {

// A line within this sine of the angle of a piece runs along it.
constexpr double kAlong = 1e-9;
// Barycentric slack of a crossing on a piece's edge or corner.
constexpr double kOnEdge = 1e-9;

// Decides what is border: a piece with exactly one neighbour that is not a shell lies on it, one
// with two is interior.
int NonShell(const ListView<Face>& list) {
    int n = 0;
    for (Face* f : list)
        if (f != nullptr && !f->HasMark(Element::kShell)) ++n;
    return n;
}

int NonShell(const ListView<Volume>& list) {
    int n = 0;
    for (Volume* v : list)
        if (v != nullptr && !v->HasMark(Element::kShell)) ++n;
    return n;
}

}  // namespace

// d needs a nonzero length but need not be a unit vector; u_ is scaled to length 1, which makes t
// a true distance.
BeamChords::BeamChords(Mesh& m, const Location& d, const ReflectInfo* sides) : dim_(m.dim()) {
    u_ = d * (1.0 / d.Length());
    if (dim_ == 2) {
        lat_[0] = Location(-u_.y, u_.x, 0.0);
        lat_[0] = lat_[0] * (1.0 / lat_[0].Length());
    } else if (dim_ == 3) {
        // The helper axis must not be nearly parallel to the beam, or the cross product would
        // shrink towards zero. For u = (1,0,0) it is z, giving lateral axes (0,-1,0) and (0,0,-1).
        const Location axis = std::fabs(u_.z) < 0.9 ? Location(0.0, 0.0, 1.0) : Location(0.0, 1.0, 0.0);
        lat_[0] = u_.Cross(axis);
        lat_[0] = lat_[0] * (1.0 / lat_[0].Length());
        lat_[1] = u_.Cross(lat_[0]);
    }
    // The border's pieces as the mesh has them.
    std::vector<Piece> own;
    auto add = [&own](const NodeSeq& ns, int first, int second, int third) {
        Piece p{};
        const int at[3] = {first, second, third};
        p.count = third >= 0 ? 3 : second >= 0 ? 2 : 1;
        for (int i = 0; i < p.count; ++i) {
            p.nodes[i] = ns[at[i]];
            p.at[i] = ns[at[i]]->position();
        }
        own.push_back(p);
    };
    if (dim_ == 1) {
        std::unordered_map<const Node*, int> ends;
        for (Edge* e : m.Edges()) {
            if (e == nullptr || e->HasMark(Element::kShell)) continue;
            ++ends[e->head()];
            ++ends[e->tail()];
        }
        // With edges a-b and b-c, node b is counted twice and a and c once, so a and c are the
        // ends.
        for (const auto& [n, count] : ends)
            if (count == 1) {
                NodeSeq ns(1);
                ns.append(const_cast<Node*>(n));
                add(ns, 0, -1, -1);
            }
    } else if (dim_ == 2) {
        for (Edge* e : m.Edges()) {
            if (e == nullptr || e->HasMark(Element::kShell) || NonShell(e->faceList()) != 1) continue;
            NodeSeq ns(2);
            ns.append(e->head());
            ns.append(e->tail());
            add(ns, 0, 1, -1);
        }
    } else {
        for (Face* f : m.Faces()) {
            if (f == nullptr || f->HasMark(Element::kShell) || NonShell(f->volumeList()) != 1) continue;
            NodeSeq ns(8);
            f->nodes(ns);
            // Faces are split into a fan around their first node: 0 1 2 3 gives triangles 0 1 2
            // and 0 2 3.
            for (int i = 1; i + 1 < ns.count(); ++i) add(ns, 0, i, i + 1);
        }
    }
    // Beyond the reflecting sides across the beam, their mirror images.
    struct Mirror {
        int axis;  // 1: y, 2: z
        double at;
    };
    // The first entry, axis 0, mirrors nothing, so the loops below also yield the piece itself;
    // two flagged y sides and one z side make 3 * 2 = 6 copies.
    std::vector<Mirror> ys{{0, 0.0}}, zs{{0, 0.0}};
    auto onSide = [sides](const Piece& p, ReflectSide side) {
        for (int i = 0; i < p.count; ++i)
            if (!sides->OnBorder(side, p.at[i])) return false;
        return true;
    };
    std::vector<ReflectSide> across;
    if (sides != nullptr && dim_ > 1) {
        for (ReflectSide side : {ReflectLeft, ReflectRight})
            if (sides->Flagged(side)) {
                ys.push_back({1, sides->Position(side)});
                across.push_back(side);
            }
        if (dim_ > 2)
            for (ReflectSide side : {ReflectFront, ReflectBack})
                if (sides->Flagged(side)) {
                    zs.push_back({2, sides->Position(side)});
                    across.push_back(side);
                }
    }
    for (const Piece& p : own) {
        bool side = false;
        for (ReflectSide s : across) side = side || onSide(p, s);
        // A piece wholly on a reflecting side is no border, as the mirrored body goes on behind
        // it; kept, it would add a crossing there.
        if (side) continue;
        for (const Mirror& my : ys)
            for (const Mirror& mz : zs) {
                // Only coordinates are mirrored; the nodes stay those of the original piece. A
                // side at y = 2 sends y = 0.5 to 3.5.
                Piece q = p;
                for (int i = 0; i < q.count; ++i) {
                    if (my.axis != 0) q.at[i].y = 2.0 * my.at - q.at[i].y;
                    if (mz.axis != 0) q.at[i].z = 2.0 * mz.at - q.at[i].z;
                }
                pieces_.push_back(q);
            }
    }
    // The extent sets the tolerances; the lateral extents fill the bins.
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Piece& p : pieces_)
        for (int i = 0; i < p.count; ++i) {
            const double c[3] = {p.at[i].x, p.at[i].y, p.at[i].z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], c[a]);
                hi[a] = std::max(hi[a], c[a]);
            }
        }
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
        if (hi[a] >= lo[a]) extent = std::max(extent, hi[a] - lo[a]);
    tol_ = std::max(Location::epsilon, 1e-9 * extent);
    const int axes = dim_ - 1;
    const int n = static_cast<int>(pieces_.size());
    for (int a = 0; a < axes; ++a) {
        double l = INFINITY, h = -INFINITY;
        for (Piece& p : pieces_) {
            p.lo[a] = INFINITY;
            p.hi[a] = -INFINITY;
            for (int i = 0; i < p.count; ++i) {
                const double c = lat_[a].Dot(p.at[i]);
                p.lo[a] = std::min(p.lo[a], c);
                p.hi[a] = std::max(p.hi[a], c);
            }
            l = std::min(l, p.lo[a]);
            h = std::max(h, p.hi[a]);
        }
        // An axis without lateral extent is not divided, since Bin would divide by its zero width.
        if (!(h > l)) continue;
        bins_[a] = std::max(1, axes == 1 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
        from_[a] = l;
        width_[a] = (h - l) / bins_[a];
    }
    binned_.resize(static_cast<size_t>(bins_[0]) * bins_[1]);
    for (int i = 0; i < n; ++i) {
        const Piece& p = pieces_[i];
        int b0[2] = {0, 0}, b1[2] = {0, 0};
        for (int a = 0; a < axes; ++a) {
            // Widened beyond the tolerance, so that a line near a bin's limit still finds a
            // neighbouring piece although Crossings searches one bin.
            b0[a] = Bin(p.lo[a] - 2.0 * tol_, a);
            b1[a] = Bin(p.hi[a] + 2.0 * tol_, a);
        }
        for (int j = b0[0]; j <= b1[0]; ++j)
            for (int k = b0[1]; k <= b1[1]; ++k) binned_[static_cast<size_t>(j) * bins_[1] + k].push_back(i);
    }
}

int BeamChords::Bin(double a, int axis) const {
    const double at = (a - from_[axis]) / width_[axis];
    // Positions outside the binned range go to the first or last bin, where Cross rejects the
    // pieces they miss.
    if (!(at > 0.0)) return 0;
    return std::min(bins_[axis] - 1, static_cast<int>(at));
}

bool BeamChords::Cross(const Piece& piece, const Location& p, BorderCrossing& out) const {
    // Filled before the tests, so out holds valid data only when the result is true.
    out.count = piece.count;
    for (int i = 0; i < piece.count; ++i) out.nodes[i] = piece.nodes[i];
    if (piece.count == 1) {
        out.t = u_.Dot(piece.at[0] - p);
        out.weights[0] = 1.0;
        return true;
    }
    if (piece.count == 2) {
        const Location a = piece.at[0], e = piece.at[1] - piece.at[0];
        const double length = e.Length();
        const double den = e.x * u_.y - e.y * u_.x;
        if (!(length > 0.0) || std::fabs(den) <= kAlong * length) return false;
        const Location w = p - a;
        // Solves p + t u = a + s e. With a = (0,0), e = (0,2), u = (1,0) and p = (-3,0.5), den is
        // -2, s = 0.25 and t = 3, so the weights are 0.75 and 0.25.
        const double s = (w.x * u_.y - w.y * u_.x) / den;
        const double slack = tol_ / length;
        if (s < -slack || s > 1.0 + slack) return false;
        out.t = (w.x * e.y - w.y * e.x) / den;
        out.weights[0] = 1.0 - std::clamp(s, 0.0, 1.0);
        out.weights[1] = std::clamp(s, 0.0, 1.0);
        return true;
    }
    const Location a = piece.at[0], e1 = piece.at[1] - a, e2 = piece.at[2] - a;
    const Location n = e1.Cross(e2);
    const double area = n.Length();
    const double det = -u_.Dot(n);
    if (!(area > 0.0) || std::fabs(det) <= kAlong * area) return false;
    // p + t u = a + s e1 + r e2, by Cramer's rule.
    const Location w = p - a;
    const double s = -u_.Dot(w.Cross(e2)) / det;
    const double r = -u_.Dot(e1.Cross(w)) / det;
    if (s < -kOnEdge || r < -kOnEdge || s + r > 1.0 + kOnEdge) return false;
    out.t = w.Dot(n) / det;
    // A hit within the slack outside the triangle is pulled back onto it, which keeps the weights
    // non-negative with sum 1.
    const double cs = std::max(s, 0.0), cr = std::max(r, 0.0), sum = std::max(1.0, cs + cr);
    out.weights[0] = 1.0 - (cs + cr) / sum;
    out.weights[1] = cs / sum;
    out.weights[2] = cr / sum;
    return true;
}

// p may be any point of the line; t is negative for crossings behind it. A line through a corner
// or edge shared by several pieces can be reported by each of them, so equal t values may occur,
// in no fixed order.
void BeamChords::Crossings(const Location& p, std::vector<BorderCrossing>& out) const {
    out.clear();
    if (pieces_.empty()) return;
    int bin = 0;
    // Must match the row-major index used when the bins were filled.
    if (dim_ > 1) bin = Bin(lat_[0].Dot(p), 0) * bins_[1] + (dim_ > 2 ? Bin(lat_[1].Dot(p), 1) : 0);
    BorderCrossing c;
    for (int i : binned_[bin])
        if (Cross(pieces_[i], p, c)) out.push_back(c);
    std::sort(out.begin(), out.end(), [](const BorderCrossing& a, const BorderCrossing& b) { return a.t < b.t; });
}
