// The split edge: an edge that has been given a middle node and waits for
// its faces (or, in a one-dimensional mesh, itself) to be refined. It keeps
// the two ends of the edge it replaces and is used by the same faces, which
// are malformed until their Reduce replaces them by faces that use the two
// halves; the last face to go deletes the split edge. Its nodes in order are
// head, middle, tail.
#ifndef TERVAN_MESH_EDGE3_H
#define TERVAN_MESH_EDGE3_H

#include "mesh/Edge.h"

class Edge3 : public Edge {
public:
    // Puts the split edge in e's place: a copy of e (ends, marks, values)
    // joins both ends and the edge list, n counts it in its midCount, every
    // face of e takes it instead of e, and e is deleted (directly when it
    // has no faces, which a mesh of dimension other than 1 refuses).
    Edge3(Edge& e, Node& n);
    // Lets go of the middle node, deleting it when it is then the middle
    // of nothing and has no edges (meshes of dimension 1 and more).
    ~Edge3() override;

    using Edge::Contains;
    using Edge::nodes;
    using Edge::lower;

    Node* mid() const { return mid_; }
    Node* Middle() const override { return mid_; }
    bool isEdge2() const override { return false; }
    bool isEdge3() const override { return true; }

    // The head, the tail or the middle node.
    bool Contains(const Node& n) const override;
    // Head, middle, tail.
    NodeIter nodes() const override;
    void nodes(NodeSeq& out) const override;
    ElementIter lower() const override;
    void lower(ElementSeq& out) const override;
    int NodeLen() const override { return 3; }

    // One-dimensional meshes only: replaced by the edges tail-middle and
    // head-middle, and deleted.
    void Reduce(ElementQueue& q) override;
    // With two faces: false. With one: true unless an edge joins the middle
    // node to the head and to the tail (false); a half-made split
    // (one of the two) and other face counts are refused (TervanError
    // "disconnected 2D region found").
    bool isOnSkeletal() const override;
    // The plain copy of the edge in m with a split edge of its own there,
    // on m's node at the middle point (made without values); m must be
    // one-dimensional. The values follow.
    Element* CopyInto(Mesh& m) const override;
    // CopyInto, then this split edge leaves its mesh (when it has no faces).
    Element* Transfer(Mesh& m) override;

    // A split edge cannot be split again (TervanError, nothing changed).
    void Split(Node& n) override;
    Node* Split(const Location& p, ElementQueue* q) override;
    int Split(NodeScalar& f, double level) override;

    // Refused: programming errors.
    void Glue(const Element& o) override;
    Face* JoinFaces() override;
    void ConstructQuad(NodeSeq& out) const override;
    // A split edge waits for its faces to be subdivided: never flipped.
    void FaceFlip() override;
    void Replace(Node& old, Node& n) override;

private:
    Node* mid_;
};

#endif
