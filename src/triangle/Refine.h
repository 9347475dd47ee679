// Constrained Delaunay triangulation and quality refinement of one planar
// straight-line graph, on CGAL.
#ifndef TERVAN_TRIANGLE_REFINE_H
#define TERVAN_TRIANGLE_REFINE_H

#include <vector>

#include "triangle/PolyFile.h"
#include "triangle/Switches.h"

namespace trimesh {

// The mesh of `poly` under `switches`: the input vertices first, in their
// order and with their exact coordinates, then the added ones; triangles
// outside the segment-bounded domain and in holes are left out. Throws
// std::runtime_error for crossing segments or an empty domain.
struct MeshResult {
    std::vector<OutVertex> vertices;
    std::vector<OutTriangle> triangles;
};

MeshResult Triangulate(const Poly& poly, const Switches& switches);

}  // namespace trimesh

#endif
