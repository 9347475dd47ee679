// The topological part of a structure: its points, its region meshes of
// every kind and its reflecting sides, with the operations on them that the
// mesh code needs (numbering and deleting meshes, removing points, building
// the interface meshes). The structure object of the field library derives
// from it and supplies, through the virtual hooks, what lies above the mesh
// library: the value slots of the data fields and the region registry.
#ifndef TERVAN_MESH_MESHHOST_H
#define TERVAN_MESH_MESHHOST_H

#include <string>

#include "mesh/MeshContainers.h"
#include "mesh/ReflectInfo.h"

class Element;
class MeshRegion;
class Node;

class MeshHost {
public:
    MeshHost();
    // Deletes the meshes and points that remain. A derived class whose
    // hooks the entities use on their way out must call DeleteMeshes and
    // DeleteCoordinates in its own destructor.
    virtual ~MeshHost();
    MeshHost(const MeshHost&) = delete;
    MeshHost& operator=(const MeshHost&) = delete;

    // Spatial dimension 1, 2 or 3; copied by every new mesh.
    int dimension() const { return dimension_; }
    void SetDimension(int d) { dimension_ = d; }
    // Whether the structure is cylindrical (the radius is y): non-zero makes
    // the element geometry of planar meshes integrate over the body of
    // revolution. The field library's structure keeps the flag and
    // overrides this; a bare host is planar.
    virtual int cylindrical() const { return 0; }
    // Copied into every new mesh; SetQuadFlag copies it into every mesh.
    int quadFlag() const { return quadFlag_; }
    void SetQuadFlag(int q);

    CoordinateList& coordinates() { return coordinates_; }
    // Every mesh in creation order (owning), and the sets by kind.
    MeshList& meshes() { return meshes_; }
    const MeshList& meshes() const { return meshes_; }
    MeshSeq& bulkMeshes() { return bulk_; }
    const MeshSeq& bulkMeshes() const { return bulk_; }
    MeshSeq& interfaceMeshes() { return interfaces_; }
    MeshSeq& invisibleMeshes() { return invisible_; }
    Mesh* gasMesh() const { return gas_; }
    void SetGasMesh(Mesh* m) { gas_ = m; }
    // The gas mesh; TervanError "no gas mesh and one was requested" when the
    // structure has none.
    Mesh& gas() const;
    // The number the next mesh gets.
    int meshCounter() const { return meshCounter_; }

    ReflectInfo& reflect() { return reflect_; }
    const ReflectInfo& reflect() const { return reflect_; }

    // Gives the mesh the next number, appends it to the mesh list, lets the
    // derived structure add per-mesh storage, then advances the counter.
    void AddMesh(Mesh& m);
    // Removes the point from the coordinate list, which deletes it.
    void CoordDelete(Coordinate& c);
    // Takes the mesh out of its set and the mesh list, which deletes it.
    void MeshDelete(Mesh& m);
    // Componentwise minimum and maximum over the bulk meshes; +inf / -inf
    // without bulk meshes.
    void BoundingBox(Location& lo, Location& hi) const;

    // Rebuilds the boundary of every mesh of the structure's dimension and
    // makes the missing interface elements on every border shared by two
    // meshes. A structure whose borders do not fit ("Interface Edge
    // mismatch", "Border Problems in FieldServer::MakeInterfaces()", "Extra
    // interfaces") is refused with a TervanError; the interface elements
    // made by the failed call are removed again.
    void MakeInterfaces();
    // Deletes every interface mesh; only m when it is one; or every one
    // whose region matches the name.
    void DeleteInterfaces();
    void DeleteInterfaces(Mesh& m);
    void DeleteInterfaces(const std::string& name);

    // Hooks of the value slots: give the element a slot in every data field
    // of its type on its mesh, release it, copy every field's value. The
    // mesh library alone keeps no data: the slot stays -1.
    virtual void DataAllocate(Element& e);
    virtual void DataDestroy(Element& e);
    virtual void DataCopy(Element& to, const Element& from);
    // Sets every real and vector field of node `to` to the combination of
    // the values of the n nodes `from` with weights w (the node being
    // inserted into an element whose nodes are `from`). Integer and boolean
    // fields keep their values. The mesh library alone keeps no data.
    virtual void DataInterpolate(Node& to, const NodeSeq& from, const double* w);
    // Sets every real field defined on nodes, at both nodes, to the mean of
    // the two nodes' values weighed by wa and wb, each node's share of the
    // measure on its side (two meshes being merged at a shared point: the
    // merged node then holds what the two held in the integral); the plain
    // mean when neither weighs. The mesh library alone keeps no data.
    virtual void DataAverage(Node& a, Node& b, double wa, double wb);
    // The interface region of two bulk materials (in either order), made
    // when absent; a TervanError for any other pair.
    virtual const MeshRegion& InterfaceRegion(const MeshRegion& a, const MeshRegion& b) = 0;

protected:
    // A mesh got number m.Index() (called by AddMesh).
    virtual void MeshAdded(Mesh& m);
    // The mesh of that number has been deleted (called by MeshDelete).
    virtual void MeshRemoved(int index);
    // Deletes every mesh (sets emptied, gas forgotten, counter reset to 0).
    void DeleteMeshes();
    void DeleteCoordinates();

private:
    int dimension_ = 1;
    int quadFlag_ = 0;
    CoordinateList coordinates_;
    int meshCounter_ = 0;
    MeshList meshes_;
    MeshSeq bulk_;
    MeshSeq interfaces_;
    MeshSeq invisible_;
    Mesh* gas_ = nullptr;
    ReflectInfo reflect_;
};

#endif
