/*
 * Works out the constants of a straight segment once, in the constructor, and answers shape,
 * gradient and coupling queries from them. The boundary and interface variants build on the same
 * constructor and change only the node stride, the weight or the strain indexing. The node
 * geometries hold no data and just return fixed weights.
 */
#include "mesh/GeomEdge.h"

#include <cmath>

#include "shell/Error.h"

bool GeomInfoNodeRef::ShapeAt(const Location&, double* w) const {
    w[0] = 1.0;
    return true;
}

bool GeomInfoNodeInt::ShapeAt(const Location&, double* w) const {
    w[0] = 1.0;
    w[1] = w[2] = 0.0;
    return true;
}

GeomInfoEdge::GeomInfoEdge(const Location& head, const Location& tail) : GeomInfoEdge(head, tail, 1) {}

GeomInfoEdge::GeomInfoEdge(const Location& head, const Location& tail, int stride)
    : tail_(tail), head_(head), stride_(stride) {
    Location d = head - tail;
    double l2 = d.Dot(d);
    length_ = std::sqrt(l2);
    // The threshold scales with the ends' distances from the origin. The negated form also rejects
    // a NaN length, and two ends both at the origin.
    if (!(length_ > geom::kFlat * (head.Length() + tail.Length())))
        throw TervanError("zero length edge in element geometry");
    weight_ = length_;
    coupling_ = 1.0 / (length_ * length_);
    grad_[0] = d / l2;
    grad_[1] = -d / l2;
}

Location GeomInfoEdge::ShapeDerivs(int node, int) const {
    if (node < 0 || node >= NumNodes() || node % stride_ != 0) return {};
    return grad_[node / stride_];
}

void GeomInfoEdge::GetCpl(int e, int& i, int& j, double& c) const {
    if (e != 0) return;
    i = 0;
    j = stride_;
    c = coupling_;
}

void GeomInfoEdge::BMIndex(int, int col, int& node, int& dir) const {
    node = col;
    dir = 0;
}

bool GeomInfoEdge::ShapeAt(const Location& p, double* w) const {
    for (int n = 0; n < NumNodes(); ++n) w[n] = 0.0;
    // With the head at x = 4 and the tail at x = 0, p at x = 1 gives 0.25 for the head and 0.75
    // for the tail. Beyond an end, one value turns negative.
    double head = grad_[0].Dot(p - tail_);
    w[0] = head;
    w[stride_] = 1.0 - head;
    return true;
}

bool GeomInfoEdge::GradientsAt(const Location&, Location* g) const {
    for (int n = 0; n < NumNodes(); ++n) g[n] = ShapeDerivs(n, 0);
    return true;
}

GeomInfoEdgeBound::GeomInfoEdgeBound(const Location& head, const Location& tail, bool cylindrical)
    : GeomInfoEdge(head, tail, 1) {
    // 2 pi times the integral of the radius y along the segment (exact: y is
    // linear on it).
    if (cylindrical) weight_ *= geom::kTwoPi * 0.5 * (head.y + tail.y);
}

GeomInfoEdgeInt::GeomInfoEdgeInt(const Location& head, const Location& tail, bool cylindrical)
    : GeomInfoEdge(head, tail, 3) {
    // Only the weight takes the radius; coupling_ stays 1 / L^2.
    if (cylindrical) weight_ *= geom::kTwoPi * 0.5 * (head.y + tail.y);
}

void GeomInfoEdgeInt::BMIndex(int row, int col, int& node, int& dir) const {
    // Columns 0 to 3 give nodes 0, 0, 3, 3.
    node = 3 * (col / 2);
    dir = geom::StrainDir(2, row, col);
}
