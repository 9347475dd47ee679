// The Delaunay pass: after a mesh changed, its two-dimensional triangles
// are brought back towards the Delaunay property by edge flips, and
// quadrilaterals are split where they no longer fit a circle (or, when
// the mesh keeps quadrilaterals, two triangles on one circle become one).
// Installed as the structure's per-mesh pass (FieldServer::voronoi), so
// that it ends every repair pass.
#ifndef TERVAN_ADAPT_DELAUNAY_H
#define TERVAN_ADAPT_DELAUNAY_H

#include <functional>

class ElementQueue;
class Mesh;

// Makes Voronoi the structure library's per-mesh Delaunay pass.
void InstallDelaunayPass();

// While one lives, the structure's Delaunay pass keeps the integrals of
// the stored real node fields (Voronoi with keepIntegrals), as the
// adaptation's own flips do: a step that glues and repairs meshes holding
// dopants then keeps every dose. The pass in place before comes back when
// it goes; guards nest. Not copyable.
class DoseKeepingFlips {
public:
    DoseKeepingFlips();
    ~DoseKeepingFlips();
    DoseKeepingFlips(const DoseKeepingFlips&) = delete;
    DoseKeepingFlips& operator=(const DoseKeepingFlips&) = delete;

private:
    std::function<int(Mesh&)> saved_;
};

// The pass of one mesh; the number of flips. Nothing (0) for a mesh whose
// dimension differs from its structure's, a tensor-product mesh, or a mesh
// unchanged since its last pass (geomDirty 0); otherwise geomDirty is
// cleared first. A three-dimensional mesh is not flipped: the line
// "Warning - Mesh::Voronoi 3D disabled" is printed. With keepIntegrals,
// each flip scales the values of the stored real node fields at the four
// corners of its quadrilateral (when they share one sign) so that the
// field's piecewise-linear integral stays as it was (the adaptation keeps
// the dose this way).
int Voronoi(Mesh& m, bool keepIntegrals = false);
// The two-dimensional pass: quadrilaterals first, then every interior
// edge through SwapCheck; the number of flips.
int Voronoi2D(Mesh& m, bool keepIntegrals = false);
// Works the queue of edges of a two-dimensional mesh until it is empty;
// the number of flips. Flipped neighbourhoods are queued again. An
// interior edge with more than two faces (a mesh that is not a manifold)
// is refused with TervanError "Multiple Faces at Edge in 2D"; the flips
// made before stay.
int SwapCheck(Mesh& m, ElementQueue& q, bool keepIntegrals = false);

#endif
