/*
 * Freezes the stored node values of a mesh and answers point queries on them by linear
 * interpolation. The constructor copies corner pointers and values, then files each cell under a
 * regular grid of buckets. At picks one bucket, lets Weights rate its cells and blends the values
 * of the best one, and Give writes that result to a node. Only the values are copied: corner
 * positions are read through the node pointers at each query, so the nodes must outlive the sample
 * and stay where they were when the buckets were filled.
 */
#include "adapt/MeshSample.h"

#include <algorithm>
#include <cmath>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Volume.h"

namespace {

// Twice the signed x-y area, positive when a, b, c run counter-clockwise; z is ignored. Weights
// divides one such value by another, so the cell's orientation cancels.
double Cross2(const Location& a, const Location& b, const Location& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double Triple(const Location& a, const Location& b, const Location& c, const Location& d) {
    return (b - a).Dot((c - a).Cross(d - a));
}

}  // namespace

MeshSample::MeshSample(Mesh& m) : dim_(m.dim()) {
    FieldServer& f = static_cast<FieldServer&>(m.server());
    for (BaseData* d : f.fields()) {
        auto* field = dynamic_cast<RealData*>(d);
        if (field != nullptr && field->Store(Element::kNode)) fields_.push_back(field);
    }
    largest_.assign(fields_.size(), 0.0);
    std::vector<Node*> corner;
    // The box starts inside out, so the first corner sets both of its ends.
    Location lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    cells_.reserve(static_cast<size_t>(m.ElementCount()));
    values_.reserve(static_cast<size_t>(m.ElementCount()) * (m.dim() + 1) * fields_.size());
    ElementIter it = m.elements();
    while (++it) {
        Element* e = it.current();
        if (e == nullptr || e->HasMark(Element::kShell) || e->dimension() != m.dim()) continue;
        corner.clear();
        if (e->Type() == Element::kFace && static_cast<const Face&>(*e).IsTriangle()) {
            const Face& t = static_cast<const Face&>(*e);
            for (int i = 0; i < 3; ++i) corner.push_back(t.LoopData()[i].Start());
        } else if (e->Type() == Element::kVolume && static_cast<const Volume&>(*e).IsTet()) {
            const Tet& t = static_cast<const Tet&>(*e);
            for (int i = 0; i < 4; ++i) corner.push_back(t.NodeAt(i));
        } else {
            continue;
        }
        Cell c;
        c.corners = static_cast<int>(corner.size());
        // Values lie field by field: with two fields on a triangle the cell owns six entries, the
        // second field's at values + 3 to values + 5.
        c.values = values_.size();
        for (int i = 0; i < c.corners; ++i) {
            c.corner[i] = corner[i];
            const Location& p = corner[i]->point()->loc();
            lo = Location(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Location(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        for (size_t i = 0; i < fields_.size(); ++i)
            for (Node* n : corner) {
                values_.push_back((*fields_[i])[*n]);
                largest_[i] = std::max(largest_[i], std::fabs(values_.back()));
            }
        cells_.push_back(c);
    }
    // Without cells first_ stays empty, and At returns before it reads a bucket.
    if (cells_.empty()) return;
    // About one cell per bucket; each cell goes in every bucket its box meets.
    lo_ = lo;
    size_ = hi - lo;
    // The dim-th root spreads the cells evenly over the axes: 1000 triangles give 31 divisions
    // each way, 961 buckets.
    const double per = std::pow(static_cast<double>(cells_.size()), 1.0 / dim_);
    for (int a = 0; a < dim_; ++a) n_[a] = std::clamp(static_cast<int>(per), 1, 1000);
    auto index = [&](double v, int a) {
        // An axis without extent has the single index 0, which avoids a division by zero. The
        // clamp takes in the upper border: with extent 2 and 4 divisions, v = 2 above the lower
        // end gives 4 and becomes 3.
        double s = size_.get(a);
        if (!(s > 0.0)) return 0;
        return std::clamp(static_cast<int>((v - lo_.get(a)) / s * n_[a]), 0, n_[a] - 1);
    };
    // The buckets a cell's box meets, visited twice: to count, then to fill.
    auto visit = [&](size_t c, const auto& act) {
        int from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
        for (int a = 0; a < dim_; ++a) {
            double l = 1e300, h = -1e300;
            for (int i = 0; i < cells_[c].corners; ++i) {
                l = std::min(l, cells_[c].corner[i]->point()->loc().get(a));
                h = std::max(h, cells_[c].corner[i]->point()->loc().get(a));
            }
            from[a] = index(l, a);
            to[a] = index(h, a);
        }
        for (int i = from[0]; i <= to[0]; ++i)
            for (int j = from[1]; j <= to[1]; ++j)
                for (int k = from[2]; k <= to[2]; ++k) act(Bucket(i, j, k));
    };
    const size_t buckets = static_cast<size_t>(n_[0]) * n_[1] * n_[2];
    // Counts go one place up so that the running sum turns them into start offsets: counts 2, 0, 3
    // become 0, 2, 2, 5, and the equal pair marks an empty bucket.
    first_.assign(buckets + 1, 0);
    for (size_t c = 0; c < cells_.size(); ++c) visit(c, [&](size_t b) { ++first_[b + 1]; });
    for (size_t b = 0; b < buckets; ++b) first_[b + 1] += first_[b];
    members_.assign(first_[buckets], 0);
    // A moving write position for each bucket, kept apart so that first_ still holds the starts
    // afterwards.
    std::vector<size_t> fill(first_.begin(), first_.end() - 1);
    for (size_t c = 0; c < cells_.size(); ++c) visit(c, [&](size_t b) { members_[fill[b]++] = static_cast<int>(c); });
}

// The first axis runs fastest: with divisions 4, 3, 2 the indices (1, 2, 1) give (1 * 3 + 2) * 4 +
// 1 = 21.
size_t MeshSample::Bucket(int i, int j, int k) const {
    return (static_cast<size_t>(k) * n_[1] + j) * n_[0] + i;
}

// Each weight is the cell's measure with that corner replaced by p, over the whole measure. For
// corners (0,0), (1,0), (0,1) and p = (0.25, 0.25) they are 0.5, 0.25, 0.25. A negative minimum
// means p is outside; a flat cell returns -1e300, which At's strict comparison never accepts.
double MeshSample::Weights(const Cell& c, const Location& p, double w[4]) const {
    Location q[4];
    for (int i = 0; i < c.corners; ++i) q[i] = c.corner[i]->point()->loc();
    if (c.corners == 3) {
        double total = Cross2(q[0], q[1], q[2]);
        if (total == 0.0) return -1e300;
        w[0] = Cross2(p, q[1], q[2]) / total;
        w[1] = Cross2(q[0], p, q[2]) / total;
        w[2] = 1.0 - w[0] - w[1];
        return std::min({w[0], w[1], w[2]});
    }
    double total = Triple(q[0], q[1], q[2], q[3]);
    if (total == 0.0) return -1e300;
    w[0] = Triple(p, q[1], q[2], q[3]) / total;
    w[1] = Triple(q[0], p, q[2], q[3]) / total;
    w[2] = Triple(q[0], q[1], p, q[3]) / total;
    w[3] = 1.0 - w[0] - w[1] - w[2];
    return std::min({w[0], w[1], w[2], w[3]});
}

bool MeshSample::Give(Node& n) const {
    std::vector<double> values;
    if (n.point() == nullptr || !At(n.point()->loc(), values)) return false;
    for (size_t i = 0; i < fields_.size(); ++i) (*fields_[i])[n] = values[i];
    return true;
}

bool MeshSample::At(const Location& p, std::vector<double>& out) const {
    out.clear();
    if (cells_.empty()) return false;
    int at[3] = {0, 0, 0};
    for (int a = 0; a < dim_; ++a) {
        double s = size_.get(a);
        // v counts in buckets, so the slack below is 1e-9 of the box's extent on either side.
        double v = s > 0.0 ? (p.get(a) - lo_.get(a)) / s * n_[a] : 0.0;
        if (v < -1e-9 * n_[a] || v > n_[a] * (1.0 + 1e-9)) return false;
        at[a] = std::clamp(static_cast<int>(v), 0, n_[a] - 1);
    }
    const Cell* best = nullptr;
    double bestWeight = -1e300, w[4], keep[4] = {0, 0, 0, 0};
    const size_t b = Bucket(at[0], at[1], at[2]);
    for (size_t i = first_[b]; i < first_[b + 1]; ++i) {
        const int c = members_[i];
        // The cell with the greatest minimum wins, so a point that rounding puts just outside both
        // cells at a side goes to the one it misses least.
        double least = Weights(cells_[c], p, w);
        if (least > bestWeight) {
            bestWeight = least;
            best = &cells_[c];
            std::copy(w, w + 4, keep);
        }
    }
    // Rounding of a point on a side or a corner.
    if (best == nullptr || bestWeight < -1e-9) return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const double* v = &values_[best->values + i * best->corners];
        double value = 0.0;
        for (int k = 0; k < best->corners; ++k) value += keep[k] * v[k];
        out.push_back(value);
    }
    return true;
}
