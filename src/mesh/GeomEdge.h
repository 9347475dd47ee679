// Geometry of nodes and edges: the trivial geometry of a node, the
// three-position geometry of an interface node, and the one-point rule of an
// edge (in a one-dimensional mesh, bounding a higher-dimensional region, or
// in an interface mesh). See GeomInfo.h for the shared conventions.
#ifndef TERVAN_MESH_GEOMEDGE_H
#define TERVAN_MESH_GEOMEDGE_H

#include "mesh/GeomInfo.h"

// A node of any mesh but an interface mesh: one position, weight 1.
class GeomInfoNodeRef : public GeomInfoData {
public:
    int NumQuadPoints() const override { return 1; }
    int NumNodes() const override { return 1; }
    int NumEdges() const override { return 0; }
    double ShapeValues(int, int) const override { return 1.0; }
    double Weight(int) const override { return 1.0; }
    // The node's own value.
    bool ShapeAt(const Location& p, double* w) const override;
};

// A node of an interface mesh: the node and its two side partners, each
// with shape value 1 and a zero gradient; interpolation gives the interface
// node's own value.
class GeomInfoNodeInt : public GeomInfoData {
public:
    int NumQuadPoints() const override { return 1; }
    int NumNodes() const override { return 3; }
    int NumEdges() const override { return 0; }
    double ShapeValues(int, int) const override { return 1.0; }
    double Weight(int) const override { return 1.0; }
    bool ShapeAt(const Location& p, double* w) const override;
};

// An edge of a mesh of dimension 1 or less, from its head a (node 0) to its
// tail b (node 1): one point at the midpoint, shape values 1/2, weight the
// length L, gradients (a - b) / L^2 for the head and (b - a) / L^2 for the
// tail, one coupling 1 / L^2 (so that coupling times weight is 1 / L).
class GeomInfoEdge : public GeomInfoData {
public:
    // Throws TervanError for coincident ends.
    GeomInfoEdge(const Location& head, const Location& tail);

    int NumQuadPoints() const override { return 1; }
    int NumNodes() const override { return 2 * stride_; }
    int NumEdges() const override { return 1; }
    double ShapeValues(int, int) const override { return 0.5; }
    Location ShapeDerivs(int node, int qp) const override;
    double Weight(int) const override { return weight_; }
    void GetCpl(int e, int& i, int& j, double& c) const override;
    int BMRow() const override { return 1; }
    int BMCol() const override { return 2; }
    void BMIndex(int row, int col, int& node, int& dir) const override;
    // The hat functions of the line through the edge: a point off the
    // segment is projected onto that line.
    bool ShapeAt(const Location& p, double* w) const override;
    bool GradientsAt(const Location& p, Location* g) const override;

    double Length() const { return length_; }

protected:
    // stride 3 numbers the two ends 0 and 3 (interface positions).
    GeomInfoEdge(const Location& head, const Location& tail, int stride);

    Location tail_, head_;
    double length_;
    double weight_;
    double coupling_;
    Location grad_[2];  // head, tail
    int stride_;
};

// An edge of a mesh of dimension 2 or more (a boundary element); in a
// cylindrical structure the weight is 2 pi times the mean radius times L.
class GeomInfoEdgeBound : public GeomInfoEdge {
public:
    GeomInfoEdgeBound(const Location& head, const Location& tail, bool cylindrical);
};

// An edge of an interface mesh: six positions (head 0, tail 3, their side
// partners 1, 2, 4, 5 with zero gradients), the coupling pairing 0 and 3,
// the weight scaled as for GeomInfoEdgeBound.
class GeomInfoEdgeInt : public GeomInfoEdge {
public:
    GeomInfoEdgeInt(const Location& head, const Location& tail, bool cylindrical);

    int BMRow() const override { return 3; }
    int BMCol() const override { return 4; }
    // Columns (x, y) of the head, then of the tail: nodes 0 and 3.
    void BMIndex(int row, int col, int& node, int& dir) const override;
};

#endif
