#include "adapt/SplitValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "adapt/ErrorEstimate.h"
#include "adapt/KeepIntegral.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

SplitValues::SplitValues(Mesh& m, const std::unordered_set<const Node*>* ends) {
    fields_ = StoredNodeFields(static_cast<FieldServer&>(m.server()));
    grad_.resize(fields_.size());
    from_ = SharedGradients(m, fields_);
    std::vector<RealData*> own;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (from_[i] == static_cast<int>(i)) own.push_back(fields_[i]);
    std::vector<std::unordered_map<const Node*, Location>> recovered = RecoveredGradients(m, own, ends);
    size_t k = 0;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (from_[i] == static_cast<int>(i)) grad_[i] = std::move(recovered[k++]);
}

std::vector<int> SplitValues::SharedGradients(Mesh& m, const std::vector<RealData*>& fields) {
    std::vector<int> from(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const RealData& f = *fields[i];
        bool constant = true;
        const Node* first = nullptr;
        for (Node* n : m.Nodes()) {
            if (n == nullptr) continue;
            if (first == nullptr) first = n;
            if (f[*n] != f[*first]) {
                constant = false;
                break;
            }
        }
        from[i] = constant ? kConstant : static_cast<int>(i);
        for (size_t j = 0; j < i && from[i] == static_cast<int>(i); ++j) {
            if (from[j] != static_cast<int>(j)) continue;
            bool same = true;
            for (Node* n : m.Nodes())
                if (n != nullptr && f[*n] != (*fields[j])[*n]) {
                    same = false;
                    break;
                }
            if (same) from[i] = static_cast<int>(j);
        }
    }
    return from;
}

void SplitValues::Note(const Node& a, const Node& b, Node& made) { splits_.push_back({&a, &b, &made}); }

void SplitValues::Finish(Mesh& m) {
    std::vector<std::vector<Change>> changes(fields_.size());
    for (const Split& s : splits_) Give(*s.a, *s.b, *s.made, changes);
    splits_.clear();
    // The nodes' weights, in the mesh's list order: they follow from its
    // cells alone, which no field's scaling changes, so they are found
    // once for all the fields.
    std::vector<double> weights;
    std::unordered_map<const Node*, double> changed;
    for (size_t i = 0; i < fields_.size(); ++i) {
        double net = 0.0;
        for (const Change& c : changes[i]) {
            auto found = changed.find(c.node);
            if (found == changed.end()) found = changed.emplace(c.node, NodeWeight(*c.node)).first;
            net += c.delta * found->second;
        }
        if (net == 0.0) continue;
        // What the bends added (over concave parts) or took (over convex
        // ones) goes back over the whole mesh, which keeps the shape they
        // gave back (given back where they were made, each bend would be
        // cut straight again).
        const bool done = GiveBackOverMesh(m, *fields_[i], net, weights);
        if (!done)
            for (const Change& c : changes[i]) (*fields_[i])[*c.node] -= c.delta;  // back to the means
    }
}

void SplitValues::Give(const Node& a, const Node& b, Node& made, std::vector<std::vector<Change>>& changes) {
    if (a.point() == nullptr || b.point() == nullptr) return;
    const Location d = *b.point() - *a.point();
    const double l2 = d.Dot(d);
    if (!(l2 > 0.0)) return;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // A constant field keeps the mean, its value; a copy of an earlier
        // field reads that field's gradients, which its own splits give
        // the same values.
        if (from_[i] == kConstant) continue;
        auto& grad = grad_[from_[i]];
        auto ga = grad.find(&a), gb = grad.find(&b);
        if (ga == grad.end() || gb == grad.end()) continue;
        RealData& f = *fields_[i];
        const double fa = f[a], fb = f[b];
        // The cubic Hermite on the edge, at its middle: the mean less an
        // eighth of the change of the slope along the edge.
        const double sa = ga->second.Dot(d), sb = gb->second.Dot(d);
        const double value = 0.5 * (fa + fb) + (sa - sb) / 8.0;
        const double before = f[made];
        f[made] = std::clamp(value, std::min(fa, fb), std::max(fa, fb));
        if (f[made] != before) changes[i].push_back({&made, f[made] - before});
        // Its slope there, along the edge; across it the ends' mean.
        const double slope = 1.5 * (fb - fa) - 0.25 * (sa + sb);
        const Location mean = (ga->second + gb->second) * 0.5;
        if (from_[i] == static_cast<int>(i)) grad[&made] = mean + d * ((slope - mean.Dot(d)) / l2);
    }
}
