// Boundary normals from positions: the parts of the boundary-normal
// queries of the mesh entities that need only points. The entities find the
// neighbouring cell, the faces or edges around a node and the copies in
// other meshes, and call these for the geometry. "No normal?" is a
// TervanError: boundaries whose normals cancel come from the user's
// structure.
#ifndef TERVAN_MESH_GEOMNORMAL_H
#define TERVAN_MESH_GEOMNORMAL_H

#include <vector>

#include "mesh/Location.h"

// Unit normal in the x-y plane of a boundary edge from a (its first node)
// to b (its second node), pointing away from r, the corner of the
// neighbouring cell beyond the edge: (t.y, -t.x, 0) with t the unit
// direction from a to b when (a - r) . (t.y, -t.x) >= 0, else its negative
// (a reference node on the edge's line gives (t.y, -t.x, 0)). Throws
// "No normal?" for an edge of zero length.
Location BoundaryEdgeNormal(const Location& a, const Location& b, const Location& r);

// Unit normal of a boundary triangle or quadrilateral with corners
// p[0..n-1] in loop order (n = 3 or 4; a quadrilateral uses its
// vector-area normal), pointing away from `inside`, a node of the
// neighbouring volume that is not on the face. Throws "No normal?" for a
// face of zero area.
Location BoundaryFaceNormal(const Location* p, int n, const Location& inside);

// The normal at an end node of a one-dimensional mesh whose neighbour
// along the mesh is `far`: (-1, 0, 0) when far.x >= node.x, else (1, 0, 0).
Location EndNormal1D(const Location& node, const Location& far);

// The mean of the given normals, not normalised (the zero vector for none).
Location NormalMean(const std::vector<Location>& normals);

// v itself; throws "No normal?" when v has length 0 or is not a number.
Location RequireNormal(const Location& v);

// -sum / |sum|: the unit vector opposite to a sum of outward normals (from
// the gas into the solid, or into the element's own mesh). Throws
// "No normal?" as RequireNormal.
Location InwardUnit(const Location& sum);

// The largest angle in radians between any two of the given normals,
// acos(Np . Nq) with the dot product (of the vectors as they are) clamped
// to [-1, 1]; 0 for fewer than two normals.
double SurfaceAngleMax(const std::vector<Location>& normals);

#endif
