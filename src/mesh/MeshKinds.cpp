#include "mesh/MeshKinds.h"

#include "mesh/Coordinate.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"

InterfaceMesh::InterfaceMesh(MeshHost& host, const MeshRegion& interface, Mesh* a, Mesh* b) : Mesh(host) {
    region_ = &interface;
    if (a != nullptr && b != nullptr) {
        const MeshRegion* first = interface.FirstSide();
        const MeshRegion* second = interface.SecondSide();
        if (a->region() == first && b->region() == second) {
            side1_ = a;
            side2_ = b;
        } else if (b->region() == first && a->region() == second) {
            side1_ = b;
            side2_ = a;
        }
    }
    kind_ = kInterface;
    host.interfaceMeshes().append(this);
    dim_ = host.dimension() - 1;
}

InterfaceMesh::~InterfaceMesh() {
    side1_ = nullptr;
    side2_ = nullptr;
}

void InterfaceMesh::ForgetSide(const Mesh& m) {
    if (side1_ == &m) side1_ = nullptr;
    if (side2_ == &m) side2_ = nullptr;
}

namespace {

bool IsSolid(const Mesh& m) { return m.kind() == Mesh::kBulk || m.kind() == Mesh::kAni; }

// The surface nodes of a gas or invisible mesh.
NodeIter SurfaceNodesOf(Mesh& mesh) {
    NodeSeq found;
    bool full = mesh.dim() == mesh.server().dimension();
    for (Node* n : mesh.Nodes()) {
        if (!full) {
            found.append(n);
            continue;
        }
        const NodeSeq& here = n->point()->nodes();
        if (here.count() <= 1) continue;
        for (Node* o : here)
            if (IsSolid(*o->mesh())) {
                found.append(n);
                break;
            }
    }
    return NodeIterSeq(found);
}

void SurfaceElementsOf(Mesh& mesh, ElementSeq& out) {
    if (mesh.dim() != mesh.server().dimension()) {
        ElementIter it = mesh.elements();
        while (++it) out.append(it.current());
        return;
    }
    ElementSeq border;
    ElementSeq emat(3);
    ElementList& shell = mesh.Shell();
    for (int i = 0; i < shell.count(); ++i) {
        if (shell[i] == nullptr) continue;
        shell[i]->lower(border);
        for (Element* e : border) {
            e->ElementMatch(emat);
            if (emat.count() <= 1) continue;
            for (Element* m : emat)
                if (IsSolid(*m->mesh())) {
                    out.append(e);
                    break;
                }
        }
    }
}

}  // namespace

GasMesh::GasMesh(MeshHost& host, const MeshRegion& material) : Mesh(host) {
    kind_ = kGas;
    host.SetGasMesh(this);
    region_ = &material;
    dim_ = host.dimension();
}

NodeIter GasMesh::SurfaceNodes() { return SurfaceNodesOf(*this); }

void GasMesh::SurfaceElements(ElementSeq& out) { SurfaceElementsOf(*this, out); }

ElementIter GasMesh::SurfaceElements() {
    ElementSeq s(ElementCount());
    SurfaceElementsOf(*this, s);
    return ElementIterSeq(s);
}

InvisibleMesh::InvisibleMesh(MeshHost& host, const MeshRegion& material) : Mesh(host) {
    kind_ = kInvisible;
    host.invisibleMeshes().append(this);
    region_ = &material;
    dim_ = host.dimension();
}

NodeIter InvisibleMesh::SurfaceNodes() { return SurfaceNodesOf(*this); }

ElementIter InvisibleMesh::SurfaceElements() {
    ElementSeq s(ElementCount());
    SurfaceElementsOf(*this, s);
    return ElementIterSeq(s);
}

AniMesh::AniMesh(MeshHost& host, const MeshRegion& material) : Mesh(host, material) { kind_ = kAni; }
