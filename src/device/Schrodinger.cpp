/*
 * Finds the lowest energies and wave functions of a particle in a given potential by solving one
 * dense symmetric eigenproblem. BuildIndex gives every distinct node location a matrix row, the
 * potential's integrals go on the diagonal, and AddStiffness adds the kinetic part. Dividing by
 * the square roots of the box volumes turns the problem into a standard one, and the same factors
 * turn the eigenvectors back into node values. Parameters, field names and energies are checked
 * before a field is written, so a refusal leaves the stored fields as they were.
 */
#include "device/Schrodinger.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "device/Lapack.h"
#include "fields/BaseData.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "batch/SolverTypes.h"
#include "mesh/Coordinate.h"
#include "pde/AssemblyInfo.h"
#include "pde/Integration.h"
#include "shell/Error.h"

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw TervanError("schrodinger: " + why, {"TERVAN", "SCHRO"}); }

// The bulk meshes and, per mesh, the row of every nodal index.
struct LocationIndex {
    std::vector<Mesh*> meshes;
    // rows[k] belongs to meshes[k]; -1 marks a nodal index that no node of the mesh has.
    std::vector<std::vector<int>> rows;
    int size = 0;
};

// Nodes with exactly equal coordinates share a row. This joins the meshes at an interface: both
// sides have one unknown there, and the wave function is continuous across it.
LocationIndex BuildIndex(FieldServer& f) {
    LocationIndex ix;
    std::map<std::tuple<double, double, double>, int> seen;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m->kind() != Mesh::kBulk) continue;
        m->SetNodalIndices();
        std::vector<int> rows(m->DataSize(), -1);
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            const Location& p = *n->point();
            // The map's size is read before the insertion, so a new location gets the next free
            // row, counting from 0. A location already known keeps its first row.
            auto it = seen.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<int>(seen.size())).first;
            rows[n->nodalIndex()] = it->second;
        }
        ix.meshes.push_back(m);
        ix.rows.push_back(std::move(rows));
    }
    ix.size = static_cast<int>(seen.size());
    return ix;
}

// Adds factor times the stiffness integral of every pair of shape functions
// of the mesh's cells into the dense n x n matrix H.
void AddStiffness(Mesh& m, const std::vector<int>& rows, int dim, double factor, std::vector<double>& H, int n) {
    ElementQueue first(24), second(24);
    if (m.dim() < 1 || m.dim() > 3) return;
    // The cells are spread over two queues, which are worked off one after the other.
    QueueCells(m, first, second);
    auto info = std::make_unique<AssemblyInfo>();
    int index[ElementInfo::kNodes][ElementInfo::kEntries];
    for (ElementQueue* q : {&first, &second}) {
        for (;;) {
            // Each call loads a batch of cells and returns how many; the inner loops over e run
            // over that batch, and zero ends the queue.
            const int got = info->Set(m, *q, kSteady);
            if (got == 0) break;
            const int np = info->nodesPerElement;
            for (int a = 0; a < np; ++a) info->GlobalIndices(a, index[a]);
            for (int qp = 0; qp < info->NumQuadPoints(); ++qp) {
                const VectorStatic& w = info->Weights(qp);
                for (int a = 0; a < np; ++a) {
                    const LocationVector& da = info->ShapeDerivs(a, qp);
                    for (int b = 0; b < np; ++b) {
                        const LocationVector& db = info->ShapeDerivs(b, qp);
                        for (int e = 0; e < got; ++e) {
                            // The product of the two shape gradients uses only the structure's own
                            // dimensions.
                            double s = da.x[e] * db.x[e];
                            if (dim >= 2) s += da.y[e] * db.y[e];
                            if (dim >= 3) s += da.z[e] * db.z[e];
                            // Cells that meet at a location add to the same entry, across meshes
                            // as well. Both (i, j) and (j, i) are filled, so H stays symmetric.
                            const int i = rows[index[a][e]], j = rows[index[b][e]];
                            H[static_cast<size_t>(j) * n + i] += factor * w[e] * s;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

// In matrix form this is H psi = E M psi, with the box volumes as the diagonal of M. Substituting
// y = sqrt(M) psi gives the standard symmetric problem that is solved.
std::vector<double> SolveSchrodinger(TclInterp_cl& interp, FieldServer& f, const SchrodingerOptions& o) {
    if (o.potential.empty()) Refuse("no potential given");
    if (!(o.meff > 0.0) || !std::isfinite(o.meff)) Refuse("meff must be a positive number");
    LocationIndex ix = BuildIndex(f);
    const int n = ix.size;
    if (n == 0) Refuse("the structure has no bulk mesh");
    if (n > lapack::kMaxDenseOrder)
        Refuse(std::to_string(n) + " node locations exceed the dense limit of " +
               std::to_string(lapack::kMaxDenseOrder));
    // A count below 1, as in the command's default of -1, or of n and above means all levels. For
    // 50 locations, -1 and 80 both give 50, while 5 gives 5.
    const int nev = (o.nev < 1 || o.nev >= n) ? n : o.nev;

    // Every field name is checked before anything is solved or written.
    std::vector<RealData*> targets(o.save ? nev : 0, nullptr);
    for (int k = 0; k < static_cast<int>(targets.size()); ++k) {
        const std::string name = o.basename + std::to_string(k);
        CheckFieldName(name, "schrodinger evbasename");
        // A null entry means the field does not exist yet; it is made only after the solve has
        // succeeded. Without save the list is empty and neither the checks nor the writing loop do
        // anything.
        targets[k] = f.RealFindMatch(name);
        if (targets[k] != nullptr && !targets[k]->DefinedOn(Element::kNode))
            Refuse("the field " + name + " has no node values");
    }

    // The cast comes before the multiplication so that the product is formed in size_t, not int.
    const size_t nn = static_cast<size_t>(n) * n;
    std::vector<double> H(nn, 0.0), volume(n, 0.0);
    std::vector<double> shares;
    for (size_t k = 0; k < ix.meshes.size(); ++k) {
        Mesh& m = *ix.meshes[k];
        const std::vector<int>& rows = ix.rows[k];
        // The potential's box integral: the diagonal holds the sum of every
        // cell's share at the location, so a constant V0 shifts every level
        // by exactly V0.
        NodeIntegrals(interp, m, o.potential, "PotentialIntegral", shares);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] >= 0) H[static_cast<size_t>(rows[i]) * n + rows[i]] += shares[i];
        // The integrand 1 gives the box volumes with the same weighting as the potential. If two
        // meshes bring volumes 0.5 and 0.25 to a location and the potential is 2, the diagonal
        // gets 1.5, and dividing by 0.75 below restores 2.
        NodeIntegrals(interp, m, "1", "PotentialIntegral", shares);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] >= 0) volume[rows[i]] += shares[i];
        AddStiffness(m, rows, f.dimension(), kHbar2Over2m0 / o.meff, H, n);
    }
    std::vector<double> scale(n);
    for (int i = 0; i < n; ++i) {
        // The inverse square root needs a positive volume; the negated test stops NaN as well as
        // zero.
        if (!(volume[i] > 0.0)) Refuse("a node location has no box volume");
        scale[i] = 1.0 / std::sqrt(volume[i]);
    }
    // Scaling rows and columns alike keeps the matrix symmetric, which dividing the rows by the
    // volume would not.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) H[static_cast<size_t>(j) * n + i] *= scale[i] * scale[j];

    // H is overwritten here: its leading columns come back as the eigenvectors, column k belonging
    // to energy k.
    std::vector<double> energies = nev == n ? lapack::SymmetricEigen(H, n) : lapack::SymmetricEigenLowest(H, n, nev);
    energies.resize(nev);
    for (double e : energies)
        if (!std::isfinite(e)) Refuse("the potential is not finite");

    for (int k = 0; k < static_cast<int>(targets.size()); ++k) {
        RealData*& field = targets[k];
        if (field == nullptr) field = new RealData(f, Element::kNode, (o.basename + std::to_string(k)).c_str());
        const double* y = &H[static_cast<size_t>(k) * n];
        for (size_t mi = 0; mi < ix.meshes.size(); ++mi)
            for (Node* node : ix.meshes[mi]->Nodes()) {
                if (node == nullptr) continue;
                // Multiplying by scale undoes the substitution, psi = y / sqrt(volume). For y of
                // unit length the sum of volume times psi squared is then 1. Nodes of different
                // meshes at one location read the same row and get the same value.
                const int r = ix.rows[mi][node->nodalIndex()];
                (*field)[*node] = y[r] * scale[r];
            }
    }
    return energies;
}
