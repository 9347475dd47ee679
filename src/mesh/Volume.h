// The three-dimensional mesh element, bounded by faces that it shares with
// its neighbours. The base answers topology from the faces that the
// concrete class lists; GenVol is the general polyhedron (boundary shells),
// Tet the tetrahedron (Tet.h).
#ifndef TERVAN_MESH_VOLUME_H
#define TERVAN_MESH_VOLUME_H

#include <iosfwd>

#include "mesh/Element.h"

class Volume : public Element {
public:
    ~Volume() override;

    using Element::Contains;
    using Element::edges;
    using Element::faces;
    using Element::nodes;
    using Element::volumes;
    using Element::lower;

    // The faces: FaceCount() pointers from FaceData().
    virtual Face* const* FaceData() const = 0;
    virtual int FaceCount() const = 0;

    bool Contains(const Node& n) const override;
    bool Contains(const Edge& e) const override;
    bool Contains(const Face& f) const override;
    bool Contains(const Volume& v) const override { return &v == this; }
    double Contains(const Location& p) const override;

    NodeIter nodes() const override;
    OEdgeIter edges() const override;
    FaceIter faces() const override;
    VolumeIter volumes() const override;
    // Union of the faces' nodes, each once, in order of first appearance.
    void nodes(NodeSeq& out) const override;
    // Union of the faces' oriented edges (flag of the first face listing it).
    void edges(OEdgeSeq& out) const override;
    void faces(FaceSeq& out) const override;
    void volumes(VolumeSeq& out) const override;
    ElementIter lower() const override;
    void lower(ElementSeq& out) const override;

    int NodeLen() const override;
    double Size() const override;
    int InCircum(const Location& p) const override;
    // Mean of its nodes' points (NaN for a volume without nodes).
    Location position() const override;
    // Another volume whose nodes sit on the same structure points.
    bool Match(const Element& o) const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element& o) const override;
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;
    // Nothing; a volume with a split edge that is not a tetrahedron cannot
    // be refined (TervanError, nothing changed).
    void Reduce(ElementQueue& q) override;
    int Type() const override { return kVolume; }
    bool isOnSkeletal() const override { return false; }

    virtual bool IsTet() const { return false; }
    virtual bool IsPrism() const { return false; }
    virtual bool IsBrick() const { return false; }
    virtual void AddSkelFace(Face& f);
    virtual void FaceAppend(Face& f);
    virtual void FaceSubtract(Face& f);
    virtual void ReplaceNode(Node& old, Node& n);

protected:
    explicit Volume(Mesh& m) : Element(m) {}

    // Gives the volume its value slot and enters it in its mesh's volume
    // list, or the shell list when it carries kShell.
    void Enter();
    // Undoes a constructor that failed part way (out of memory): takes the
    // volume out of the faces that list it and deletes those left without
    // volumes. Null entries are skipped.
    void AbandonFaces(Face* const* faces, int n);
    // Lets go of face f: f is deleted when no volume holds it any more.
    void DropFace(Face& f);
};

// A general polyhedron given by a list of faces (not owned).
class GenVol : public Volume {
public:
    // Registers with each face and enters the mesh's volume list.
    GenVol(Mesh& m, const FaceSeq& faces);
    // The boundary-shell polyhedron of m (shell list, kShell | kOnBoundary).
    struct ShellTag {};
    GenVol(Mesh& m, const FaceSeq& faces, ShellTag);
    ~GenVol() override;

    Face* const* FaceData() const override { return faces_.data(); }
    int FaceCount() const override { return faces_.count(); }

    // Over the face bag itself (no copy).
    FaceIter faces() const override;
    ElementIter lower() const override;
    using Volume::faces;
    using Volume::lower;

    void FaceAppend(Face& f) override { faces_.append(&f); }
    void FaceSubtract(Face& f) override { faces_.subtract(&f); }
    void ReplaceNode(Node& old, Node& n) override;

private:
    void Build(const FaceSeq& faces);

    FaceBag faces_;
};

// For each node: "( x y z )\t".
std::ostream& operator<<(std::ostream& os, const Volume& v);

#endif
