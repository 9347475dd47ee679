// The tetrahedron edges whose diffusion coupling is negative.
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
// A table belongs to the solve that assembles the mesh; Update rebuilds it
// when the mesh's tetrahedra or their geometry changed since the last
// build. While the mesh's layout stamp is the one the table was checked
// at, nothing of that can have changed and Update returns at once.
#ifndef TERVAN_PDE_COUPLINGCLIP_H
#define TERVAN_PDE_COUPLINGCLIP_H

#include <cstddef>
#include <unordered_map>

class Element;
class Mesh;

class CouplingClip {
public:
    // Brings the table up to date with the tetrahedra of m (a bulk mesh of
    // dimension 3; any other mesh gives an empty table).
    void Update(Mesh& m);
    // The couplings of tetrahedron e to drop: bit k for coupling k of its
    // geometry (GeomInfoData::GetCpl); 0 for a tetrahedron with none.
    unsigned Mask(const Element& e) const {
        if (masks_.empty()) return 0;
        auto it = masks_.find(&e);
        return it == masks_.end() ? 0u : it->second;
    }
    // Whether some tetrahedron has a coupling to drop.
    bool Any() const { return !masks_.empty(); }
    // The number of mesh edges whose coupling is dropped.
    int Edges() const { return edges_; }

private:
    std::unordered_map<const Element*, unsigned> masks_;
    int edges_ = 0;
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
