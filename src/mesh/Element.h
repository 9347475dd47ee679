// The base of every mesh entity (Node, Edge, Face, Volume): the owning mesh,
// the place in that mesh's owning list, the value slot in the data fields
// and six mark bits (32 bytes with the table pointer; the bytes after the
// marks are left to the concrete kinds, which keep small counts there). Its virtual interface is the common language of
// adjacency, containment, coincidence and topology edits; the base answers
// adjacency with empty results and refuses what only a concrete kind can do
// (a programming error, which ends the run through VESK_panic).
#ifndef TERVAN_MESH_ELEMENT_H
#define TERVAN_MESH_ELEMENT_H

#include <cstddef>
#include <memory>
#include <vector>

#include "mesh/GeomInfo.h"
#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "mesh/ReflectSide.h"
#include "mesh/ValueSeq.h"

class ElementQueue;

class Element {
public:
    // The result of Type(); data fields keep one storage per type.
    enum ElementType { kNode = 0, kEdge = 1, kFace = 2, kVolume = 3 };

    // Mark bits.
    enum Mark : unsigned {
        kOnBoundary = 0x01,  // on the boundary of its mesh
        kChecked = 0x02,     // checked by the grid update
        kQueued = 0x04,      // held by an ElementQueue
        kCollected = 0x08,   // taken once by a gathering walk
        kShell = 0x10,       // a boundary-shell element (owned by Mesh::shell)
        kHasGeom = 0x20,     // has an entry in its mesh's geometry cache
    };

    // An element queued in an ElementQueue must not be destroyed.
    virtual ~Element();
    Element& operator=(const Element&) = delete;

    // Edges, faces and volumes come from the entity pools of their size
    // (EntityPool.h); nodes have a pool of their own (Node.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    Mesh* mesh() const { return mesh_; }
    int ListIndex() const { return index_; }
    void SetListIndex(int i) { index_ = i; }
    // Value slot in every data field of its type and mesh; -1 when none.
    // A new slot drops the geometry kept under the old one.
    int Slot() const { return slot_; }
    void SetSlot(int s) {
        if (s != slot_ && HasMark(kHasGeom)) DropGeom();
        slot_ = s;
    }

    bool HasMark(unsigned m) const { return (marks_ & m) != 0; }
    void SetMark(unsigned m) { marks_ = static_cast<unsigned char>(marks_ | m); }
    void ClearMark(unsigned m) { marks_ = static_cast<unsigned char>(marks_ & ~m); }
    unsigned Marks() const { return marks_; }

    // The dimension of the element's mesh.
    int dimension() const;

    // The element's geometry for the discretisation (GeomInfo.h), in the
    // element's node order: built on first use and built again after a
    // node of its mesh moved (the mesh's geometry epoch changed) or its
    // corners changed. Null for shapes that have none (pentagons, general
    // polygons and polyhedra, prisms). A degenerate element throws
    // TervanError and nothing is kept. The object is kept for the element
    // by its mesh (Mesh::GeomEntryFor) and lives until the element's
    // corners change, its value slot changes or it is deleted.
    const GeomInfoData* GeomData() const;
    // The value at p of the field whose values at the geometry's positions
    // (NumNodes() of them, in node order) are v. An element without
    // geometry throws TervanError; a point the map of a quadrilateral or
    // brick cannot reach throws NumericalError.
    double Interpolate(const Location& p, const std::vector<double>& v) const;
    // The gradient at p of that field; the same failures.
    Location Gradient(const Location& p, const std::vector<double>& v) const;
    // Copies every data-field value of src (same type) into this element.
    void CopyData(const Element& src);
    // Gives node n, which is being inserted into this element, the values
    // of every real and vector field at n's point, interpolated from this
    // element's nodes (an edge linearly between its ends, a five-node face
    // by the quadrilateral of its corners, other shapes by their geometry).
    // An element without such an interpolation throws TervanError.
    void Interpolate(Node& n) const;

    // Adjacent entities of the mesh's own dimension (or of the given type):
    // nodes, edges, faces or volumes; an empty result for other values.
    ElementIter elements() const;
    ElementIter elements(int type) const;
    void elements(ElementSeq& out) const;
    void elements(int type, ElementSeq& out) const;

    // Containment of another entity, dispatched on its type.
    virtual bool Contains(const Element& e) const;
    virtual bool Contains(const Node& n) const;
    virtual bool Contains(const Edge& e) const;
    virtual bool Contains(const Face& f) const;
    virtual bool Contains(const Volume& v) const;
    // Containment measure of a point: 0 when the point lies in the entity,
    // growing with the distance outside. Point location takes the element
    // with the smallest measure below Location::epsilon.
    virtual double Contains(const Location& p) const;

    // Reflecting sides: whether the entity lies on a side (sides 0-1, then
    // 2-3 from 2D, 4-5 in 3D); the masks zero the vector components that
    // point through such sides.
    bool isReflect() const;
    virtual bool isReflect(ReflectSide side) const;
    void ReflectMask(Location& v) const;
    void ReflectMask(ReflectSide side, Location& v) const;
    int ReflectCount() const;
    bool ReflectMatch(const Element& o) const;

    // Cursors over the adjacent entities (private copies unless said
    // otherwise by the concrete kind).
    virtual NodeIter nodes() const;
    virtual OEdgeIter edges() const;
    virtual FaceIter faces() const;
    virtual VolumeIter volumes() const;
    // The same into a sequence (cleared first).
    virtual void nodes(NodeSeq& out) const;
    virtual void edges(OEdgeSeq& out) const;
    virtual void faces(FaceSeq& out) const;
    virtual void volumes(VolumeSeq& out) const;
    // Entities one dimension down or up.
    virtual ElementIter lower() const;
    virtual void lower(ElementSeq& out) const;
    virtual ElementIter higher() const;
    virtual void higher(ElementSeq& out) const;

    // Number of nodes that define the entity.
    virtual int NodeLen() const;
    // Length, area or volume.
    virtual double Size() const;
    // Relation of a point to the circumscribed circle or sphere: 1 inside,
    // -1 outside, 0 on it (edges: inside, outside or at an end of the
    // segment).
    virtual int InCircum(const Location& p) const;

    // The coincident entities of every mesh, this one included.
    virtual void ElementMatch(ElementSeq& out) const;
    ElementIter Matches() const;
    // Whether another entity sits on the same points.
    virtual bool Match(const Element& o) const;
    // The coincident entity of mesh m, or null.
    Element* ElementofRegion(const Mesh& m) const;
    // Whether the entity touches the gas or an excluded (invisible) mesh.
    bool IsExposed() const;

    // The representative point: a node's point, an edge's midpoint, the
    // mean of the corners of a face or volume.
    virtual Location position() const;

    // Boundary normals. Normal: the normal at this place between meshes a
    // and b, pointing out of a (the element's copies in a and b must
    // exist); the zero vector for volumes. SurfaceNormal: the unit vector
    // from the gas into the solid at the element's copy in the gas mesh,
    // with the components through reflecting sides removed. InteriorNormal:
    // the unit vector from the element's place on its mesh's boundary into
    // the mesh; with sideMask set, the y (z) component is removed on a
    // reflecting left or right (front or back) side. A missing copy, a
    // missing gas mesh and a zero or undefined result ("No normal?") throw
    // TervanError.
    virtual Location Normal(Mesh& a, Mesh& b) const;
    Location SurfaceNormal() const;
    Location InteriorNormal(int sideMask) const;

    // Topology edits (see the concrete kinds).
    virtual void Glue(const Element& o);
    virtual bool CanGlue(const Element& o) const;
    virtual Element* Transfer(Mesh& m);
    virtual Element* Copy() const;
    virtual Element* CopyInto(Mesh& m) const;
    virtual void Reduce(ElementQueue& q);
    // The points of the element not hidden by the rest of its mesh's
    // boundary, seen along x (see the concrete kinds); the base does
    // nothing.
    virtual void Shadowed(Mesh& m, LocationSeq& out) const;

    // 1 when the coincident entities of every mesh include one in a mesh
    // of growth role 1 (consumed) and one in a mesh of growth role 0
    // (growing): the entity lies on a moving growth front.
    int GrowthBorder() const;

    // The notice that the entity's points moved.
    virtual void GeomDirty();
    virtual int Type() const;
    // Whether the entity lies on the outer skeleton of its region.
    virtual bool isOnSkeletal() const;

protected:
    Element() = default;
    explicit Element(Mesh& m) : mesh_(&m) {}
    // Same mesh; takes the boundary, checked and shell marks (no geometry).
    Element(const Element& src);

    // Drops the geometry; the corners of the element changed (a change of
    // its mesh's layout).
    void ForgetGeom();

    Mesh* mesh_ = nullptr;

private:
    // Removes the element's entry from its mesh's geometry cache.
    void DropGeom() const;

    int index_ = -1;
    int slot_ = -1;
    // Last, so that the kinds' first small members fill the bytes after it.
    mutable unsigned char marks_ = 0;
};

// The entities of an oriented-edge sequence, as an element cursor over its
// own copy.
ElementIter ElementsOf(const OEdgeSeq& s);
ElementIter ElementsOf(OEdgeIter it);

#endif
