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
    // cells alone, which no field's scaling changes, so they are found
    // once for all the fields.
    std::vector<double> weights;
    for (size_t i = 0; i < fields_.size(); ++i) {
        double net = 0.0;
        for (const Change& c : changes[i]) net += c.delta * NodeWeight(*c.node);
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
