// The vertex of one region mesh. Every mesh meeting at a place puts its own
// node on the shared Coordinate. A node knows the edges of its mesh that
// end at it (with their orientation) and from them its faces and volumes.
// Nodes come from the pool Node::frst.
#ifndef TERVAN_MESH_NODE_H
#define TERVAN_MESH_NODE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "mesh/Element.h"
#include "mesh/NodeFreeStore.h"
#include "mesh/PooledSeq.h"

class ContactBound;

class Node : public Element {
public:
    // The node of mesh m on point c: joins c's nodes and m's node list and
    // takes its value slots.
    Node(Mesh& m, Coordinate& c);
    // The same on src's point, with src's values copied.
    Node(Mesh& m, const Node& src);
    // The node of mesh m on this node's point: the existing one, or a new
    // one (holding this node's values when `copy` is set).
    Node& CounterpartIn(Mesh& m, bool copy = true) const;
    // Releases the slot, leaves the point (removing the point from its
    // structure when it was the last node there) and nulls its end in every
    // edge still on it.
    ~Node() override;
    Node(const Node&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);
    // The pool every node comes from (never destroyed).
    static NodeFreeStore& frst;

    using Element::Contains;
    using Element::isReflect;
    using Element::edges;
    using Element::faces;
    using Element::nodes;
    using Element::volumes;
    using Element::higher;

    Coordinate* point() const { return point_; }
    int nodalIndex() const { return nodalIndex_; }
    void SetNodalIndex(int i) { nodalIndex_ = i; }
    int level() const { return level_; }
    void SetLevel(int l) { level_ = static_cast<int16_t>(l); }
    int midCount() const { return midCount_; }
    void SetMidCount(int c) { midCount_ = static_cast<int16_t>(c); }
    ContactBound* contact() const { return contact_; }
    void SetAsContact(ContactBound& c) { contact_ = &c; }
    // Forgets the contact (the contact itself is going).
    void ClearContact() { contact_ = nullptr; }
    // Enters a node in a contact's node list: installed by the field
    // library, which keeps the contacts. A split edge whose two ends belong
    // to one contact puts its middle node there through it.
    static std::function<void(ContactBound& c, Node& n)> joinContact;
    // Takes a node that is being deleted out of its contact's node list;
    // installed beside joinContact.
    static std::function<void(ContactBound& c, Node& n)> leaveContact;

    // The incident edges of its mesh (flag 1 when this node is the head).
    OEdgeListView<Edge> edgeList() const { return OEdgeListView<Edge>(edges_.data(edgeCapacity_), edgeCount_, this); }
    // The slots of the edge list: 1 held in the node, then its pool array's.
    int EdgeListCapacity() const { return edgeCapacity_ == 0 ? 1 : edgeCapacity_; }
    // Bytes of the edge list's pool array (none while held in the node).
    std::size_t EdgeListBytes() const { return edges_.HeapBytes(edgeCapacity_); }

    // The edge between this node and o, or null.
    Edge* EdgeMatch(const Node& o) const;

    bool Contains(const Node& n) const override;
    bool Contains(const Edge& e) const override;
    bool Contains(const Face& f) const override;
    bool Contains(const Volume& v) const override;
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
    ElementIter higher() const override;
    void higher(ElementSeq& out) const override;

    int NodeLen() const override { return 1; }
    double Size() const override { return 1.0; }
    void ElementMatch(ElementSeq& out) const override;
    Location position() const override;
    Element* CopyInto(Mesh& m) const override;
    // Moves a node that bounds no edge into m (onto m's node at the same
    // point when there is one, which takes this node's data) and deletes
    // it; a node that bounds edges is only copied (its edges move it).
    Element* Transfer(Mesh& m) override;
    void Reduce(ElementQueue&) override {}
    // Raises the mesh's geomDirty and advances its geometry epoch.
    void GeomDirty() override;
    int Type() const override { return kNode; }
    bool isOnSkeletal() const override;

    // The normal between meshes a and b at the node's point: in a
    // one-dimensional mesh a, -x or +x pointing out of a; otherwise the mean
    // (not normalised) of the normals of a's edges (2D) or faces (3D) at
    // the point that b shares. Missing nodes of a or b throw TervanError.
    Location Normal(Mesh& a, Mesh& b) const override;
    // The largest angle in radians between the normals of the boundary
    // edges (2D) or faces (3D) of its mesh at the node; 0 for fewer than
    // two of them.
    double SurfaceAngleMax() const;
    // The point towards which smoothing moves the node: its own point when
    // more than three nodes share it, when it lies on its mesh's boundary
    // where that bends by more than 0.1 degree, or when it has no
    // qualifying neighbour; otherwise the mean of the far ends of its
    // boundary edges (a boundary node) or of all its edges, the move
    // masked by the reflecting sides the node lies on.
    Location Average() const;

    // One new element covering every cell around the node, so that the
    // caller can remove the node and fill the element again; the caller
    // owns it. Prints "Removing node at " and the point first. 1D: an edge
    // between the far ends of the first and last edge (with one edge, that
    // edge's ends, the far one first). 2D: a GenFace on the outer loop of
    // the faces around the node, with the first face's values; the first
    // face is deleted, the others stay. 3D: a GenVol on the faces of the
    // volumes around the node that do not hold it, with the first volume's
    // values; the volumes stay. Null in other dimensions and for a node
    // without cells. Cells around the node that do not form one connected
    // fan with a single outer loop are refused (TervanError) before
    // anything changes.
    Element* Surround() const;
    // Clears out; when the node belongs to m, its position.
    void Shadowed(Mesh& m, LocationSeq& out) const override;

    // A node cannot be split: itself.
    Node& Split() { return *this; }
    // midCount plus the number of edges equals 1.
    bool isOnSkeletalLiberal() const { return midCount_ + edgeCount_ == 1; }

private:
    friend class Edge;
    friend class Coordinate;

    void Register(Coordinate& c);

    // The small members first: they fill the base's spare bytes.
    int16_t level_ = 0;
    int16_t midCount_ = 0;
    OwnedList<Edge, 1, 6>::Count edgeCount_ = 0;
    int nodalIndex_ = 0;
    OwnedList<Edge, 1, 6>::Count edgeCapacity_ = 0;
    Coordinate* point_ = nullptr;
    ContactBound* contact_ = nullptr;
    // The edges on the node, in the order they attached; the direction of
    // each follows from the edge (edgeList).
    OwnedList<Edge, 1, 6> edges_;
    void EdgeAppend(Edge& e) { edges_.Append(&e, edgeCount_, edgeCapacity_); }
    void EdgeSubtract(Edge& e) { edges_.Subtract(&e, edgeCount_, edgeCapacity_); }
};

// Writes the node's point as "( x, y, z )".
std::ostream& operator<<(std::ostream& os, const Node& n);

#endif
