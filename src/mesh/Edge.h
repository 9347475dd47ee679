// An edge joins two nodes of one region mesh, from head to tail, and knows
// the faces of its mesh that use it. Besides adjacency it offers the edits
// that mesh adaptation builds on: gluing two collinear edges, moving an end,
// joining its two faces, and the set of coincident edges of every mesh.
#ifndef TERVAN_MESH_EDGE_H
#define TERVAN_MESH_EDGE_H

#include "mesh/Element.h"

class Edge : public Element {
public:
    // The edge of mesh m from h to t: joins both nodes' edge lists and m's
    // edge list and takes its value slot. h and t must differ (TervanError
    // "Creating Edge with same end", after printing the region and points).
    Edge(Mesh& m, Node& h, Node& t);
    // The boundary-shell edge of m from h to t: held by m's shell list,
    // marked kShell | kOnBoundary.
    struct ShellTag {};
    Edge(Mesh& m, Node& h, Node& t, ShellTag);
    // A second edge of src's mesh between the same nodes, with src's marks
    // (boundary, checked, shell) and values, and no faces.
    Edge(const Edge& src);
    // The counterpart of src in mesh m, on the nodes of m at src's points
    // (made, with src's nodes' values, where missing); src's values copied.
    Edge(Mesh& m, const Edge& src);
    // Releases the slot and leaves both nodes, deleting a node left without
    // edges when the mesh has dimension 1 or more. The edge must have no
    // faces left.
    ~Edge() override;

    using Element::Contains;
    using Element::isReflect;
    using Element::edges;
    using Element::faces;
    using Element::nodes;
    using Element::volumes;
    using Element::lower;
    using Element::higher;

    Node* head() const { return head_; }
    Node* tail() const { return tail_; }
    // The faces of its mesh that use it, in the order they attached.
    const FaceSeq& faceList() const { return faces_; }
    // Attaches or detaches a face (the face constructors and destructors).
    void FaceAppend(Face& f) { faces_.append(&f); }
    void FaceSubtract(Face& f) { faces_.subtract(&f); }
    // The other end, or null when n is neither end.
    Node* Other(const Node& n) const { return head_ == &n ? tail_ : tail_ == &n ? head_ : nullptr; }

    bool Contains(const Node& n) const override { return head_ == &n || tail_ == &n; }
    bool Contains(const Edge& e) const override { return &e == this; }
    bool Contains(const Face&) const override { return false; }
    bool Contains(const Volume&) const override { return false; }
    // |d(h,p) + d(p,t) - d(h,t)| / d(h,t); only for edges of 1D meshes.
    double Contains(const Location& p) const override;
    bool isReflect(ReflectSide side) const override;

    NodeIter nodes() const override;
    OEdgeIter edges() const override;
    FaceIter faces() const override;
    VolumeIter volumes() const override;
    void nodes(NodeSeq& out) const override;
    void edges(OEdgeSeq& out) const override;
    void faces(FaceSeq& out) const override;
    void volumes(VolumeSeq& out) const override;
    ElementIter lower() const override;
    void lower(ElementSeq& out) const override;
    ElementIter higher() const override;
    void higher(ElementSeq& out) const override;

    int NodeLen() const override { return 2; }
    double Size() const override { return Length(); }
    // Edges of 1D meshes only: 1 strictly inside the segment, -1 outside it
    // (or off its line), 0 at an end.
    int InCircum(const Location& p) const override;
    void ElementMatch(ElementSeq& out) const override;
    Location position() const override;
    // Merges the collinear edge o (same mesh, one shared end) into this
    // edge, which then spans both; o and the shared node stay to the caller.
    void Glue(const Element& o) override;
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    void Reduce(ElementQueue&) override {}
    // Raises the mesh's geomDirty and advances its geometry epoch.
    void GeomDirty() override;
    int Type() const override { return kEdge; }
    // The normal between meshes a and b along the edge, pointing out of a:
    // in a two-dimensional mesh a the unit normal in the x-y plane away
    // from a's cell at the edge; otherwise the mean (not normalised) of the
    // normals of a's faces at the edge that b shares. Throws TervanError
    // when a or b has no copy of the edge, when a has no cell at it, and
    // for a zero or undefined result ("No normal?").
    Location Normal(Mesh& a, Mesh& b) const override;
    bool isOnSkeletal() const override;

    // A plain two-node edge (the split edge answers the other way).
    virtual bool isEdge2() const { return true; }
    virtual bool isEdge3() const { return false; }
    // The middle node of a split edge; null for a plain edge.
    virtual Node* Middle() const { return nullptr; }
    // Merges the two faces of the edge into a new GenFace of the mesh; the
    // old faces stay to the caller.
    virtual Face* JoinFaces();
    // Appends to out the corners of the quadrilateral formed by the edge's
    // two triangles, in loop order with this edge as a diagonal.
    virtual void ConstructQuad(NodeSeq& out) const;
    // Moves the end `old` to n (same mesh); old is deleted when it has no
    // edge left.
    virtual void Replace(Node& old, Node& n);

    double Length() const;
    // Refuses (TervanError "Creating Edge with same end", after printing the
    // region and both points) an edge of mesh m from a node to itself.
    static void CheckEnds(const Mesh& m, const Node& h, const Node& t);
    // Head point minus tail point.
    Location Vector() const;
    // This edge and every coincident edge of other meshes, reached through
    // shared bulk edges; interface edges are collected but not followed.
    void EffectEdges(EdgeSeq& out) const;

private:
    friend class Node;

    void Register(Mesh& m, Node& h, Node& t);
    void LeaveNode(Node*& end);

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    FaceSeq faces_;
};

#endif
