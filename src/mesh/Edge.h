// An edge joins two nodes of one region mesh, from head to tail, and knows
// the faces of its mesh that use it. Besides adjacency it offers the edits
// that mesh adaptation builds on: gluing two collinear edges, moving an end,
// joining its two faces, and the set of coincident edges of every mesh.
#ifndef TERVAN_MESH_EDGE_H
#define TERVAN_MESH_EDGE_H

#include "mesh/Element.h"
#include "mesh/PooledSeq.h"

class Edge3;

// Read and write access to the node values of one real data field, for
// the level cut of an edge.
class NodeScalar {
public:
    virtual ~NodeScalar() = default;
    virtual double Value(const Node& n) const = 0;
    virtual void SetValue(Node& n, double v) = 0;
};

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
    ListView<Face> faceList() const { return faces_.View(faceCount_, faceCapacity_); }
    // Attaches or detaches a face (the face constructors and destructors).
    void FaceAppend(Face& f) { faces_.Append(&f, faceCount_, faceCapacity_); }
    void FaceSubtract(Face& f) { faces_.Subtract(&f, faceCount_, faceCapacity_); }
    // Bytes of the face list's pool array (none while held in the edge).
    std::size_t FaceListBytes() const { return faces_.HeapBytes(faceCapacity_); }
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
    // The edge flip of a two-dimensional mesh: the two triangles on this
    // edge become the two triangles on the other diagonal of their
    // quadrilateral, and this edge is deleted (the caller must not use it
    // afterwards). An edge with other than two faces is left alone. Faces
    // other than triangles are refused (TervanError "can't flip non
    // triangles") before anything changes; a mesh that is not that of a
    // two-dimensional structure ends the run.
    virtual void FaceFlip();
    // Moves the end `old` to n (same mesh); old is deleted when it has no
    // edge left.
    virtual void Replace(Node& old, Node& n);

    // Splitting (the middle node is inserted into every mesh sharing the
    // edge; the cells around it are made valid again by their Reduce).
    //
    // Split at node n, already made on its point in this edge's mesh: n
    // gets the level one above the ends' larger level, the edge's boundary
    // mark and the values interpolated from the ends; then a split edge
    // (Edge3) takes this edge's place in all its faces and this edge is
    // deleted. The caller must not use this edge afterwards.
    virtual void Split(Node& n);
    // Split at point p: a new point of the structure, a node on it in the
    // mesh of this edge and of every coincident edge, and each of those
    // edges split at its node. With a queue, the cells of the structure's
    // dimension around each split edge that carry no boundary mark are
    // queued (in one-dimensional meshes the new split edge itself). Returns
    // the new node of this edge's mesh. Refused before anything changes
    // (TervanError): p not strictly inside the edge (off its line, or
    // within Location::epsilon of an end), a coincident edge already split,
    // and cells around the edge that cannot be refined (faces other than
    // triangles, quadrilaterals and five-node faces, volumes other than
    // tetrahedra).
    virtual Node* Split(const Location& p, ElementQueue* q);
    // The level cut: with a and b the values of f minus level at head and
    // tail, nothing when a * b >= 0 (result 0); otherwise the crossing X is
    // found by linear interpolation; when it lies within 5 % of the length
    // (or Location::epsilon) of an end, that end's point moves to X and its
    // value becomes level; otherwise the edge is split at X without a
    // queue. Result 1.
    virtual int Split(NodeScalar& f, double level);

    // Edges of two-dimensional meshes: the span of the edge in y that the
    // boundary edges of its mesh do not hide from smaller x, as two points
    // (lower end, upper end); nothing when it is shorter than
    // Location::epsilon or m is another mesh.
    void Shadowed(Mesh& m, LocationSeq& out) const override;

    double Length() const;
    // Refuses (TervanError "Creating Edge with same end", after printing the
    // region and both points) an edge of mesh m from a node to itself.
    static void CheckEnds(const Mesh& m, const Node& h, const Node& t);
    // Head point minus tail point.
    Location Vector() const;
    // This edge and every coincident edge of other meshes, reached through
    // shared bulk edges; interface edges are collected but not followed.
    void EffectEdges(EdgeSeq& out) const;

protected:
    // Split(n), returning the new split edge.
    Edge3* SplitAt(Node& n);
    // Throws what Split(p, q) refuses; edges gets the coincident edges.
    void CheckSplit(const Location& p, ElementSeq& edges) const;

private:
    friend class Node;

    void Register(Mesh& m, Node& h, Node& t);
    void LeaveNode(Node*& end);

    // The faces: one held in the edge, more in a pool array; the count and
    // capacity fill the base's spare bytes.
    OwnedList<Face, 1, 2>::Count faceCount_ = 0;
    OwnedList<Face, 1, 2>::Count faceCapacity_ = 0;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    OwnedList<Face, 1, 2> faces_;
};

#endif
