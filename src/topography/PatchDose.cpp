#include "topography/PatchDose.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "adapt/KeepIntegral.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

namespace {

using Point = std::pair<double, double>;
using Polygon = std::vector<Point>;

double Cross(const Point& o, const Point& a, const Point& b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// The corners of a triangle in the plane of the structure, turning
// counter-clockwise; empty for a cell that is not a triangle.
Polygon Corners(Element& cell, std::vector<Node*>& nodes) {
    NodeSeq seq;
    cell.nodes(seq);
    nodes.assign(seq.begin(), seq.end());
    if (nodes.size() != 3) return {};
    Polygon p;
    for (Node* n : nodes) {
        const Location at = n->position();
        p.emplace_back(at.x, at.y);
    }
    if (Cross(p[0], p[1], p[2]) < 0.0) {
        std::swap(p[1], p[2]);
        std::swap(nodes[1], nodes[2]);
    }
    return p;
}

// The part of the convex polygon s inside the counter-clockwise convex
// polygon c (Sutherland-Hodgman).
Polygon Clip(Polygon s, const Polygon& c) {
    for (size_t i = 0; i < c.size() && !s.empty(); ++i) {
        const Point& a = c[i];
        const Point& b = c[(i + 1) % c.size()];
        Polygon in;
        for (size_t k = 0; k < s.size(); ++k) {
            const Point& p = s[k];
            const Point& q = s[(k + 1) % s.size()];
            const double dp = Cross(a, b, p);
            const double dq = Cross(a, b, q);
            if (dp >= 0.0) in.push_back(p);
            if ((dp >= 0.0) != (dq >= 0.0)) {
                const double t = dp / (dp - dq);
                in.emplace_back(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second));
            }
        }
        s = std::move(in);
    }
    return s;
}

struct Box {
    double x0, x1, y0, y1;
};

Box BoxOf(const Polygon& p) {
    Box b{p[0].first, p[0].first, p[0].second, p[0].second};
    for (const Point& q : p) {
        b.x0 = std::min(b.x0, q.first);
        b.x1 = std::max(b.x1, q.first);
        b.y0 = std::min(b.y0, q.second);
        b.y1 = std::max(b.y1, q.second);
    }
    return b;
}

bool Apart(const Box& a, const Box& b) { return a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0; }

struct OldCell {
    Polygon corners;
    Box box;
    double twiceArea;
    std::vector<double> values;  // per field, per corner
};

// The largest magnitude of the field over the corners of the cells.
double LargestOver(const RealData& field, const std::vector<Element*>& cells) {
    double most = 0.0;
    NodeSeq nodes;
    for (Element* e : cells) {
        e->nodes(nodes);
        for (Node* n : nodes) most = std::max(most, std::fabs(field[*n]));
    }
    return most;
}

// A share of the old cells' largest value under which a new node's value
// below zero is the rounding of its interpolation: a node on the side of
// an old cell whose corners there hold nothing, its coordinates in the
// cell a hair off the side, draws a trace of the far corner's value with
// the wrong sign.
const double kInterpolationRounding = 1e-12;

}  // namespace

std::vector<double> OldIntegralsOver(const std::vector<RealData*>& fields, const std::vector<Element*>& patch,
                                     const std::vector<Element*>& old) {
    if (fields.empty()) return {};
    std::vector<Node*> nodes;
    std::vector<OldCell> cells;
    for (Element* e : old) {
        OldCell c;
        c.corners = Corners(*e, nodes);
        if (c.corners.empty()) return {};
        c.twiceArea = Cross(c.corners[0], c.corners[1], c.corners[2]);
        if (!(c.twiceArea > 0.0)) continue;
        c.box = BoxOf(c.corners);
        for (RealData* field : fields)
            for (Node* n : nodes) c.values.push_back((*field)[*n]);
        cells.push_back(std::move(c));
    }
    std::vector<double> total(fields.size(), 0.0);
    for (Element* e : patch) {
        const Polygon t = Corners(*e, nodes);
        if (t.empty()) return {};
        const Box tb = BoxOf(t);
        for (const OldCell& c : cells) {
            if (Apart(tb, c.box)) continue;
            const Polygon p = Clip(t, c.corners);
            if (p.size() < 3) continue;
            // The overlap's area and centroid; a linear field's integral
            // over it is its value at the centroid times the area.
            double a2 = 0.0, cx = 0.0, cy = 0.0;
            for (size_t k = 1; k + 1 < p.size(); ++k) {
                const double w = Cross(p[0], p[k], p[k + 1]);
                a2 += w;
                cx += w * (p[0].first + p[k].first + p[k + 1].first) / 3.0;
                cy += w * (p[0].second + p[k].second + p[k + 1].second) / 3.0;
            }
            if (!(a2 > 0.0)) continue;
            const Point at(cx / a2, cy / a2);
            const double l0 = Cross(at, c.corners[1], c.corners[2]) / c.twiceArea;
            const double l1 = Cross(c.corners[0], at, c.corners[2]) / c.twiceArea;
            const double l2 = 1.0 - l0 - l1;
            for (size_t i = 0; i < fields.size(); ++i) {
                const double* v = &c.values[3 * i];
                total[i] += 0.5 * a2 * (l0 * v[0] + l1 * v[1] + l2 * v[2]);
            }
        }
    }
    return total;
}

std::vector<std::pair<RealData*, double>> KeepPatchIntegrals(FieldServer& to, const std::vector<Element*>& patch,
                                                             const std::vector<Node*>& free, FieldServer& from,
                                                             const std::vector<Element*>& old) {
    std::vector<std::pair<RealData*, double>> left;
    if (patch.empty() || old.empty() || to.cylindrical() != 0) return left;
    // The fields of both structures, paired by name.
    std::vector<RealData*> fields, oldFields;
    const std::vector<RealData*> there = StoredNodeFields(from);
    for (RealData* d : StoredNodeFields(to)) {
        for (RealData* o : there) {
            if (o->name() != d->name()) continue;
            fields.push_back(d);
            oldFields.push_back(o);
            break;
        }
    }
    const std::vector<double> target = OldIntegralsOver(oldFields, patch, old);
    if (target.empty()) return left;
    std::vector<double> weights;
    for (Node* n : free) weights.push_back(NodeWeight(*n));
    for (size_t i = 0; i < fields.size(); ++i) {
        RealData& field = *fields[i];
        // Such a trace is nothing: left below zero, it would make the new
        // nodes' values change sign, and they could then give back none of
        // an excess, nor could the patch's corners after them (KeepIntegral
        // moves no values of both signs).
        const double floor = -kInterpolationRounding * LargestOver(*oldFields[i], old);
        for (Node* n : free)
            if (field[*n] < 0.0 && field[*n] >= floor) field[*n] = 0.0;
        const double excess = CellIntegral(patch, field) - target[i];
        double part = 0.0;
        bool positive = true;
        for (size_t k = 0; k < free.size(); ++k) {
            part += weights[k] * field[*free[k]];
            positive = positive && field[*free[k]] >= 0.0;
        }
        if (excess > 0.0 && positive && part > 0.0) {
            // Too much: the new nodes are scaled down together, towards
            // zero rather than towards the smallest of them, which may not
            // be low enough where the chords reach a pile-up.
            const double scale = std::max(0.0, 1.0 - excess / part);
            for (Node* n : free) field[*n] *= scale;
        } else if (!free.empty()) {
            KeepIntegral(field, free, excess);
        }
        const double still = CellIntegral(patch, field) - target[i];
        if (still > 0.0 && std::isfinite(still)) left.emplace_back(&field, still);
    }
    return left;
}

void TakeExcessAround(const std::vector<std::pair<RealData*, double>>& excess, const std::vector<Node*>& corners) {
    if (corners.empty()) return;
    for (const auto& [field, amount] : excess) KeepIntegral(*field, corners, amount);
}
