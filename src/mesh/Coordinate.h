// A point of one structure. The structure owns its coordinates; every region
// mesh with a node at the place puts its own Node on the same Coordinate, so
// moving the coordinate moves all of them.
//
// The position is read-only from outside: it reads as x(), y(), z(), or as
// a const Location (loc(), or the coordinate itself where a const Location&
// is taken). Only set and setnodirty move it, and both advance the layout
// stamp of every mesh with a node on the point (Mesh::layoutStamp), which
// the element geometry and the kept assembly batches trust.
#ifndef TERVAN_MESH_COORDINATE_H
#define TERVAN_MESH_COORDINATE_H

#include <cstddef>
#include <iosfwd>

#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "mesh/PooledSeq.h"

class MeshHost;
class MeshRegion;

class Coordinate {
public:
    // Stores the position and appends the coordinate to the structure's
    // owning coordinate list, which gives it its index.
    Coordinate(MeshHost& host, double x, double y, double z);
    Coordinate(MeshHost& host, const Location& p);
    // Only the structure's list destroys a coordinate: nodes still on it get
    // a null coordinate.
    ~Coordinate();
    Coordinate(const Coordinate&) = delete;
    Coordinate& operator=(const Coordinate&) = delete;

    // Coordinates come from the entity pool of their size (EntityPool.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    // The position.
    const Location& loc() const { return pos_; }
    operator const Location&() const { return pos_; }
    double x() const { return pos_.x; }
    double y() const { return pos_.y; }
    double z() const { return pos_.z; }
    // Component i (0 x, 1 y, 2 z).
    double get(int i) const { return pos_.get(i); }
    double Distance(const Location& o) const { return pos_.Distance(o); }

    int ListIndex() const { return index_; }
    void SetListIndex(int i) { index_ = i; }
    MeshHost& server() const { return *server_; }

    // The nodes on this point, at most one per mesh, in the order added.
    const NodeSeq& nodes() const { return nodes_; }

    // The node that mesh m has on this point, or null.
    Node* NodeofRegion(const Mesh& m) const;
    // Cursor over a snapshot of the nodes whose mesh's region is mat.
    NodeIter NodeofMaterial(const MeshRegion& mat) const;

    // Moves n onto this point (its old coordinate stays, even when empty)
    // and sends n's geometry notice. Returns n.
    Node& AddNode(Node& n);
    // Moves the point; unless the position is exactly unchanged, every node
    // on it sends its geometry notice. Returns p.
    const Location& set(const Location& p);
    // Moves the point without the geometry notice (the meshes' geomDirty
    // stays); the element geometry on it is built again on its next use.
    void setnodirty(const Location& p);

private:
    friend class Node;

    Location pos_;
    int index_ = -1;
    PooledSeq<Node, 1> nodes_;
    MeshHost* server_;
};

#endif
