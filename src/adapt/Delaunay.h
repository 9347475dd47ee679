// The Delaunay pass: after a mesh changed, its two-dimensional triangles
// are brought back towards the Delaunay property by edge flips, and
// quadrilaterals are split where they no longer fit a circle (or, when
// the mesh keeps quadrilaterals, two triangles on one circle become one).
// Installed as the structure's per-mesh pass (FieldServer::voronoi), so
// that it ends every repair pass.
#ifndef TERVAN_ADAPT_DELAUNAY_H
#define TERVAN_ADAPT_DELAUNAY_H

#include <functional>
#include <utility>
#include <vector>

class ElementQueue;
class FieldServer;
class Mesh;
class RealData;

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

class PooledFlipDoses;
// Adds a flip's change of the field's integral over mesh m to the sums of
// the living PooledFlipDoses (one must live).
void PoolFlipChange(Mesh& m, RealData& field, double change);

// While one lives, the dose-keeping flips (keepIntegrals) do not give a
// flip's change of a field's integral back at its four corners: the
// changes are summed per mesh and field, and GiveBack returns each sum
// over its whole mesh (GiveBackOverMesh). Within four corners the change
// of a curved profile is of its peak's size, and moved onto a corner in
// its tail it raises that corner many times over, a bump that the error
// estimate then refines; over the mesh it moves every value by a like
// small fraction. An inner guard leaves the sums to the outer one (its
// GiveBack does nothing). Not copyable.
class PooledFlipDoses {
public:
    PooledFlipDoses();
    ~PooledFlipDoses();
    PooledFlipDoses(const PooledFlipDoses&) = delete;
    PooledFlipDoses& operator=(const PooledFlipDoses&) = delete;
    // Gives the sums back over the meshes of f that are still there
    // (GiveBackOverMesh; where that cannot take a sum, one factor on the
    // values of the integral's sign, as long as those of the other sign
    // weigh under a tenth of them), and starts the sums afresh. A field
    // the whole mesh cannot take its sum back by keeps it.
    void GiveBack(FieldServer& f);

private:
    friend void PoolFlipChange(Mesh& m, RealData& field, double change);
    bool owner_;
    std::vector<std::pair<Mesh*, std::vector<std::pair<RealData*, double>>>> sums_;
};

// The pass of one mesh; the number of flips. Nothing (0) for a mesh whose
// dimension differs from its structure's, a tensor-product mesh, or a mesh
// unchanged since its last pass (geomDirty 0); otherwise geomDirty is
// cleared first. A three-dimensional mesh is not flipped: the line
// "Warning - Mesh::Voronoi 3D disabled" is printed. With keepIntegrals,
// each flip scales the values of the stored real node fields at the four
// corners of its quadrilateral (when they share one sign) so that the
// field's piecewise-linear integral stays as it was, or, while a
// PooledFlipDoses lives, adds the change to its sums (the adaptation keeps
// the dose this way). An edge is flipped when the angles opposite it add
// up to more than a half turn.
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
