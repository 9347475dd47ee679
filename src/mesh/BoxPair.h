#ifndef TERVAN_MESH_BOXPAIR_H
#define TERVAN_MESH_BOXPAIR_H

// Triangles that stand for a grid rectangle. The two halves of an
// axis-aligned rectangle, both present, share the rectangle as its box
// dual (a quarter at every corner, whichever way the diagonal runs),
// which integrates a bilinear field, hence a linear one, exactly. A half
// whose other half is gone (split or flipped away) keeps the shape
// values' thirds: its box-dual shares alone would weigh a linear field
// wrongly.

#include <vector>

class Element;
class GeomInfoData;
class Mesh;

// The corner (0, 1 or 2, in the order of tri's nodes) at the right angle
// of the triangle tri when it is half of an axis-aligned rectangle whose
// other half is a cell of the same mesh across its diagonal; -1 for
// every other element (not a triangle, a shell cell, a lone half).
int BoxPairRightAngle(const Element& tri);

// BoxPairRightAngle of every face of mesh m, by the face's list index
// (-1 at the indices of no face): each triangle's own right angle is found
// once, not again for every neighbour that looks at it.
std::vector<signed char> BoxPairRightAngles(Mesh& m);

// The shares of the cell's measure its corners take in lumped terms and
// in the integral of a field: g's own shares (GeomInfoData::NodeShares, g
// the cell's geometry), except that a triangle takes them only as one of
// a rectangle's two halves. False where the shares are the shape values.
bool CellNodeShares(const Element& cell, const GeomInfoData& g, double* s);

#endif  // TERVAN_MESH_BOXPAIR_H
