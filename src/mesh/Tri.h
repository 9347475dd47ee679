// The triangular face: the cell of 2D triangle meshes, the face of
// tetrahedra and the element of 2D interface meshes in 3D structures. Every
// triangle is built counter-clockwise in the x-y plane (in space: with a
// normal whose components sum to a positive number). Also the step-size
// helpers shared with the quadrilateral and the adaptation code.
#ifndef TERVAN_MESH_TRI_H
#define TERVAN_MESH_TRI_H

#include "mesh/Face.h"

class Tri : public Face {
public:
    // The triangle of mesh m on a, b, c: its loop is a -> b -> c when the
    // components of (b - a) x (c - a) sum to a positive number (or to 0,
    // with the first nonzero component positive), else a -> c -> b; edges
    // are found or made. Three collinear points are
    // refused ("creating zero area face", TervanError) before anything
    // changes.
    Tri(Mesh& m, Node& a, Node& b, Node& c);
    ~Tri() override;

    using Face::Contains;
    using Face::Shorten;
    using Face::Replace;

    const OEdge* LoopData() const override { return e_; }
    int LoopCount() const override { return 3; }

    // |T1 + T2 + T3 - T| / T with the areas of the triangles p forms with
    // the sides: 0 inside and on the border, growing outside.
    double Contains(const Location& p) const override;
    // The same measure for the triangle a, b, c (Contains passes its
    // corners in loop order). Point location computes it from copies of
    // the corners: one compiled body serves both, so both give the same
    // bits.
    static double Measure(const Location& a, const Location& b, const Location& c, const Location& p);
    int NodeLen() const override { return 3; }
    // In-circle test in the x-y plane: 1 inside, -1 outside, 0 on the circle
    // (within 0.1 % of r²), 2 for a triangle of doubled area below eps².
    int InCircum(const Location& p) const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element&) const override { return false; }
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    // Refinement by the pattern of split edges: one split edge gives two
    // triangles over its middle node, two give the corner triangle and the
    // rest cut by its shorter diagonal, three give four triangles around the
    // triangle of the middle nodes. Children are queued; the triangle is
    // deleted. Nothing without split edges.
    void Reduce(ElementQueue& q) override;
    // Refused ("Face::Shadowed not complete in 3D").
    void Shadowed(Mesh& m, LocationSeq& out) const override;

    bool IsTriangle() const override { return true; }
    int NumElements() const override { return 1; }
    // Removing a corner leaves no triangle: the triangle deletes itself and
    // returns null.
    Face* Shorten(const Node& n) override;
    Face* Shorten(const Node& a, const Node& b) override;
    void Replace(Node& old, Node& n) override;
    void Replace(Edge& old, Edge& n) override;
    Location ccenter() const override;

    // The corners: end(E0), end(E1), end(E2).
    Node* Corner(int i) const { return e_[i].End(); }

private:
    // Finds or makes the edge a -> b and puts it in loop place i.
    void Attach(int i, Node& a, Node& b);

    OEdge e_[3];
};

// The smallest positive step fraction t at which the triangle with corners
// p[i] + t d[i] has shrunk to 5 % of its area; +infinity when it only
// translates or never gets there. p and d point to three values each. A
// triangle of zero area at the start throws TervanError.
double CheckTriangle(const Location* p, const Location* d);

// A real polynomial of degree at most 127: coefficient i belongs to x^i.
class Polynomial {
public:
    static constexpr int kMaxDegree = 127;

    Polynomial() = default;
    double coeff[kMaxDegree + 1] = {};
    int degree = 0;

    // Finds one real root into `root`, deflates the polynomial by it and
    // returns 1; returns 0 when it finds none (the polynomial unchanged).
    int SingleRoot(double& root);
    // Drops leading coefficients that are negligible.
    void Trim();
};

#endif
