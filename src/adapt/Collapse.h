// Edge collapse: a node is merged into a neighbour across the edge that
// joins them (its cells take the neighbour in its place, the cells holding
// both go), when every moved cell keeps its orientation. Coarsening by the
// error fields (AdaptRemove) and the removal of squeezed cells of the grid
// update build on it.
#ifndef TERVAN_ADAPT_COLLAPSE_H
#define TERVAN_ADAPT_COLLAPSE_H

class Edge;
class Mesh;
class Node;
class RealData;

// The score of merging node a into its neighbour b of the same mesh: -1
// when the merge is not allowed, else the quality after minus 0.8 times
// the quality before (harmonic means over the cells around a and b; minus
// 0.4 in one dimension), the worst over the region copies when other
// meshes share a's point. Every node on a's point moves with it: each
// copy's mesh must hold a node on b's point joined to it by an edge (an
// interface chain of a two-dimensional structure follows along; a
// tensor-product or invisible copy refuses). Per region copy: it holds no
// contact, lies on no reflecting side its target does not lie on, and is
// either inside its mesh or, in one and two dimensions, on a straight
// stretch of its boundary with the edge to its target along it (one
// dimension: never at the ends); every cell of the copy without its target
// must be a triangle or tetrahedron (edge in 1D) that keeps its
// orientation and a measure above both Location::epsilon to the mesh's
// power and 1e-10 times its longest side to that power (a flat cell has a
// measure of rounding size) with the target in the copy's place.
double ReplaceScore(const Node& a, const Node& b);

// Merges a, and every copy on its point, into b and b's copies when
// ReplaceScore allows it; otherwise changes nothing and returns false.
// a, its copies and its point go; the nodes that stay keep their values.
// With keepIntegrals, every mesh the merge changed (each region copy and
// interface chain) gets back the piecewise-linear integral of every stored
// node field over the cells it changed: the values at the corners of the
// cells around b's copy are scaled by one factor per field (KeepIntegral),
// so that the merge moves no dose within any region. A boundary merge
// rebuilds the boundaries of the meshes it touched.
bool NodalReplace(Mesh& m, Node& a, Node& b, bool keepIntegrals = false);

// The better merge of the edge's two ends: result the score (-1 when
// neither is allowed), into `from` and `to` the ends.
double CollapseScore(const Edge& e, Node*& from, Node*& to);

// 1 when every non-shell edge at either end of e has an "Error" and an
// "ErrDose" value not above level.
int PassError(const Edge& e, RealData& error, RealData& errdose, double level);

// Coarsening of one mesh of its structure's dimension whose adaptation is
// on: edges not longer than refineMax whose neighbourhood passes PassError
// at the removal level are collapsed, best score first, each keeping the
// dose of every stored field in every region (NodalReplace with
// keepIntegrals); a node on an interface with another region is never
// merged away (segregation across it depends on the cells there), nor,
// in two dimensions, a node of the drawn grid (only nodes that refinement
// added are removed); a collapse drops the candidates at both ends for the
// rest of the call, and each one is checked again before it is carried
// out (refused: skipped). Prints the
// region's name, "\tNumber of removals " and the count. Tensor-product
// meshes and interface meshes are left alone. Returns the count.
int AdaptRemove(Mesh& m, RealData& error, RealData& errdose);

#endif
