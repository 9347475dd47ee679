// The special kinds of region mesh: the interface mesh between two regions,
// the gas mesh above the surface, the mesh of a region excluded from solving
// and the anisotropic tensor-product mesh.
#ifndef TERVAN_MESH_MESHKINDS_H
#define TERVAN_MESH_MESHKINDS_H

#include "mesh/Mesh.h"

// The lower-dimensional mesh on the shared border of two region meshes; its
// region is the Interface of the two materials.
class InterfaceMesh : public Mesh {
public:
    // side1 is the mesh of the interface's first material, side2 of the
    // second, whichever order a and b come in; both null when a or b is
    // missing or the materials do not fit.
    InterfaceMesh(MeshHost& host, const MeshRegion& interface, Mesh* a, Mesh* b);
    ~InterfaceMesh() override;

    Mesh* side1() const { return side1_; }
    Mesh* side2() const { return side2_; }
    // A side mesh being deleted.
    void ForgetSide(const Mesh& m);

private:
    Mesh* side1_ = nullptr;
    Mesh* side2_ = nullptr;
};

// The ambient above the structure's surface; one per structure.
class GasMesh : public Mesh {
public:
    // Becomes the structure's gas mesh (replacing the pointer).
    GasMesh(MeshHost& host, const MeshRegion& material);

    // Nodes on a point shared with a bulk or anisotropic mesh (all nodes
    // when the mesh has a lower dimension than the structure).
    NodeIter SurfaceNodes();
    // Appends the border entities shared with a bulk or anisotropic mesh
    // (all entities of the mesh's dimension when it is lower-dimensional).
    void SurfaceElements(ElementSeq& out);
    ElementIter SurfaceElements();
};

// A region excluded from solving (its material is named "invisible").
class InvisibleMesh : public Mesh {
public:
    InvisibleMesh(MeshHost& host, const MeshRegion& material);

    NodeIter SurfaceNodes();
    ElementIter SurfaceElements();
};

// The anisotropic tensor-product region, kept in the bulk set.
class AniMesh : public Mesh {
public:
    AniMesh(MeshHost& host, const MeshRegion& material);
};

#endif
