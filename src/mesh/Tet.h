// The tetrahedron: four corner nodes and four triangular faces (face i
// opposite node i), always stored positively oriented. Faces are shared
// with the neighbour on the other side.
#ifndef TERVAN_MESH_TET_H
#define TERVAN_MESH_TET_H

#include "mesh/Volume.h"

class Tet : public Volume {
public:
    // The tetrahedron of mesh m on a, b, c, d: a, b stay nodes 0 and 1; c, d
    // are swapped when needed for a positive orientation; coplanar corners
    // are refused ("bad tet", TervanError) before anything changes. Each face
    // is found (FindTri) or made.
    Tet(Mesh& m, Node& a, Node& b, Node& c, Node& d);
    // Lets go of its faces; faces no volume holds any more are deleted.
    ~Tet() override;

    using Volume::Contains;
    using Volume::edges;
    using Volume::faces;
    using Volume::nodes;

    Face* const* FaceData() const override { return faces_; }
    int FaceCount() const override { return 4; }
    Node* NodeAt(int i) const { return nodes_[i]; }
    Face* FaceAt(int i) const { return faces_[i]; }

    bool Contains(const Node& n) const override;
    bool Contains(const Edge& e) const override;
    bool Contains(const Face& f) const override;
    // |V0 + V1 + V2 + V3 - V| / V with the volumes p forms with the faces.
    double Contains(const Location& p) const override;

    NodeIter nodes() const override;
    FaceIter faces() const override;
    void nodes(NodeSeq& out) const override;
    void faces(FaceSeq& out) const override;
    // The six edges walking faces 0 to 3, each the first time it is met.
    void edges(OEdgeSeq& out) const override;

    int NodeLen() const override { return 4; }
    double Size() const override;
    // Circumsphere test with relative tolerance 1e-6: 1 inside, -1 outside,
    // 0 on it; a flat tetrahedron is refused ("flat tet", TervanError).
    int InCircum(const Location& p) const override;
    Location position() const override;
    void Glue(const Element& o) override;
    bool CanGlue(const Element&) const override { return false; }
    Element* Transfer(Mesh& m) override;
    Element* Copy() const override;
    Element* CopyInto(Mesh& m) const override;

    bool IsTet() const override { return true; }
    // Replaces the tetrahedron by smaller ones over its corners and the
    // middle nodes of its split edges (nothing without split edges),
    // queueing each and deleting the tetrahedron. Every face of the
    // tetrahedron is divided the one way its own split edges decide (a side
    // with two split edges by its shorter diagonal, ties broken by the
    // corners' positions), so that the neighbour across it divides it the
    // same way. By the number of split edges: one, or two opposite: two
    // children over the first; two at a corner: the corner child and the
    // rest by that diagonal; three at a corner: the corner child and the
    // prism; three of a face: four children around the fourth corner; a
    // path of three or a cycle of four: two children over a split edge whose
    // division agrees with its faces; four with a cut corner: six children;
    // six: the four corner children and the inner octahedron cut along the
    // diagonal from the first edge's middle. Where no such division exists
    // (five split edges, a cycle whose sides all turn one way), the
    // children are the cones from a new node at the centroid over the
    // divided faces. Children whose volumes do not add up to the
    // tetrahedron's fall back to those cones.
    void Reduce(ElementQueue& q) override;
    // Puts n in old's place and rebuilds the three faces that touched old;
    // the orientation is not tested again.
    void ReplaceNode(Node& old, Node& n) override;

private:
    // Face i: found or made through the three nodes other than node i.
    void AttachFace(int i);

    Node* nodes_[4];
    Face* faces_[4];
};

// (b - a) . ((c - a) x (d - a)): six times the signed volume.
double SignVolTet(const Node& a, const Node& b, const Node& c, const Node& d);
// The face of a's mesh through a, b and c, or null.
Face* FindTri(const Node& a, const Node& b, const Node& c);
// Circumsphere test of p against the sphere through the four corners: 2
// for a flat tetrahedron (|det| < eps³), 1 inside (|p - c|² - R² < -t R²),
// -1 outside (> t R²), 0 otherwise.
int ccsphere(const Location& a, const Location& b, const Location& c, const Location& d, const Location& p, double t);

#endif
