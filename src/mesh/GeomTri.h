// Geometry of linear triangles: one point at the centroid, constant
// gradients, three couplings -(g_i . g_j) (half the cotangent of the angle
// opposite the pair, per unit of area). GeomInfoTri serves triangles of one-
// and two-dimensional meshes (x-y plane, weights scaled in cylindrical
// structures), GeomInfoTriBound boundary faces of three-dimensional meshes
// and GeomInfoTriInt interface triangles (nine positions). See GeomInfo.h.
#ifndef TERVAN_MESH_GEOMTRI_H
#define TERVAN_MESH_GEOMTRI_H

#include "mesh/GeomInfo.h"

// Gradients of the three hat functions of the triangle A, B, C in the x-y
// plane (z ignored, z components 0) into out[0..2], right for either
// orientation; returns the signed x-y area, positive for counter-clockwise
// corners.
double DoTri(const Location& A, const Location& B, const Location& C, Location* out);
// Gradients of the hat functions of the triangle A, B, C in space, lying in
// its plane, into out[0..2]; returns the (unsigned) area.
double Do3DTri(const Location& A, const Location& B, const Location& C, Location* out);

class GeomInfoTri : public GeomInfoData {
public:
    // A triangle of a mesh of dimension 2 or less; in a cylindrical
    // structure the weight is 2 pi times the centroid's y times the area.
    // Throws TervanError for a triangle of zero area.
    GeomInfoTri(const Location& p0, const Location& p1, const Location& p2, bool cylindrical);

    int NumQuadPoints() const override { return 1; }
    int NumNodes() const override { return 3 * stride_; }
    int NumEdges() const override { return 3; }
    double ShapeValues(int, int) const override { return third; }
    Location ShapeDerivs(int node, int qp) const override;
    double Weight(int) const override { return weight_; }
    // e = 0: corners (0, 1); 1: (1, 2); 2: (2, 0) (positions 0, 3, 6 for
    // interface triangles).
    void GetCpl(int e, int& i, int& j, double& c) const override;
    int BMRow() const override { return 3; }
    int BMCol() const override { return 6; }
    void BMIndex(int row, int col, int& node, int& dir) const override;
    // Barycentric coordinates of p (projected onto the triangle's plane).
    bool ShapeAt(const Location& p, double* w) const override;
    bool GradientsAt(const Location& p, Location* g) const override;
    // A planar triangle whose corners are all corners of its axis-aligned
    // bounding box (half of a grid rectangle) shares its area as its
    // circumcentric dual does: a half at the right angle, a quarter at
    // each other corner. Summed over the two halves of a rectangle every
    // corner takes a quarter, the rectangle's own box dual, whichever way
    // its diagonal runs. False for every other triangle (shape values).
    // Lumped terms take these shares only while the other half is there
    // (CellNodeShares): a lone half weighs a linear field wrongly.
    bool NodeShares(double* s) const override;

    static constexpr double third = 1.0 / 3.0;

protected:
    // A triangle in space (hat gradients in its plane, no cylindrical
    // factor); stride 3 for interface positions.
    GeomInfoTri(const Location& p0, const Location& p1, const Location& p2, int stride);

    double weight_;
    Location centre_;
    Location grad_[3];
    double cpl_[3];  // c01, c12, c20
    int stride_;
    int rightAngle_ = -1;  // the corner of the right angle of a box half

private:
    void Finish();
};

// The corner (0, 1 or 2) of the planar triangle p0, p1, p2 at its right
// angle when every corner is a corner of the triangle's axis-aligned
// bounding box (the triangle is half of a grid rectangle), else -1.
int BoxRightAngle(const Location& p0, const Location& p1, const Location& p2);

// A triangle of a three-dimensional mesh (a boundary face).
class GeomInfoTriBound : public GeomInfoTri {
public:
    GeomInfoTriBound(const Location& p0, const Location& p1, const Location& p2);
};

// A triangle of an interface mesh: corner c at position 3c.
class GeomInfoTriInt : public GeomInfoTri {
public:
    GeomInfoTriInt(const Location& p0, const Location& p1, const Location& p2);
};

#endif
