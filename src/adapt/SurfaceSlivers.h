// Points of a mesh that lie within a tolerance of its border with another
// region: a film as thin as the tolerance taken whole (etched or stripped
// into the gas) leaves the gas a row of points that close to the surface,
// with cells of no real height between. The grid update cannot collapse
// them where those cells are quadrilaterals (a native layer's are), and a
// native layer grown later moves the surface's points onto them.
#ifndef TERVAN_ADAPT_SURFACESLIVERS_H
#define TERVAN_ADAPT_SURFACESLIVERS_H

#include <vector>

class Location;
class Mesh;

// Twice the signed area of the polygon on the corners, in loop order.
double CellTwiceArea(const std::vector<Location>& corners);

// Whether that area is more than rounding: above Location::epsilon squared
// and above 1e-10 of the polygon's longest chord squared.
bool CellHasArea(const std::vector<Location>& corners, double twiceArea);

// In a two-dimensional structure: each node of m whose point no other
// region holds, joined by an edge of m shorter than `within` to a node of m
// on a point another region holds (the surface), merges into that node,
// the shortest such edge first: a cell holding both loses the merged node
// (a triangle goes, a quadrilateral becomes a triangle), the others take
// the surface node in its place. A merge that would turn a cell over,
// leave it without area (1e-10 of its longest side squared, or
// Location::epsilon squared) or take a node off a side of the structure
// across y is not made. The merged node's values go, the others keep
// theirs: meant for the gas, which holds no dose. m's boundary is rebuilt.
// Returns the number of merges; 0 in any other dimension.
int CloseSurfaceSlivers(Mesh& m, double within);

#endif
