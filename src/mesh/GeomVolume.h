// Geometry of the two volume shapes: the linear tetrahedron (one point at
// the centroid) and the trilinear brick (2x2x2 Gauss points, corner layout
// of GeomLayout.h, Newton inversion FindRST). Volumes never scale their
// weights for cylindrical structures. See GeomInfo.h for the conventions.
#ifndef TERVAN_MESH_GEOMVOLUME_H
#define TERVAN_MESH_GEOMVOLUME_H

#include "mesh/GeomInfo.h"

// A tetrahedron with corners p[0..3], positively oriented:
// (p1 - p0) . ((p2 - p0) x (p3 - p0)) > 0. Six couplings, one per edge, in
// the order (0,1), (0,2), (0,3), (1,2), (1,3), (2,3), each -(g_i . g_j);
// the nodes share the volume in quarters. A piece of an axis-aligned brick
// (every corner a corner of its bounding box, as the tensor-product grid
// cuts them) takes instead the couplings and node shares of its
// circumcentric dual, which add up over the brick to the brick's own box
// dual: the same finite volumes as the brick, with no negative coupling
// and each corner an eighth of the volume.
class GeomInfoTet : public GeomInfoData {
public:
    // Throws TervanError ("flat or misordered tetrahedra") for a flat or
    // negatively oriented tetrahedron.
    explicit GeomInfoTet(const Location* p);

    int NumQuadPoints() const override { return 1; }
    int NumNodes() const override { return 4; }
    int NumEdges() const override { return 6; }
    double ShapeValues(int, int) const override { return 0.25; }
    Location ShapeDerivs(int node, int qp) const override;
    double Weight(int) const override { return weight_; }
    void GetCpl(int e, int& i, int& j, double& c) const override;
    int BMRow() const override { return 6; }
    int BMCol() const override { return 12; }
    void BMIndex(int row, int col, int& node, int& dir) const override;
    bool ShapeAt(const Location& p, double* w) const override;
    bool GradientsAt(const Location& p, Location* g) const override;
    bool NodeShares(double* s) const override;

    static const int first[6];
    static const int second[6];

private:
    void VoronoiDual(const Location* p, double D);

    double weight_;
    Location centre_;
    Location grad_[4];
    double cpl_[6];
    double share_[4];
    bool voronoi_ = false;
};

// A brick with corners p[0..7] in the layout of kBrickCorner. Twelve
// couplings, one per edge of the cell: for the edge from corner i to corner
// j along a reference axis, coefficient times volume is S . (x_j - x_i) /
// |x_j - x_i|^2, with S the area vector of the edge's facet of the median
// dual surface (the image of the reference square through the edge's
// midpoint, spanned between the two neighbouring faces' centres and the
// cell centre). For a rectangular box that is a quarter of the cross
// section across the edge divided by its length.
class GeomInfoBrick : public GeomInfoData {
public:
    // A Gauss point with a negative Jacobian determinant prints "warning
    // brick has non-postiive jacobian" and the geometry is built with that
    // determinant; a flat Gauss point throws TervanError.
    explicit GeomInfoBrick(const Location* p);

    int NumQuadPoints() const override { return 8; }
    int NumNodes() const override { return 8; }
    int NumEdges() const override { return 12; }
    double ShapeValues(int node, int qp) const override;
    Location ShapeDerivs(int node, int qp) const override;
    double Weight(int qp) const override { return weight_[qp]; }
    void GetCpl(int e, int& i, int& j, double& c) const override;
    int BMRow() const override { return 6; }
    int BMCol() const override { return 24; }
    void BMIndex(int row, int col, int& node, int& dir) const override;
    bool ShapeAt(const Location& p, double* w) const override;
    bool GradientsAt(const Location& p, Location* g) const override;

    // The reference coordinates of p by Newton's method from (0, 0, 0);
    // returns the length of the last step, or +infinity (with r, s, t set
    // to +infinity) when the iteration does not converge within
    // geom::kNewtonMax steps or breaks down.
    double FindRST(const Location& p, double& r, double& s, double& t) const;
    // Containment measure |S 4/3 - 8| / 8 with S the sum over r, s, t of
    // |c - 1| + |c + 1|: 0 inside the reference cube, growing outside;
    // +infinity for a point that cannot be mapped.
    double Contains(const Location& p) const;

private:
    // Gradients of the eight shape functions at (r, s, t); false when the
    // Jacobian there is singular.
    bool DerivsAt(double r, double s, double t, Location* g) const;
    // The columns dx/dr, dx/ds, dx/dt of the map at (r, s, t).
    void Columns(double r, double s, double t, Location* col) const;

    Location centre_;
    double weight_[8];
    Location deriv_[8][8];  // by node, then point
    Location coef_[8];      // terms 1, r, s, t, rs, rt, st, rst (relative to centre_)
    int first_[12], second_[12];
    double cpl_[12];
};

#endif
