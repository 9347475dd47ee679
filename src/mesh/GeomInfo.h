// Per-element geometry for the discretisation: quadrature points, shape
// values and gradients, integration weights, box-method couplings and the
// strain-displacement pattern of one element, plus interpolation at a point.
// A geometry object is built from the element's corner positions in the
// element's own node order and from a few facts about its mesh; it holds
// plain numbers only, so assembly reads it without geometric work.
//
// Conventions shared by every class:
// - Shape function n belongs to the n-th node of the element's node list.
//   Interface elements number their nodes in groups of three: position 3c is
//   corner c of the interface element itself, 3c+1 and 3c+2 the nodes at the
//   same point in the first and the second neighbouring region. ShapeValues
//   and ShapeDerivs are indexed by position: ShapeValues(3c+k) is corner c's
//   value for k = 0, 1, 2; ShapeDerivs(3c) is corner c's gradient and the
//   side positions carry a zero gradient.
// - ShapeDerivs are the true spatial gradients of the hat functions (lying in
//   the element's plane or line for elements embedded in a higher
//   dimension), whatever the orientation of the corners.
// - Weight(q) is the measure share of point q; in cylindrical structures (the
//   radius is y) the planar classes multiply it by 2 pi times the radius, so
//   that the weights integrate over the body of revolution.
// - GetCpl(e) gives a node pair (i, j) and a coefficient c such that c
//   times the sum of all weights is the box-method coefficient of the pair
//   (times 2 pi r in cylindrical structures): the flux between the two
//   nodes is that coefficient times the difference of their values. For
//   simplices c = -(grad N_i . grad N_j), so that c times the measure is the
//   Galerkin stiffness entry with its sign reversed: half the cotangent of
//   the opposite angle for a triangle, a sixth of the opposite edge's length
//   times the cotangent of its dihedral angle for a tetrahedron, 1 / L for
//   an edge. Every index 0 .. NumEdges() - 1 is served; assembly may read
//   them all.
#ifndef TERVAN_MESH_GEOMINFO_H
#define TERVAN_MESH_GEOMINFO_H

#include <memory>

#include "mesh/Location.h"

// The shapes that carry a geometry object.
enum class GeomShape { Node, Edge, Tri, Quad, Tet, Brick };

// What the geometry of an element needs to know of its mesh.
struct GeomMeshFacts {
    int dim = 2;               // the dimension of the element's own mesh
    bool interface = false;    // an interface mesh (kind 1), whatever its dim
    bool cylindrical = false;  // the structure is cylindrical (radius y)
};

class GeomInfoData {
public:
    virtual ~GeomInfoData() = default;
    GeomInfoData(const GeomInfoData&) = delete;
    GeomInfoData& operator=(const GeomInfoData&) = delete;

    virtual int NumQuadPoints() const { return -1; }
    // Number of shape functions (node positions).
    virtual int NumNodes() const { return -1; }
    // Number of couplings GetCpl serves (indices 0 .. NumEdges() - 1).
    virtual int NumEdges() const { return -1; }
    virtual double ShapeValues(int node, int qp) const;
    virtual Location ShapeDerivs(int node, int qp) const;
    virtual double Weight(int qp) const;
    // Coupling e: node positions i, j and coefficient c. An index outside
    // 0 .. NumEdges() - 1 leaves the outputs unchanged.
    virtual void GetCpl(int e, int& i, int& j, double& c) const;

    // Strain-displacement pattern: BMRow strain rows by BMCol columns (node
    // times displacement component); entry (row, col) is component dir of
    // ShapeDerivs(node, qp), or zero when dir is -1.
    virtual int BMRow() const { return 0; }
    virtual int BMCol() const { return 0; }
    virtual void BMIndex(int row, int col, int& node, int& dir) const;

    // Interpolation weights of all NumNodes() positions at point p (the
    // shape values there); false when p cannot be mapped into the element
    // (the Newton inversion of a quadrilateral or brick did not converge).
    virtual bool ShapeAt(const Location& p, double* w) const;
    // Gradients of all NumNodes() shape functions at p; false as above.
    virtual bool GradientsAt(const Location& p, Location* g) const;
    // The shares of the volume (summing to 1) that the nodes take in
    // terms weighted node by node, in s[0 .. NumNodes()-1], for a
    // one-point shape whose shares are not its shape values; false (s
    // untouched) when they are those.
    virtual bool NodeShares(double*) const { return false; }

    // The value at p of the field with nodal values v[0 .. NumNodes()-1].
    // A point that cannot be mapped throws NumericalError
    // ("Quad::Interpolate Massive Failure").
    double Interpolate(const Location& p, const double* v) const;
    // The gradient at p of that field, or of shape function `node`.
    Location Gradient(const Location& p, const double* v) const;
    Location Gradient(const Location& p, int node) const;

protected:
    GeomInfoData() = default;
};

// The geometry object of an element of the given shape whose corner
// positions, in the element's node order, are corners[0 .. count-1] (1, 2,
// 3, 4, 4 and 8 corners; another count is a programming error). Degenerate
// corners (zero
// length, area or volume, a flat Gauss point) throw TervanError. Which class
// is built: an interface mesh always gets the interface class of the shape;
// otherwise edges of meshes of dim <= 1, triangles and quadrilaterals of dim
// <= 2 get the planar class and higher dims the boundary class.
std::unique_ptr<GeomInfoData> MakeGeomInfo(GeomShape shape, const Location* corners, int count,
                                           const GeomMeshFacts& facts);

namespace geom {

// Abscissa of the two-point Gauss rule: 1/sqrt(3) rounded to twelve digits,
// not the full double. The element geometry is defined with this value:
// the shape factors at the Gauss points (1 + c = 1.577350269189,
// 1 - c = 0.422649730811, (1 + c) / 4 = 0.39433756729725 and
// (1 - c) / 4 = 0.10566243270275) derive from it, and weights, couplings
// and stored results follow; the full 1/sqrt(3) would change them in the
// thirteenth digit.
constexpr double kGauss = 0.577350269189;
// Tolerance of the dimensionless checks (sine of the angle between Jacobian
// columns, relative areas and volumes): below it an element counts as flat.
constexpr double kFlat = 1e-12;
constexpr double kTwoPi = 6.283185307179586476925286766559;
// Newton inversions of quadrilaterals and bricks stop after this many
// steps and report the point as not mapped.
constexpr int kNewtonMax = 50;
constexpr double kNewtonStep = 1e-6;

// The strain-displacement pattern with d displacement components (2 or 3):
// the derivative direction of column col in strain row row, or -1.
int StrainDir(int d, int row, int col);

}  // namespace geom

#endif
