// The block-mesh input: named vertices with a location and wanted spacings
// (`vertex`) and rectangular blocks of a material spanned by two of them
// (`block`), collected in the process-wide `UserMesh` until `mesh finish`
// builds them into the current structure. Each block becomes a bulk mesh of
// its own; block sides are graded with dvpram, and blocks sharing a side
// share its points.
//
// Lengths are held in centimetres. Vertices, segments and facets refer to
// each other by their positions in the arrays.
#ifndef TERVAN_STRUCTURE_MIXEDMESH_H
#define TERVAN_STRUCTURE_MIXEDMESH_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "math/Vector.h"
#include "mesh/Location.h"

class Material;

// A corner: tagged by `vertex`, or untagged when a block added it.
struct Vertex {
    Location location;
    Location spacing;  // wanted spacing along x, y and z
    std::optional<std::string> tag;
};

// One side of one or more blocks.
class Segment {
public:
    // The side from vertex position `start` (the vertex s) to `end` (e).
    Segment(int start, int end, const Vertex& s, const Vertex& e);

    // The point count: the two ends and the graded points between them,
    // computed from the ends' spacings projected on the side (dvpram). The
    // positions are the points as fractions 0 .. 1 from start to end.
    int PosCount() const { return pointCount; }
    // The point of index k (0 .. PosCount() - 1).
    Location Position(const std::vector<Vertex>& vertices, int k) const;
    // "Line Segment", its ends with their spacings, its inner points.
    void Dump(const std::vector<Vertex>& vertices, std::string& out) const;

    int start, end;      // vertex positions
    Location direction;  // end minus start
    int pointCount;
    VectorDynamic positions{256};
};

// One block. Its corners are cor1 = (x1, y1), A = (x1, y2), cor2 = (x2, y2)
// and B = (x2, y1); side 0 runs cor1 to A, side 1 A to cor2, side 2 cor2 to
// B, side 3 B to cor1. A side's flag is set when its stored segment starts
// at cor1, A, B and cor1 respectively (a shared segment may run the other
// way).
struct Facet {
    int side[4];
    int flag[4];
    std::optional<std::string> tag;
    Material* material;  // not owned
    int mismatch = 0;    // set by the dump when opposite sides differ
    int rows = 0;        // n, the point count of side 0
    int cols = 0;        // m, the point count of side 1
};

// The block mesh as plain arrays, in the order the structure's points and
// cells are to be made: first one point per vertex in vertex order (a vertex
// within Location::epsilon of an earlier one shares its point), then the
// inner points of each segment in segment order, then the inner points of
// each block's grid, block by block, row by row.
struct BlockMeshLayout {
    struct Block {
        Material* material;
        std::optional<std::string> tag;
        int rows = 0, cols = 0;
        // rows * cols point indices, row by row: (i, j) at i * cols + j.
        std::vector<int> grid;
        // Point indices of each triangle, in the order the nodes are given
        // to the triangle.
        std::vector<std::array<int, 3>> triangles;
    };
    // The dimension each block's mesh and the structure take (2 whenever
    // there are blocks).
    int dimension = 2;
    std::vector<Location> points;
    // The point count of every segment, in segment order.
    std::vector<int> segmentSizes;
    std::vector<Block> blocks;
};

class MixedMesh {
public:
    // Empties the input; the dimension becomes -1.
    void begin();
    // The `vertex` step: a tagged vertex (no test for a repeated tag).
    void AddVertex(const std::string& tag, const Location& location, const Location& spacing);
    // The first vertex carrying the tag exactly, or -1.
    int FindVertex(const std::string& tag) const;
    // Adds the block of the material spanned by the vertices cor1 and cor2
    // (positions), with its missing corners and sides. Throws TervanError,
    // adding nothing, when the dimension is not 2, when the corners share
    // an x or a y (within Location::epsilon), or when opposite sides would
    // differ in point count.
    void FacetAdd(Material* material, int cor1, int cor2, std::optional<std::string> tag);
    // The structure's points and cells for this input built in the given
    // dimension (normally `dimension`), computed without changing anything.
    // Throws TervanError when there are blocks and that dimension is not 2.
    BlockMeshLayout Layout(int dim) const;

    // The listings of `vertex dump` and `mesh finish`, on standard output.
    void VertexDump() const;
    void SegmentDump() const;
    // Also sets every facet's mismatch flag.
    void FacetDump();

    int dimension = -1;
    std::vector<Vertex> vertices;
    std::vector<Segment> segments;
    std::vector<Facet> facets;

private:
    // The first vertex within Location::epsilon of p, or -1.
    int VertexAt(const Location& p) const;
    // The first segment with one end at a and one at b, or -1.
    int SegmentAt(const Location& a, const Location& b) const;
};

// The process-wide block-mesh input of `vertex`, `block` and `mesh`.
extern MixedMesh UserMesh;

// Makes the layout's points, meshes and triangles in the current structure
// (without emptying it first) and prints the totals. `mesh finish` calls it
// after the listings.
void BuildBlockStructure(const BlockMeshLayout& layout);

#endif
