// Geometry of bilinear quadrilaterals on the reference square r, s in
// [-1, 1] with node n at (R[n], S[n]) = (+1,-1), (+1,+1), (-1,+1), (-1,-1)
// and N_n = (1 + R[n] r)(1 + S[n] s) / 4. Four Gauss points (point q in the
// corner of node q), tabulated shape values and gradients, five couplings
// from a split into two triangles, and the Newton inversion FindRS of the
// bilinear map on which interpolation, gradients at a point and the
// containment measure rest. GeomInfoQuad serves quadrilaterals of one- and
// two-dimensional meshes (x-y plane), GeomInfoQuadBound quadrilaterals of
// three-dimensional meshes and GeomInfoQuadInt interface quadrilaterals
// (twelve positions); the last two work in a local frame of the face.
#ifndef TERVAN_MESH_GEOMQUAD_H
#define TERVAN_MESH_GEOMQUAD_H

#include "mesh/GeomInfo.h"

class GeomInfoQuad : public GeomInfoData {
public:
    // A quadrilateral of a mesh of dimension 2 or less from its four corners
    // (x and y). With warn, a Gauss point whose Jacobian determinant is
    // negative (a re-entrant corner or clockwise corners) prints "warning:
    // quad has non-positive jacobian" and the geometry is built with that
    // determinant. In a cylindrical structure each weight is multiplied by
    // 2 pi times the radius y at its point. A flat Gauss point (determinant
    // negligible against the Jacobian's column lengths) throws TervanError.
    GeomInfoQuad(const Location* p, bool warn, bool cylindrical);

    int NumQuadPoints() const override { return 4; }
    int NumNodes() const override { return 4 * stride_; }
    int NumEdges() const override { return 5; }
    double ShapeValues(int node, int qp) const override;
    Location ShapeDerivs(int node, int qp) const override;
    double Weight(int qp) const override { return weight_[qp]; }
    // The four sides and the diagonal of the split (see GeomQuad.cpp).
    void GetCpl(int e, int& i, int& j, double& c) const override;
    int BMRow() const override { return 3; }
    int BMCol() const override { return 8; }
    void BMIndex(int row, int col, int& node, int& dir) const override;
    bool ShapeAt(const Location& p, double* w) const override;
    bool GradientsAt(const Location& p, Location* g) const override;

    // 1 when entry (row, col) of the strain-displacement pattern is
    // structurally zero, else 0.
    int NonZero(int row, int col) const;
    // The reference coordinates (r, s) of p (projected onto the face's plane
    // in space) by Newton's method from (0, 0); returns the length of the
    // last step. A point for which the iteration does not converge within
    // geom::kNewtonMax steps, or breaks down, gets r = s = +infinity and
    // the result +infinity.
    double FindRS(const Location& p, double& r, double& s) const;
    // Containment measure: 0 when p maps into the reference square, growing
    // as half the sum of the amounts by which |r| and |s| exceed 1;
    // +infinity for a point that cannot be mapped.
    double Contains(const Location& p) const;

    static const int R[4];
    static const int S[4];

protected:
    // A quadrilateral in space, in the frame of its vector-area normal;
    // stride 3 for interface positions.
    GeomInfoQuad(const Location* p, int stride);

    Location centre_;
    Location e1_{1, 0, 0}, e2_{0, 1, 0}, nhat_{0, 0, 1};
    double lx_[4], ly_[4];  // corners in the frame, relative to centre_
    double weight_[4];
    Location deriv_[4][4];  // by corner, then point
    double shape_[4][4];    // by corner, then point
    double coef_[8];        // x: 1, r, s, rs; then y
    int first_[5], second_[5];
    double cpl_[5];
    int stride_;

private:
    void Build(const Location* p, bool warn, bool cylindrical);
    void Couplings();
    // Gradients (in space) of the four shape functions at (r, s); false
    // when the Jacobian there is singular.
    bool DerivsAt(double r, double s, Location* g) const;
};

// A quadrilateral of a three-dimensional mesh (a boundary face).
class GeomInfoQuadBound : public GeomInfoQuad {
public:
    explicit GeomInfoQuadBound(const Location* p) : GeomInfoQuad(p, 1) {}

protected:
    GeomInfoQuadBound(const Location* p, int stride) : GeomInfoQuad(p, stride) {}
};

// A quadrilateral of an interface mesh: corner c at position 3c.
class GeomInfoQuadInt : public GeomInfoQuadBound {
public:
    explicit GeomInfoQuadInt(const Location* p) : GeomInfoQuadBound(p, 3) {}
};

#endif
