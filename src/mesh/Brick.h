// The hexahedral volume: eight corner nodes in one fixed layout (the
// layout of kBrickCorner in GeomLayout.h, in which the element geometry
// evaluates its trilinear shape functions) and six quadrilateral faces
// shared with the neighbours. Chiefly the cell of tensor-product meshes.
#ifndef TERVAN_MESH_BRICK_H
#define TERVAN_MESH_BRICK_H

#include "mesh/Volume.h"

class Brick : public Volume {
public:
    // The brick of mesh m on n0 .. n7, given either in the corner layout or
    // so that n[k] and n[k + 4] (k = 0 .. 3) are the two ends of an edge of
    // the cell (one face's corners in cyclic order, then the corners across
    // from them); the stored order is found by BrickOrder. Faces are found
    // (FindQuad) or made on the corner quadruples of kBrickFace. Refused
    // before anything changes (TervanError): no ordering with a positive
    // Jacobian at all eight Gauss points ("Brick::Brick no ordering
    // successful"), a repeated node ("Creating Edge with same end") and a
    // face the quadrilateral constructor would refuse.
    Brick(Mesh& m, Node& n0, Node& n1, Node& n2, Node& n3, Node& n4, Node& n5, Node& n6, Node& n7);
    // The same with the eight nodes in an array.
    Brick(Mesh& m, Node* const* n);
    // Lets go of its faces; faces no volume holds any more are deleted.
    ~Brick() override;

    using Volume::Contains;
    using Volume::edges;
    using Volume::faces;
    using Volume::nodes;

    Face* const* FaceData() const override { return faces_; }
    int FaceCount() const override { return 6; }
    Node* NodeAt(int i) const { return nodes_[i]; }
    Face* FaceAt(int i) const { return faces_[i]; }

    bool Contains(const Node& n) const override;
    bool Contains(const Edge& e) const override;
    bool Contains(const Face& f) const override;
    // |S 4/3 - 8| / 8, S the sum over r, s, t of |c - 1| + |c + 1| of the
    // reference coordinates of p: 0 in the brick, growing outside;
    // +infinity for a point the trilinear map cannot reach.
    double Contains(const Location& p) const override;

    NodeIter nodes() const override;
    FaceIter faces() const override;
    void nodes(NodeSeq& out) const override;
    void faces(FaceSeq& out) const override;
    // The twelve edges, walking faces 0 to 3 (r = -1, r = +1, s = +1,
    // s = -1), each the first time it is met.
    void edges(OEdgeSeq& out) const override;

    int NodeLen() const override { return 8; }
    // The volume: five tetrahedra, corners 0, 3, 4, 7 and the four corner
    // tetrahedra at 1, 2, 5 and 6.
    double Size() const override;
    int InCircum(const Location& p) const override;
    Location position() const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element&) const override { return false; }
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;

    bool IsBrick() const override { return true; }
    // Puts n in old's place and rebuilds the faces that touched old; the
    // ordering is not tested again. The new faces are checked first.
    void ReplaceNode(Node& old, Node& n) override;

private:
    void Build(Node* const* given);
    // Face i: found or made through its four corners.
    void AttachFace(int i);

    Node* nodes_[8];
    Face* faces_[6];
};

// The face of a's mesh whose loop holds the edge a-b and whose corners
// include c and d, or null.
Face* FindQuad(const Node& a, const Node& b, const Node& c, const Node& d);

#endif
