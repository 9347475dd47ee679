/*
 * Builds the interface, gas and invisible meshes, each of which registers itself with the host on
 * construction. An interface mesh keeps pointers to its two side meshes, ordered by its region's
 * materials, and works them out again from its elements after a split. Gas and invisible meshes
 * share two helpers that pick out the nodes and elements bordering on bulk or anisotropic meshes.
 */
#include "mesh/MeshKinds.h"

#include "mesh/Coordinate.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "shell/Shell.h"

InterfaceMesh::InterfaceMesh(MeshHost& host, const MeshRegion& interface, Mesh* a, Mesh* b) : Mesh(host) {
    // Must precede SetSides, which reads the two materials from region_.
    region_ = &interface;
    SetSides(a, b);
    kind_ = kInterface;
    host.interfaceMeshes().append(this);
    // One below the structure: in a 2D structure the interface has dimension 1.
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

void InterfaceMesh::SetSides(Mesh* a, Mesh* b) {
    // Cleared first, so a missing mesh or an unfitting pair leaves both null rather than stale.
    // With materials (A, B), passing the B mesh first still gives side1 the A mesh.
    side1_ = side2_ = nullptr;
    if (a == nullptr || b == nullptr) return;
    const MeshRegion* first = region_->FirstSide();
    const MeshRegion* second = region_->SecondSide();
    if (a->region() == first && b->region() == second) {
        side1_ = a;
        side2_ = b;
    } else if (b->region() == first && a->region() == second) {
        side1_ = b;
        side2_ = a;
    }
}

void InterfaceMesh::FindSides() {
    side1_ = side2_ = nullptr;
    Mesh* a = nullptr;
    Mesh* b = nullptr;
    ElementIter it = elements();
    // The iterator starts before the first element, so this steps onto it; an empty mesh skips the
    // search. One element is enough, as the whole mesh is taken to lie between the same two sides.
    if (++it) {
        ElementSeq work(3);
        it.current()->ElementMatch(work);
        for (Element* e : work) {
            Mesh* m = e->mesh();
            // The matches include this mesh's own element, which is no side.
            if (m->kind() == kInterface) continue;
            if (a == nullptr) a = m;
            else b = m;
        }
    }
    if (a != nullptr && b != nullptr) {
        // The region has to change before SetSides, which compares the meshes with the region's
        // materials.
        ChangeMater(server().InterfaceRegion(*a->region(), *b->region()));
        SetSides(a, b);
    }
    ReBuildBoundary();
}

Mesh* InterfaceMesh::Split() {
    Mesh* piece = Mesh::Split();
    // Runs even when no piece came off, so this mesh's sides and boundary are refreshed either
    // way.
    FindSides();
    if (piece != nullptr) static_cast<InterfaceMesh*>(piece)->FindSides();
    return piece;
}

void InterfaceMesh::InterfaceGlue(InterfaceMesh& a, InterfaceMesh& b) { a.Glue(b); }

namespace {

bool IsSolid(const Mesh& m) { return m.kind() == Mesh::kBulk || m.kind() == Mesh::kAni; }

// The surface nodes of a gas or invisible mesh.
NodeIter SurfaceNodesOf(Mesh& mesh) {
    NodeSeq found;
    // A mesh of lower dimension than the structure counts as surface throughout, so its nodes are
    // taken without a test.
    bool full = mesh.dim() == mesh.server().dimension();
    for (Node* n : mesh.Nodes()) {
        if (!full) {
            found.append(n);
            continue;
        }
        const NodeSeq& here = n->point()->nodes();
        // A lone node here is the mesh's own, so nothing else touches the point.
        if (here.count() <= 1) continue;
        for (Node* o : here)
            if (IsSolid(*o->mesh())) {
                found.append(n);
                // Stops at the first solid neighbour, so a node touching two solids is still
                // listed once.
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
        // Removed elements leave null slots in an indexed list.
        if (shell[i] == nullptr) continue;
        shell[i]->lower(border);
        for (Element* e : border) {
            e->ElementMatch(emat);
            // A single match means that no other mesh shares this border element.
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
    // Only the host's pointer moves; a gas mesh registered earlier is not deleted here.
    host.SetGasMesh(this);
    region_ = &material;
    dim_ = host.dimension();
}

Mesh* GasMesh::Split() { VESK_panic("no gas splitting"); }

NodeIter GasMesh::SurfaceNodes() { return SurfaceNodesOf(*this); }

void GasMesh::SurfaceElements(ElementSeq& out) { SurfaceElementsOf(*this, out); }

ElementIter GasMesh::SurfaceElements() {
    ElementSeq s(ElementCount());
    SurfaceElementsOf(*this, s);
    return ElementIterSeq(s);
}

InvisibleMesh::InvisibleMesh(MeshHost& host, const MeshRegion& material) : Mesh(host) {
    kind_ = kInvisible;
    // Invisible meshes go into a set, so a structure can hold several, unlike the single gas
    // pointer.
    host.invisibleMeshes().append(this);
    region_ = &material;
    dim_ = host.dimension();
}

Mesh* InvisibleMesh::Split() { VESK_panic("no invisible splitting"); }

NodeIter InvisibleMesh::SurfaceNodes() { return SurfaceNodesOf(*this); }

ElementIter InvisibleMesh::SurfaceElements() {
    ElementSeq s(ElementCount());
    SurfaceElementsOf(*this, s);
    return ElementIterSeq(s);
}
