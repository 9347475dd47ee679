// The five-node face: a quadrilateral one of whose sides carries a middle
// node. It keeps a mesh conforming next to a refined neighbour. The loop
// starts with the split side: its first three loop nodes P0, P1, P2 lie on
// one line (P1 the middle node), so that the face is the quadrilateral P0,
// P2, P3, P4 with P1 on the side P0-P2.
#ifndef TERVAN_MESH_PENT_H
#define TERVAN_MESH_PENT_H

#include "mesh/Face.h"

class Pent : public Face {
public:
    // The face of mesh m on five nodes given as a loop, in either rotational
    // sense and starting anywhere (PentLoop): rotated to start at the first
    // collinear triple, and in a two-dimensional structure turned
    // counter-clockwise. Refused before anything changes (TervanError): no
    // three consecutive nodes on a line ("no colinear edge"), a repeated
    // node and a flat loop ("creating zero area face").
    Pent(Mesh& m, Node& a, Node& b, Node& c, Node& d, Node& e);
    ~Pent() override;

    using Face::Contains;
    using Face::Shorten;
    using Face::Replace;

    const OEdge* LoopData() const override { return e_; }
    int LoopCount() const override { return 5; }

    // The measure of the underlying quadrilateral P0, P2, P3, P4 (as
    // Quad::Contains), so that point location works on refined meshes.
    double Contains(const Location& p) const override;
    int NodeLen() const override { return 5; }
    int InCircum(const Location& p) const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element&) const override { return false; }
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    // Refinement by the pattern of split edges around the line from the
    // middle node P1 to the opposite side (split first when it is not);
    // children are queued; the face is deleted unless it only split an edge.
    void Reduce(ElementQueue& q) override;
    // Refused ("Face::Shadowed not complete in 3D").
    void Shadowed(Mesh& m, LocationSeq& out) const override;

    bool IsPent() const override { return true; }
    int NumElements() const override { return 1; }
    // Deletes the face and returns the quadrilateral of the other four
    // nodes in loop order. The quadrilateral is made first, so that a
    // refused one leaves the face in place. n must be a corner.
    Face* Shorten(const Node& n) override;
    // Deletes the face; returns null.
    Face* Shorten(const Node& a, const Node& b) override;
    void Replace(Node& old, Node& n) override;
    void Replace(Edge& old, Edge& n) override;
    Location ccenter() const override;

    // The start node of loop edge i: P0 .. P4.
    Node* LoopNode(int i) const { return e_[i].Start(); }

private:
    void Attach(int i, Node& a, Node& b);

    OEdge e_[5];
};

#endif
