// The values of a node inserted into an element by refinement, and of two
// nodes on one point when their meshes merge.
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Node.h"

// Fills the node fields of one node from weighted sums over other nodes, and levels two nodes to a
// shared mean. The weights w are used as given, so they must add up to one for a uniform field to
// stay uniform.
void FieldServer::DataInterpolate(Node& to, const NodeSeq& from, const double* w) {
    for (BaseData* d : fields_) {
        if (!d->DefinedOn(Element::kNode)) continue;
        if (d->Type() == kRealData) {
            RealData& f = static_cast<RealData&>(*d);
            double v = 0.0;
            for (int i = 0; i < from.count(); ++i) v += w[i] * f[*from[i]];
            f[to] = v;
        } else if (d->Type() == kVectorData) {
            LocationData& f = static_cast<LocationData&>(*d);
            Location v;
            for (int i = 0; i < from.count(); ++i) v += f[*from[i]] * w[i];
            f[to] = v;
        }
    }
}

void FieldServer::DataAverage(Node& a, Node& b, double wa, double wb) {
    // The negated test also catches NaN weights, which fall back to equal shares. Weights of 1 and
    // 3 give 0.25 and 0.75.
    if (!(wa >= 0.0 && wb >= 0.0 && wa + wb > 0.0)) wa = wb = 1.0;
    const double sa = wa / (wa + wb), sb = wb / (wa + wb);
    for (BaseData* d : fields_) {
        if (d->Type() != kRealData || !d->DefinedOn(Element::kNode)) continue;
        RealData& f = static_cast<RealData&>(*d);
        double mean = sa * f[a] + sb * f[b];
        f[a] = mean;
        f[b] = mean;
    }
}
