// The two-dimensional mesh element: the cell of a 2D region mesh, the facet
// of a 3D one, the element of an interface mesh between 3D regions. Every
// face is a closed loop of oriented edges (edge i ends where edge i+1
// starts); its corner nodes are the end nodes of the loop's edges, in loop
// order. The base answers topology from the loop, which each concrete
// class holds; GenFace is the general polygon (boundary loops, merged
// faces), Tri the triangle (Tri.h).
#ifndef TERVAN_MESH_FACE_H
#define TERVAN_MESH_FACE_H

#include <iosfwd>

#include "mesh/Element.h"
#include "mesh/PooledSeq.h"

class Face : public Element {
public:
    ~Face() override;

    using Element::Contains;
    using Element::isReflect;
    using Element::edges;
    using Element::faces;
    using Element::nodes;
    using Element::volumes;
    using Element::lower;
    using Element::higher;

    // The loop: LoopCount() oriented edges from LoopData().
    virtual const OEdge* LoopData() const = 0;
    virtual int LoopCount() const = 0;
    // Index of the loop entry holding edge e; -1 when none.
    int LoopIndexOf(const Edge& e) const;
    // The adjacent volumes (at most two in a mesh).
    ListView<Volume> volumeList() const { return vols_.View(volCount_, volCapacity_); }

    bool Contains(const Node& n) const override;
    bool Contains(const Edge& e) const override;
    bool Contains(const Face& f) const override { return &f == this; }
    bool Contains(const Volume&) const override { return false; }
    double Contains(const Location& p) const override;
    // Every corner lies on the side.
    bool isReflect(ReflectSide side) const override;

    NodeIter nodes() const override;
    // Over the loop itself (no copy).
    OEdgeIter edges() const override;
    FaceIter faces() const override;
    VolumeIter volumes() const override;
    void nodes(NodeSeq& out) const override;
    void edges(OEdgeSeq& out) const override;
    void faces(FaceSeq& out) const override;
    void volumes(VolumeSeq& out) const override;
    ElementIter lower() const override;
    void lower(ElementSeq& out) const override;
    ElementIter higher() const override;
    void higher(ElementSeq& out) const override;

    int NodeLen() const override;
    // Sum of the unsigned areas of the fan of triangles from the first
    // corner: the area of a convex polygon, at least the area otherwise.
    double Size() const override;
    int InCircum(const Location& p) const override;
    void ElementMatch(ElementSeq& out) const override;
    // Another face with as many edges whose corners sit on the same
    // structure points (any start, any orientation).
    bool Match(const Element& o) const override;
    Location position() const override;
    // The unit normal of the face between meshes a and b, pointing out of
    // a's volume at the face. Throws TervanError when a or b has no copy of
    // the face ("calling error in Face::SurfaceNormal()"), when a has no
    // volume there, and for a flat face ("No normal?").
    Location Normal(Mesh& a, Mesh& b) const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element& o) const override;
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    void Reduce(ElementQueue& q) override;
    // Refused ("Face::Shadowed not done in 3D"): a programming error.
    void Shadowed(Mesh& m, LocationSeq& out) const override;
    int Type() const override { return kFace; }
    // Exactly one adjacent volume: on the outer surface of a 3D mesh.
    bool isOnSkeletal() const override { return VolLength() == 1; }

    // Counter-clockwise (seen from +z) at every corner.
    virtual bool IsConvex() const;
    virtual bool IsTriangle() const { return false; }
    virtual bool IsQuad() const { return false; }
    virtual bool IsPent() const { return false; }
    virtual int NumElements() const { return 0; }
    // Number of edges plus the number of split edges.
    virtual int NumNodes() const;
    // Removes one corner, or two adjacent corners.
    virtual Face* Shorten(const Node& n);
    virtual Face* Shorten(const Node& a, const Node& b);
    // Moves a corner to another node, or puts another edge in an edge's place.
    virtual void Replace(Node& old, Node& n);
    virtual void Replace(Edge& old, Edge& n);
    // The circumcentre (triangles).
    virtual Location ccenter() const;
    void VolAppend(Volume& v) { vols_.Append(&v, volCount_, volCapacity_); }
    void VolSubtract(Volume& v) { vols_.Subtract(&v, volCount_, volCapacity_); }
    int VolLength() const { return volCount_; }
    // Bytes of the volume list's pool array (none while held in the face).
    std::size_t VolumeListBytes() const { return vols_.HeapBytes(volCapacity_); }

protected:
    // The second argument, the number of volumes the kind expects, is no
    // longer needed: the volume list is made on the first volume.
    Face(Mesh& m, int) : Element(m) {}

    // Leaves every edge of the loop (deleting edges left without a face)
    // and every adjacent volume. Run by the concrete destructors.
    void ReleaseLoop();
    // Gives the face its value slot and enters it in its mesh's face list,
    // or in the shell list when it carries kShell.
    void Enter();
    // Undoes a constructor that failed part way (out of memory): takes the
    // face out of the loop's edges that list it and deletes those left
    // without faces. Null entries are skipped.
    void AbandonLoop(const OEdge* loop, int n);
    // Leaves edge e's face list; e is deleted when no face is left.
    void DropEdge(Edge& e);

private:
    // The volumes at the face: two in a finished mesh, held in the face; a
    // third (while an edit rebuilds the cells around it) moves them to a
    // pool array. The count and capacity fill the base's spare bytes.
    OwnedList<Volume, 2, 4>::Count volCount_ = 0;
    OwnedList<Volume, 2, 4>::Count volCapacity_ = 0;
    OwnedList<Volume, 2, 4> vols_;
};

// A general polygon given by a closed loop of nodes.
class GenFace : public Face {
public:
    // The polygon of the loop L0 ... Lk-1 (the last joins the first) in mesh
    // m: the edge between consecutive nodes is found (the last one listed at
    // the node) or made. Refuses consecutive equal nodes ("Creating Edge with
    // same end") and a flat loop ("creating zero area face") before changing
    // anything (TervanError).
    GenFace(Mesh& m, const NodeSeq& loop);
    // The boundary-shell polygon of m along the closed loop of border edges
    // `loop` (each edge's end is the next one's start): held by m's shell
    // list and marked kShell | kOnBoundary. A loop of two edges between the
    // same two nodes (the two sides of a slit) encloses no area and is
    // still a shell polygon; a longer flat loop is refused ("creating zero
    // area face", TervanError) before anything changes.
    struct ShellTag {};
    GenFace(Mesh& m, const OEdgeSeq& loop, ShellTag);
    ~GenFace() override;

    using Face::Shorten;
    using Face::Replace;

    const OEdge* LoopData() const override { return loop_.data(); }
    int LoopCount() const override { return loop_.count(); }

    int NodeLen() const override { return loop_.count(); }
    int InCircum(const Location& p) const override;
    // Merges the face o, which shares one run of edges with this polygon and
    // runs in the same sense, into this polygon; o stays to the caller.
    void Glue(const Element& o) override;
    // Whether o shares one run of edges with the polygon that is not all of
    // its edges, so that Glue leaves a closed loop.
    bool CanGlue(const Element& o) const override;
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    // Nothing for a polygon without split edges (a general polygon is left
    // as it is by the repair pass); one with a split edge cannot be refined.
    void Reduce(ElementQueue& q) override;
    bool isOnSkeletal() const override { return false; }

    // Removes corner n; a polygon of three corners deletes itself. A
    // polygon that would be left without area ("Flat Triangle") throws
    // TervanError and stays as it was.
    Face* Shorten(const Node& n) override;
    Face* Shorten(const Node& a, const Node& b) override;
    void Replace(Node& old, Node& n) override;
    void Replace(Edge& old, Edge& n) override;
    Location ccenter() const override;

private:
    void Build(Mesh& m, const NodeSeq& loop);
    // The corners of the polygon as nodes of mesh m (made, copied from the
    // corner, where m has none).
    NodeSeq CornersIn(Mesh& m) const;

    OEdgeSeq loop_;
};

// The circumcentre of three points in the x-y plane (z: mean of a and b);
// (0, 0, 0) for collinear points.
Location CCenter(const Location& a, const Location& b, const Location& c);
// The same into out; false for collinear points.
bool CCenter(const Location& a, const Location& b, const Location& c, Location& out);

// Sum of the unsigned areas of the fan of triangles from p[0].
double FanArea(const Location* p, int n);

// One line per loop edge: end point, a tab, start point.
std::ostream& operator<<(std::ostream& os, const Face& f);

#endif
