// The quadrilateral face: the cell of 2D meshes built with quadrilaterals,
// the face of bricks and the element of interface meshes between brick
// regions. In a two-dimensional structure every quadrilateral runs
// counter-clockwise in the x-y plane; elsewhere the loop is taken as given.
// A quadrilateral that loses a corner becomes a triangle.
#ifndef TERVAN_MESH_QUAD_H
#define TERVAN_MESH_QUAD_H

#include "mesh/Face.h"

class Quad : public Face {
public:
    // The quadrilateral of mesh m on a, b, c, d given in loop order: edges
    // between consecutive nodes are found or made. In a two-dimensional
    // structure the loop is a -> b -> c -> d when a, b, c turn
    // counter-clockwise and d -> c -> b -> a when they turn clockwise.
    // Refused before anything changes (TervanError): collinear a, b, c in a
    // 2D structure ("a flat quadrilateral (non-positive jacobian) ..."), a repeated
    // node ("Creating Edge with same end" for neighbours in the loop,
    // "creating zero area face" otherwise), a flat loop ("creating zero
    // area face") and a loop that crosses itself ("a self-crossing (bow-tie)
    // quadrilateral ..."; one re-entrant corner is accepted).
    Quad(Mesh& m, Node& a, Node& b, Node& c, Node& d);
    ~Quad() override;

    // Throws what the constructor would refuse for these nodes, and returns
    // whether the loop is to be reversed (d -> c -> b -> a).
    static bool Check(const Mesh& m, const Node& a, const Node& b, const Node& c, const Node& d);

    using Face::Contains;
    using Face::Shorten;
    using Face::Replace;

    const OEdge* LoopData() const override { return e_; }
    int LoopCount() const override { return 4; }

    // The reference-square measure 0.25 |(|r-1| + |r+1| + |s-1| + |s+1|) - 4|
    // with (r, s) the local coordinates of p in the element geometry: 0 on
    // the quadrilateral, growing outside; +infinity for a point the
    // bilinear map cannot reach. A degenerate geometry throws TervanError.
    double Contains(const Location& p) const override;
    int NodeLen() const override { return 4; }
    int InCircum(const Location& p) const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element&) const override { return false; }
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    // Refinement by the pattern of split edges (a five-node face for one,
    // two quadrilaterals for two opposite ones, a new middle node for three
    // or four); two adjacent split edges first split the side opposite the
    // longer one, and at a junction of more than two meshes a split side
    // first splits its opposite side: then the quadrilateral stays, queued
    // again by that split. Children are queued; the face is deleted.
    void Reduce(ElementQueue& q) override;
    // Refused ("Face::Shadowed not complete in 3D").
    void Shadowed(Mesh& m, LocationSeq& out) const override;

    bool IsQuad() const override { return true; }
    int NumElements() const override { return 1; }
    // Deletes the quadrilateral and returns the triangle of the other three
    // corners (in loop order; the triangle orients itself). The triangle is
    // made first, so that a refused one (collinear corners) leaves the
    // quadrilateral in place. n must be a corner.
    Face* Shorten(const Node& n) override;
    // Deletes the quadrilateral; returns null.
    Face* Shorten(const Node& a, const Node& b) override;
    // Moves corner old to node n; the new loop is n and the three following
    // corners. No shape test follows.
    void Replace(Node& old, Node& n) override;
    void Replace(Edge& old, Edge& n) override;
    // The mean of the four corners.
    Location ccenter() const override;

    // The corners: end(E0) .. end(E3).
    Node* Corner(int i) const { return e_[i].End(); }

private:
    void Attach(int i, Node& a, Node& b);

    OEdge e_[4];
};

#endif
