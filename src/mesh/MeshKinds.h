// The special kinds of region mesh: the interface mesh between two regions,
// the gas mesh above the surface and the mesh of a region excluded from
// solving. (The tensor-product mesh, AniMesh, lives with the structure's
// fields: fields/AniMesh.h.)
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

    // Splits as Mesh::Split does, then finds again the two sides of this
    // mesh and of the new one (the non-interface meshes of the entities on
    // the first cell) and gives each the interface region of its sides
    // (unchanged when fewer than two sides are found). Returns the new
    // interface mesh or null.
    Mesh* Split() override;
    // Merges b into a, as a.Glue(b); b no longer exists afterwards.
    static void InterfaceGlue(InterfaceMesh& a, InterfaceMesh& b);

private:
    // Sets the sides as the constructor does (side1 the mesh of the
    // interface's first material); both null when they do not fit.
    void SetSides(Mesh* a, Mesh* b);
    void FindSides();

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

    // The gas mesh is never split (a programming error).
    Mesh* Split() override;
};

// A region excluded from solving (its material is named "invisible").
class InvisibleMesh : public Mesh {
public:
    InvisibleMesh(MeshHost& host, const MeshRegion& material);

    NodeIter SurfaceNodes();
    ElementIter SurfaceElements();

    // An excluded mesh is never split (a programming error).
    Mesh* Split() override;
};

#endif
