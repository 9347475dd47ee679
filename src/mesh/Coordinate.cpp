/*
 * Keeps one position that several nodes, possibly of different meshes, share. The links run both
 * ways, nodes_ here and point_ in the node, and have to change together; moving the point tells
 * the nodes or their meshes that geometry is stale.
 */
#include "mesh/Coordinate.h"

#include "mesh/EntityPool.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

Coordinate::Coordinate(MeshHost& host, double x, double y, double z)
    : pos_(x, y, z), server_(&host) {
    host.coordinates().append(this);
}

void* Coordinate::operator new(std::size_t size) { return EntityPool::Allocate(size); }

void Coordinate::operator delete(void* p, std::size_t size) { EntityPool::Release(p, size); }

Coordinate::Coordinate(MeshHost& host, const Location& p) : Coordinate(host, p.x, p.y, p.z) {}

Coordinate::~Coordinate() {
    // The nodes may outlive the point, so their back links are cleared.
    for (Node* n : nodes_) n->point_ = nullptr;
    nodes_.deleteme();
}

Node* Coordinate::NodeofRegion(const Mesh& m) const {
    for (Node* n : nodes_)
        if (n->mesh() == &m) return n;
    return nullptr;
}

NodeIter Coordinate::NodeofMaterial(const MeshRegion& mat) const {
    NodeSeq found(3);
    for (Node* n : nodes_)
        if (n->mesh()->region() == &mat) found.append(n);
    return NodeIterSeq(found);
}

Node& Coordinate::AddNode(Node& n) {
    // Leaving the old point first keeps the node out of two lists at once.
    if (n.point_ != nullptr) n.point_->nodes_.subtract(&n);
    nodes_.append(&n);
    n.point_ = this;
    n.GeomDirty();
    return n;
}

const Location& Coordinate::set(const Location& p) {
    // An exact comparison: setting the same position again marks nothing dirty.
    if (p.x == pos_.x && p.y == pos_.y && p.z == pos_.z) return p;
    pos_ = p;
    for (Node* n : nodes_) n->GeomDirty();
    return p;
}

// No notice to the Delaunay pass, but the element geometry on the point is
// stale all the same.
void Coordinate::setnodirty(const Location& p) {
    pos_ = p;
    for (Node* n : nodes_) n->mesh()->GeomMoved();
}
