#include "adapt/SplitValues.h"

#include <algorithm>
#include <cmath>

#include "adapt/ErrorEstimate.h"
#include "adapt/KeepIntegral.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

SplitValues::SplitValues(Mesh& m) {
    fields_ = StoredNodeFields(static_cast<FieldServer&>(m.server()));
    for (RealData* f : fields_) grad_.push_back(RecoveredGradient(m, *f));
}

void SplitValues::Note(const Node& a, const Node& b, Node& made) { splits_.push_back({&a, &b, &made}); }

void SplitValues::Finish(Mesh& m) {
    std::vector<std::vector<Change>> changes(fields_.size());
    for (const Split& s : splits_) Give(*s.a, *s.b, *s.made, changes);
    splits_.clear();
    // The nodes' weights, in the mesh's list order: they follow from its
    // cells alone, which no field's scaling below changes, so they are
    // found once for all the fields.
    std::vector<double> weights;
    for (size_t i = 0; i < fields_.size(); ++i) {
        double net = 0.0;
        for (const Change& c : changes[i]) net += c.delta * NodeWeight(*c.node);
        if (net == 0.0) continue;
        RealData& f = *fields_[i];
        // What the bends added (over concave parts) or took (over convex
        // ones) goes back over the whole mesh, which keeps the shape they
        // gave back (given back where they were made, each bend would be
        // cut straight again): taken by one factor on every value, given by
        // raising each value in proportion to it and to its distance from
        // the largest, which stays the largest. No value leaves the span
        // of the field over the mesh, and none changes sign.
        double total = 0.0, room = 0.0, top = 0.0;
        bool positive = true, negative = true;
        for (Node* n : m.Nodes()) {
            const double v = f[*n];
            positive = positive && v >= 0.0;
            negative = negative && v <= 0.0;
            top = std::max(top, std::fabs(v));
        }
        if (weights.empty())
            for (Node* n : m.Nodes()) weights.push_back(NodeWeight(*n));
        size_t k = 0;
        for (Node* n : m.Nodes()) {
            const double v = std::fabs(f[*n]), w = weights[k++];
            total += v * w;
            room += v * (1.0 - v / top) * w;
        }
        const double amount = std::fabs(net);
        const bool add = (net > 0.0) == negative;  // the magnitude must grow
        bool done = false;
        if ((positive || negative) && top > 0.0) {
            if (!add && amount < total) {
                const double scale = 1.0 - amount / total;
                for (Node* n : m.Nodes()) f[*n] *= scale;
                done = true;
            } else if (add && room > 0.0 && amount / room <= 1.0) {
                const double rate = amount / room;
                for (Node* n : m.Nodes()) {
                    const double v = f[*n];
                    f[*n] = v + rate * v * (1.0 - std::fabs(v) / top);
                }
                done = true;
            }
        }
        if (!done)
            for (const Change& c : changes[i]) f[*c.node] -= c.delta;  // back to the means
    }
}

void SplitValues::Give(const Node& a, const Node& b, Node& made, std::vector<std::vector<Change>>& changes) {
    if (a.point() == nullptr || b.point() == nullptr) return;
    const Location d = *b.point() - *a.point();
    const double l2 = d.Dot(d);
    if (!(l2 > 0.0)) return;
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto ga = grad_[i].find(&a), gb = grad_[i].find(&b);
        if (ga == grad_[i].end() || gb == grad_[i].end()) continue;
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
        grad_[i][&made] = mean + d * ((slope - mean.Dot(d)) / l2);
    }
}
