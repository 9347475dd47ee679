// Error-driven refinement of one mesh: edges whose "Error" value exceeds
// the mesh's refinement level get a new node, border edges (and every edge
// of a one-dimensional mesh) at their midpoint by a split, inner edges of
// triangle and tetrahedron meshes by inserting the point into the cavity
// of the cells whose circumscribed circle or sphere holds it.
#ifndef TERVAN_ADAPT_REFINE_H
#define TERVAN_ADAPT_REFINE_H

#include <vector>

#include "mesh/Location.h"

class Edge;
class MeshSample;
class Element;
class Mesh;
class Node;
class RealData;

// One candidate insertion for an inner edge of a two- or three-dimensional
// mesh of triangles or tetrahedra. Quadrilaterals (a native layer's) join a
// plane cavity when the point lies in the circle of either triangle the
// Delaunay flips would split them into, and give it their four sides.
struct RefineEdge {
    // Evaluates the insertion for e (a point on e moved at most four times
    // to the centroid of its cavity's outer nodes; on a border edge, or
    // with `middle`, the midpoint, whose cavity is refused as an insertion
    // but tells how far the split's flips would reach).
    explicit RefineEdge(Edge& e, bool middle = false);

    // Harmonic mean of the cavity cells' qualities, and of the cells the
    // insertion would build (-1 when it is refused: a new cell that would
    // not be positively oriented, a quality or measure at the tolerances,
    // a new node nearer than refineMin to an outer node, cavity cells that
    // are not triangles, quadrilaterals or tetrahedra, or a point in no
    // cavity cell).
    double oldQuality = 1.0;
    double newQuality = -1.0;
    Location point;
    std::vector<Element*> cavity;
    // The cavity's outer sides, each oriented so that the side and the
    // point form a positively oriented cell.
    std::vector<std::vector<Node*>> outer;
    Mesh* mesh = nullptr;
    Edge* edge = nullptr;

    // Carries the insertion out: a new point and node, the new cells, the
    // cavity's cells deleted. The node's values are interpolated in the
    // cavity cell holding the point, or, with a sample, taken from the
    // sampled grid; then each stored real node field whose values at the
    // new node and the cavity's corners share one sign is scaled there by
    // one factor, so that its piecewise-linear integral over the mesh
    // stays as it was. Returns the new node, or null when the candidate is
    // refused (nothing changed).
    Node* Execute(const MeshSample* sample = nullptr);

    // Whether the new cells would move a sampled field, anywhere along
    // them, by more than `level` times its largest magnitude over the
    // cavity's corners from the sampled grid (the new node taking the
    // sampled values). On cells much longer than wide the circle through
    // a long cell reaches several cells across, and the fan that would
    // replace them spreads a profile over the whole cavity (a Gaussian's
    // variance grows by tens of percent in one call); such an edge is left
    // to the shorter edges around it.
    bool Spreads(const MeshSample& sample, double level) const;
    // Whether the cavity holds a cell that has neither end of the edge.
    bool Wide() const;

private:
    void FindCavity();
    void BuildOuter();
    void Measure();
};

// Refinement of one mesh of its structure's dimension whose adaptation is
// on (others, tensor-product and interface meshes are left alone): every
// edge at least refineMin long whose "Error" value is above the mesh's
// refinement level gets one new node. In two dimensions every such edge
// is split at its middle, shortest first, the cells around each new node
// flipped towards Delaunay at once (keeping the dose within each flip's
// corners); sides of cells at a new node follow from half the level on,
// sides parallel to the split one from the removal level on (a row of
// cells across a profile is split whole), and an edge whose estimate a
// side of its cells under half its length carries at half its size or
// more is left to that side (a long cell's diagonal); a border edge whose
// midpoint the flips would join to cells across a long cell is left
// alone, and so is, whatever its estimate, an inner edge more than twice
// as long as a side of one of its cells whose midpoint the flips would
// join to cells without either of its ends (the fan would make cells
// across several rows). In three dimensions border edges are split first (with
// their copies in other meshes, and the cells around them reduced at
// once; a border edge whose midpoint the flips would join to cells across
// a long cell, moving a field there as an inner insertion's fan would, is
// left alone), then the inner edges' insertions run, best quality gain first,
// each evaluated again just before; an inner edge whose insertion is
// refused is split at its midpoint like a border edge. Edges a split or insertion makes start
// at "Error" 0, and a refused candidate's "Error" becomes 0, so that one
// call refines an edge once. Edges with a copy in a tensor-product mesh
// are not split. Prints the region's name, " Refinements " and the count;
// returns the count.
int AdaptRefine(Mesh& m, RealData& error);

// Whether the edge or a copy of it in another mesh belongs to a
// tensor-product mesh, which takes no split.
bool TouchesTensor(const Edge& e);

#endif
