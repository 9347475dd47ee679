// The tensor-product mesh: a region whose nodes stand on every combination
// of one x, one y and one z grid line, joined by edges (1D),
// quadrilaterals (2D) or bricks (3D). Anisotropic regions of the tensor
// builder, the level-set grid and the plot copy use it. Its neighbour and
// search queries work from the grid indices alone (a node's nodal index is
// its place i + j*nx + k*nx*ny in the node table), in constant or
// logarithmic time. The mesh takes no part in adaptation: its Split leaves
// it whole, and its numbering never changes.
#ifndef TERVAN_FIELDS_ANIMESH_H
#define TERVAN_FIELDS_ANIMESH_H

#include <vector>

#include "mesh/Mesh.h"

class BoolData;
class Edge;
class Node;

class AniMesh : public Mesh {
public:
    // An empty tensor-product mesh of the material, in the bulk set.
    AniMesh(MeshHost& host, const MeshRegion& material);
    // Deletes the boolean field (when its structure still has it).
    ~AniMesh() override;

    // Fills the mesh from the grid lines of each axis (centimetres,
    // ascending; a structure's dimension takes one line in the axes it
    // does not have). Where a structure point already stands at a grid
    // place (within Location::epsilon) the node goes on it, elsewhere on a
    // new point. Refused (TervanError, nothing made) for a mesh already
    // filled, an empty axis, lines not strictly ascending by more than
    // Location::epsilon, or values that are not finite.
    void Generate(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z);

    int nx() const { return static_cast<int>(x_.size()); }
    int ny() const { return static_cast<int>(y_.size()); }
    int nz() const { return static_cast<int>(z_.size()); }
    // The grid lines of an axis (0 x, 1 y, 2 z), in centimetres and in the
    // user's length unit (as `options` set it when the grid was made).
    const std::vector<double>& Lines(int axis) const;
    const std::vector<double>& UnitLines(int axis) const;
    // The node at grid indices (i, j, k); null outside the grid.
    Node* At(int i, int j, int k) const;

    // The node one grid line back or forward along x, y or z; null at the
    // end of the axis. n must be a node of this mesh's grid.
    Node* XPrev(const Node& n) const { return Step(n, 0, -1); }
    Node* XNext(const Node& n) const { return Step(n, 0, 1); }
    Node* YPrev(const Node& n) const { return Step(n, 1, -1); }
    Node* YNext(const Node& n) const { return Step(n, 1, 1); }
    Node* ZPrev(const Node& n) const { return Step(n, 2, -1); }
    Node* ZNext(const Node& n) const { return Step(n, 2, 1); }

    // The index of the grid line of the axis at or below v: -1 more than
    // Location::epsilon outside the axis, the last cell (count - 2) on or
    // just beyond the last line, 0 for an axis of one line.
    int Find(double v, int axis) const;
    // The node at the lower corner of the grid cell holding p; null
    // outside the grid.
    Node* Find(const Location& p) const;
    // Whether p lies within the range of every axis (no tolerance).
    bool InBounds(const Location& p) const;
    // The smallest spacing of neighbouring lines over every axis with two
    // lines or more; +infinity when there is none.
    double MinGridSpace() const;
    // The first and last line of each axis; the node box (Mesh::BoundingBox)
    // before the grid is made.
    void BoundingBox(Location& min, Location& max);

    // An unnamed boolean field of the structure on faces, edges and nodes,
    // made on the first call; the structure's field list owns it and this
    // mesh deletes it. The mesh must belong to a FieldServer.
    BoolData& MakeBoolData();
    BoolData* boolData() const;
    // 1 when the two edges are parallel, else 0.
    int Parallel(const Edge& a, const Edge& b) const;
    // Forgets the grid (axes, node table, boolean field); the nodes and
    // cells stay until the mesh is deleted.
    void clear();

    // The tensor-product mesh stays whole: itself.
    Mesh* Split() override { return this; }
    // The grid numbering stays; a mesh not made by Generate is numbered in
    // list order.
    void SetNodalIndices() override;

private:
    Node* Step(const Node& n, int axis, int dir) const;

    std::vector<double> x_, y_, z_;
    std::vector<double> ux_, uy_, uz_;
    std::vector<Node*> table_;
    double tol_;
    double tol2_;
    BoolData* bool_ = nullptr;
};

#endif
