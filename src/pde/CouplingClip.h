// The cell edges whose diffusion coupling is negative.
//
// The linear-element stiffness of a tetrahedral mesh couples the two ends
// of an edge with the sum, over the tetrahedra around the edge, of a sixth
// of the opposite edge's length times the cotangent of its dihedral angle.
// Where the mesh is far from Delaunay that sum can be negative: the matrix
// then loses the M-matrix property, the discrete solution of a diffusion
// step can go negative where the true one cannot, and a positivity clamp
// meets a step that has no nonnegative solution. On such edges the gradient
// terms drop the coupling (every tetrahedron's share of it), so the edge
// carries no flux: the matrix is an M-matrix again, and the dose is kept
// because the flux of every remaining edge stays antisymmetric. Edges whose
// sum is nonnegative are left as they are (a sum that is zero up to
// rounding counts as nonnegative), so a mesh without negative sums keeps
// the Galerkin discretisation unchanged. The test is on the geometry alone
// and applies to gradients without a tensor.
//
// Quadrilaterals are tested the same way with the bilinear element's own
// coupling of each pair of corners (the four sides and both diagonals). A
// rectangle longer than about 1.4 times its width couples the ends of its
// long sides negatively, and a sliver (the cell across a native layer)
// does so with a weight of its length over its width: the layer's node
// beside a steep lateral profile is driven far below zero. A quadrilateral
// with such a pair does not merely lose that coupling, which would leave
// its diagonals carrying the flux along its length many times over: it
// takes the couplings of its split into two triangles instead (the four
// sides and the split's diagonal, none negative for a convex cell), a
// two-point flux per pair that keeps a linear field exact on a rectangle.
//
// The two-point flux terms (the exponentially fitted flux, which carries
// each coupling's flux along its edge) read the box-method couplings of
// every cell, a quadrilateral's being those of its split. Where an edge's
// couplings sum to a negative value (a boundary edge facing an obtuse
// angle, or a pair of cells that is not Delaunay) the flux runs against
// the difference that drives it: the carriers' matrix loses the M-matrix
// property and a density where the carriers are few (a pinched-off
// channel) is driven below zero, where no positive value balances its
// equation. These terms drop such an edge's coupling in every cell beside
// it, by the same rule on their own sums; the flux of every remaining edge
// stays antisymmetric, so the current is conserved.
//
// A table belongs to the solve that assembles the mesh; Update rebuilds it
// when the mesh's cells or their geometry changed since the last
// build. While the mesh's layout stamp is the one the table was checked
// at, nothing of that can have changed and Update returns at once.
#ifndef TERVAN_PDE_COUPLINGCLIP_H
#define TERVAN_PDE_COUPLINGCLIP_H

#include <cstddef>
#include <unordered_map>

class Element;
class GeomInfoData;
class Mesh;

class CouplingClip {
public:
    // Brings the table up to date with the cells of m (the tetrahedra of a
    // bulk mesh of dimension 3, the triangles and quadrilaterals of one of
    // dimension 2; any other mesh gives an empty table).
    void Update(Mesh& m);
    // What element e changes: for a simplex, bit k to drop coupling k of
    // its geometry (GeomInfoData::GetCpl); for a quadrilateral, kTwoPoint
    // to take its split's couplings for all its pairs; 0 for an element
    // left as it is.
    static constexpr unsigned kTwoPoint = 1u << 31;

    unsigned Mask(const Element& e) const {
        if (masks_.empty()) return 0;
        auto it = masks_.find(&e);
        return it == masks_.end() ? 0u : it->second;
    }
    // Whether some cell has a coupling to change.
    bool Any() const { return !masks_.empty(); }
    // The number of corner pairs whose summed coupling is negative.
    int Edges() const { return edges_; }

    // What the two-point flux terms change in element e: bit k to drop
    // coupling k of its geometry (GeomInfoData::GetCpl), for a quadrilateral
    // as for a simplex; 0 for an element left as it is.
    unsigned PointMask(const Element& e) const {
        if (pointMasks_.empty()) return 0;
        auto it = pointMasks_.find(&e);
        return it == pointMasks_.end() ? 0u : it->second;
    }
    bool AnyPoint() const { return !pointMasks_.empty(); }
    // The number of corner pairs whose summed box-method coupling is
    // negative.
    int PointEdges() const { return pointEdges_; }

    // Whether g is a bilinear quadrilateral's geometry (four corners, four
    // Gauss points, the five couplings of its split).
    static bool IsQuadGeometry(const GeomInfoData& g);
    // The bilinear element's coupling of corners a and b: minus the
    // integral of grad N_a . grad N_b over the cell.
    static double BilinearCoupling(const GeomInfoData& g, int a, int b);

private:
    std::unordered_map<const Element*, unsigned> masks_, pointMasks_;
    int edges_ = 0, pointEdges_ = 0;
    // What the table was built for: the mesh, its geometry epoch, its
    // tetrahedron count and a digest of their addresses.
    const Mesh* mesh_ = nullptr;
    unsigned epoch_ = 0;
    int count_ = -1;
    std::size_t digest_ = 0;
    // The layout stamp the table was last checked at (0: none).
    unsigned long layout_ = 0;
};

#endif
