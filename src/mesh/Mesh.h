// The mesh of one region of a structure: it owns the region's nodes, edges,
// faces and volumes and its boundary shell, knows its region (a material,
// or the interface between two materials), its structure and its kind.
// Meshes of different regions share the structure's points, each putting
// its own Node on a shared Coordinate.
#ifndef TERVAN_MESH_MESH_H
#define TERVAN_MESH_MESH_H

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mesh/Element.h"
#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "mesh/ValueSeq.h"

class ElementQueue;
class MeshHost;
class MeshRegion;
class SuperBound;
class TclInterp_cl;

class Mesh {
public:
    // Kind codes.
    enum Kind {
        kBulk = 0,       // a region of the structure (Mesh)
        kInterface = 1,  // between two regions (InterfaceMesh)
        kGas = 2,        // the ambient above the surface (GasMesh)
        kAni = 3,        // anisotropic tensor-product region (AniMesh)
        kInvisible = 4,  // excluded from solving (InvisibleMesh)
    };

    // A bulk mesh of the region: numbered by the structure (AddMesh), in its
    // bulk set, with the structure's dimension and quad flag.
    Mesh(MeshHost& host, const MeshRegion& region);
    // Unless an interface mesh: clears the side pointers of the interface
    // meshes that name it. Then deletes the shell, volumes, faces, edges and
    // nodes, in that order.
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    bool operator==(const Mesh& o) const { return this == &o; }
    bool operator!=(const Mesh& o) const { return this != &o; }

    MeshHost& server() const { return *server_; }
    const MeshRegion* region() const { return region_; }
    int kind() const { return kind_; }
    int dim() const { return dim_; }
    void SetDim(int d) { dim_ = d; }
    // The mesh number given by the structure; indexes per-mesh data.
    int Index() const { return meshIndex_; }
    void SetIndex(int i) { meshIndex_ = i; }

    // The owning entity lists, compacted.
    NodeList& Nodes();
    EdgeList& Edges();
    FaceList& Faces();
    VolumeList& Volumes();
    // The boundary shell (owning); not compacted.
    ElementList& Shell() { return shell_; }
    const ElementList& Shell() const { return shell_; }

    // Cursor over the compacted list of the mesh's own dimension (nodes to
    // volumes); empty for any other dimension.
    ElementIter elements();
    // Number of entities of the mesh's own dimension.
    int ElementCount();

    // Removes the entity from its list (from the shell when it is a shell
    // element), which deletes it. EdgeDelete does nothing while the edge
    // still has faces.
    void NodeDelete(Node& n);
    void EdgeDelete(Edge& e);
    void FaceDelete(Face& f);
    void VolumeDelete(Volume& v);
    void ElementDelete(Element& e);

    // Value slots, through the structure's data managers. Every entity
    // allocates when it joins the mesh and destroys when it leaves, so both
    // also change the layout stamp.
    void DataAllocate(Element& e);
    void DataCopy(Element& to, const Element& from);
    void DataDestroy(Element& e);
    // The largest of the node, edge, face and volume counts.
    int DataSize();

    // Deletes the shell elements, then all volumes, faces, edges and nodes.
    void clear();

    // Builds one shell element per closed boundary component (an edge
    // joining the ends of a 1D chain, a GenFace per 2D boundary loop, a
    // GenVol per 3D boundary surface) and marks the border entities.
    void BuildBoundary();
    // Deletes the shell and clears kOnBoundary on every entity.
    void RemoveBoundary();
    void ReBuildBoundary();
    // The first shell element (null when there is none).
    Element* Boundary() const { return shell_.count() > 0 ? shell_[0] : nullptr; }
    // Cursor over the shell (no copy).
    ElementIter Borders() const { return ElementIter(shell_); }
    // Clears kChecked on every entity.
    void ClearChecked();
    // Runs BuildBoundary; returns 0.
    int ComputeGeom();

    // The steps of BuildBoundary, exposed for the boundary and interface
    // code. Build1D: the two ends of the next unvisited chain (none when
    // done). Build2D: the next closed loop of skeleton edges. Build3D: the
    // next connected surface of faces with one volume, marked in `mark`
    // (indexed by face list index, which must be compact).
    void Build1D(NodeSeq& out);
    void Build2D(NodeSeq& out);
    void Build3D(std::vector<char>& mark, FaceSeq& out);
    // Marks with 1 the faces with one volume connected to seed through
    // edges.
    void MarkFaces(std::vector<char>& mark, Face& seed);

    // Appends the points where the line through p with direction d crosses
    // the boundary (either side of p; points within epsilon of one already
    // in out are dropped) and returns their number, sorted along d.
    int BorderCrossings(const Location& p, const Location& d, LocationSeq& out);
    // 1 when p lies inside the mesh (tested against the first shell
    // element only in 2D, against all patches in 3D), else 0. In 3D an odd
    // number of crossings along x is refused (TervanError "Odd number of
    // border crossings in 3D", after printing the mesh and point).
    int LocInMesh(const Location& p);
    // Whether p lies on the segment a-b within Location::epsilon.
    static int PT_ON_SEG(const Location& a, const Location& b, const Location& p);

    // Boundary patches of a 3D mesh (SuperBound.h). CreateSuperBound
    // appends one patch per shell element, in shell order, and clears
    // patchesStale; ClearSuperBound deletes them and sets it.
    // BorderCrossings, LocInMesh and DumpISEBND build them when stale and
    // delete them again before they return.
    void CreateSuperBound();
    void ClearSuperBound();
    const std::vector<std::unique_ptr<SuperBound>>& patches() const { return patches_; }
    int patchesStale = 1;
    // The polygon records of the boundary file of the DF-ISE writer for
    // this region: the records of every patch, in patch order.
    void DumpISEBND(std::ostream& os);

    // 1 when the mesh is held in place: its dimension differs from the
    // structure's, it reaches the bottom (atBottom), or a lower entity of
    // one of its cells coincides with an entity of another bulk mesh;
    // otherwise 0 (a mesh touching only gas, interfaces or excluded meshes,
    // or nothing). A tensor-product mesh holds like a bulk mesh.
    int MeshAttached();

    // Componentwise minimum and maximum of the node points (unchanged
    // arguments when the mesh has no nodes).
    void BoundingBox(Location& lo, Location& hi);
    // Numbers the nodes 0, 1, 2, ... in list order.
    virtual void SetNodalIndices();

    // Splitting and merging (MeshSplit.cpp).
    //
    // Keeps in this mesh the piece connected to its first cell (cells are
    // connected through shared entities one dimension down: two triangles
    // meeting at a corner only fall apart) and moves every other cell, with
    // its lower entities and values, into one new mesh of the same kind,
    // region and dimension. The new mesh gets its boundary shell and its
    // bottom flag; when it is not held in place (MeshAttached) it takes the
    // gas material and is merged into the gas mesh, or, without a gas mesh,
    // stays as it is with a printed line. This mesh is left without a
    // boundary shell. Returns the new mesh, or null when nothing was moved
    // (a mesh without cells included) or the piece went to the gas mesh.
    virtual Mesh* Split();
    // Moves the given cells (whole connected pieces of this mesh: none may
    // share a node with a cell that stays) with their lower entities and
    // values into one new mesh of the same kind, region and dimension,
    // which gets its boundary shell and bottom flag; this mesh's shell is
    // rebuilt. Returns the new mesh, or null when cells is empty.
    Mesh* SplitOff(const std::vector<Element*>& cells);
    // One step of the piece search of Split: unless e is a shell element or
    // marked already, marks e and its lower entities and queues the
    // unmarked cells that share an entity one dimension down with e.
    class PieceMark;
    void Mark(ElementQueue& q, Element& e, PieceMark& mark);
    // Merges the other mesh into this one and deletes it: the nodes of the
    // two meshes on one point (the same structure point, or points closer
    // than Location::epsilon, whose node is moved onto this mesh's point)
    // take the mean of their real nodal values; every cell of the other
    // mesh moves into this one; this mesh's boundary is rebuilt. The other
    // mesh no longer exists afterwards.
    void Glue(Mesh& other);

    // Gives the mesh a new region; the interface meshes on it get their new
    // interface regions; a region named "invisible" moves a bulk mesh to the
    // invisible set (kind 4), any other name moves it back.
    void ChangeMater(const MeshRegion& r);

    // The other meshes that share a structure point with this mesh, each
    // once, in order of first contact.
    MeshIterSeq Touch();
    // Open to the gas or to an excluded region: interface meshes never, gas
    // and invisible meshes always, others when a node shares a point with a
    // gas or invisible mesh.
    bool isExposed();

    // Moving-boundary role set by the anneal controller and strip: 0 the
    // growing material, 1 consumed or ambient, 2 left alone, 3 inert (a new
    // mesh is inert).
    int growthRole = 3;
    // Builders make quadrilaterals and bricks when set.
    int quad = 0;
    // Set by the repair pass when the mesh reaches the structure's largest x.
    int atBottom = 0;
    // Raised by geometry notices and topology edits; cleared by the
    // Delaunay pass.
    int geomDirty = 1;
    // Advanced whenever a node of the mesh moves: element geometry built at
    // an older epoch is built again on its next use.
    unsigned geomEpoch() const { return geomEpoch_; }
    void GeomMoved() {
        ++geomEpoch_;
        LayoutChanged();
    }
    // A stamp of the mesh's layout, drawn afresh whenever a node moves, an
    // entity is added or removed or an element's corners change. Stamps
    // come from one count for all meshes, so that no two layouts (of this
    // mesh or of any other, even one made later at the same address) share
    // one: element batches kept for assembly are valid while it stands.
    unsigned long layoutStamp() const { return layoutStamp_; }
    void LayoutChanged();
    // The geometry kept for an element of this mesh (Element::GeomData):
    // the object and the geometry epoch it was built at. Entries are found
    // by the element's type and value slot, so that they take no room in
    // elements that never build one; an element without a slot has its
    // entry by address. GeomEntryFor makes the entry (empty) on first use;
    // DropGeomEntry frees it. Elements manage their own entries.
    struct GeomEntry {
        const Element* owner = nullptr;
        unsigned epoch = 0;
        std::unique_ptr<GeomInfoData> geom;
    };
    GeomEntry& GeomEntryFor(const Element& e) const;
    void DropGeomEntry(const Element& e) const;
    // Per-mesh mark of the grid update.
    int updateMark = 0;
    // Error-driven adaptation and its thresholds.
    //
    // Loads adaptOn and the four thresholds from the region's "Grid"
    // section of the parameter database ("ErrorAdd" 0.02, "ErrorDel"
    // ErrorAdd / 10, "RefineMin" Location::epsilon, "RefineMax" 5e-5 cm
    // where a key is missing); without the section the same defaults and
    // adaptOn 0, else adaptOn 1. Without an interpreter or a region, the
    // defaults and adaptOn 0.
    void InitAdapt(TclInterp_cl* ti);
    // The reads of InitAdapt for a region of the given database name, made
    // without a mesh (a step reads them ahead of making the mesh).
    static void ReadAdaptSettings(TclInterp_cl* ti, const std::string& region);
    // The value the adaptation fields start from on this mesh's entities:
    // -(errorAdd + errorDel) / 2 while adapting, else -1.
    double AdaptPreset() const { return adaptOn ? -0.5 * (errorAdd + errorDel) : -1.0; }
    // Refinement and removal thresholds on those fields.
    double AdaptAddLevel() const { return 0.5 * (errorAdd - errorDel); }
    double AdaptDelLevel() const { return 0.5 * (errorDel - errorAdd); }
    int adaptOn = 0;
    double errorAdd = 0.01;
    double errorDel = 0.001;
    double refineMin = 0.0;
    double refineMax = 0.0;
    // Written in the region record of the structure file.
    int regular = 1;

protected:
    // For the kinds: numbered and registered, but without region, kind or
    // set; each kind sets them.
    explicit Mesh(MeshHost& host);

    const MeshRegion* region_ = nullptr;
    int kind_ = kBulk;
    int dim_ = 0;

private:
    friend class Node;
    friend class Edge;
    friend class Face;
    friend class Volume;

    void Init();
    void DeleteEntities();
    // Build2D that also gives the loop's edges, oriented along the loop
    // (edge i runs from out[i] to the next node), when `walked` is given.
    void Build2D(NodeSeq& out, OEdgeSeq* walked);

    MeshHost* server_;
    NodeList nodeList_{200};
    EdgeList edgeList_{200};
    FaceList faceList_{200};
    VolumeList volumeList_{200};
    ElementList shell_{1};
    std::vector<std::unique_ptr<SuperBound>> patches_;
    int meshIndex_ = -1;
    unsigned geomEpoch_ = 1;
    unsigned long layoutStamp_ = 0;
    // The geometry cache (GeomEntryFor): per element type, by value slot;
    // elements without a slot by address.
    mutable std::vector<GeomEntry> geomBySlot_[4];
    mutable std::unordered_map<const Element*, GeomEntry> geomByAddress_;
};

#endif
