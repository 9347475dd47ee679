/*
 * Keeps a structure's meshes and points in owning lists, beside per-kind sets and a gas pointer
 * that refer to the same meshes. AddMesh numbers a mesh and enters it in the owning list only; the
 * mesh constructors fill the sets. Deletion therefore clears those references before the owning
 * list destroys the mesh.
 */
#include "mesh/MeshHost.h"

#include <algorithm>
#include <limits>

#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"

MeshHost::MeshHost() : coordinates_(1000), meshes_(2), bulk_(2), interfaces_(2), invisible_(2) {}

MeshHost::~MeshHost() {
    DeleteMeshes();
    DeleteCoordinates();
}

void MeshHost::SetQuadFlag(int q) {
    quadFlag_ = q;
    for (Mesh* m : meshes_) m->quad = q;
}

Mesh& MeshHost::gas() const {
    if (gas_ == nullptr) throw TervanError("no gas mesh and one was requested", {"TERVAN", "MESH"});
    return *gas_;
}

void MeshHost::AddMesh(Mesh& m) {
    m.SetIndex(meshCounter_);
    meshes_.append(&m);
    // The hook runs before the counter advances: for the first mesh, both its index and
    // meshCounter() are 0 here.
    MeshAdded(m);
    ++meshCounter_;
}

void MeshHost::MeshAdded(Mesh&) {}

void MeshHost::MeshRemoved(int) {}

void MeshHost::CoordDelete(Coordinate& c) { coordinates_.subtract(&c); }

void MeshHost::MeshDelete(Mesh& m) {
    switch (m.kind()) {
    case Mesh::kInterface: interfaces_.subtract(&m); break;
    case Mesh::kBulk:
    case Mesh::kAni: bulk_.subtract(&m); break;
    case Mesh::kInvisible: invisible_.subtract(&m); break;
    case Mesh::kGas:
        // A gas mesh that was since replaced must not clear its successor's pointer.
        if (gas_ == &m) gas_ = nullptr;
        break;
    default: break;
    }
    // Read now, because subtract destroys the mesh and the hook still needs its number.
    int index = m.Index();
    meshes_.subtract(&m);
    MeshRemoved(index);
}

void MeshHost::BoundingBox(Location& lo, Location& hi) const {
    const double inf = std::numeric_limits<double>::infinity();
    lo = Location(inf, inf, inf);
    hi = Location(-inf, -inf, -inf);
    for (Mesh* m : bulk_) {
        // A box left at these infinite seeds changes neither minimum nor maximum.
        Location a(inf, inf, inf), b(-inf, -inf, -inf);
        m->BoundingBox(a, b);
        lo = Location(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
        hi = Location(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
    }
}

void MeshHost::DeleteMeshes() {
    bulk_.clear();
    interfaces_.clear();
    invisible_.clear();
    gas_ = nullptr;
    meshes_.clear();
    meshCounter_ = 0;
}

void MeshHost::DeleteCoordinates() { coordinates_.clear(); }

void MeshHost::DataAllocate(Element&) {}
void MeshHost::DataDestroy(Element&) {}
void MeshHost::DataCopy(Element&, const Element&) {}
void MeshHost::DataInterpolate(Node&, const NodeSeq&, const double*) {}
void MeshHost::DataAverage(Node&, Node&, double, double) {}
