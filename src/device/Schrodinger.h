// The single-band Schroedinger eigenproblem on the node locations of a
// structure's bulk meshes:
//
//   H psi = E M psi,   H = (hbar^2 / 2 m0 meff) K + V,
//
// K the finite-element stiffness matrix of the gradients, V the diagonal of
// the box integrals of the potential expression and M the diagonal of the
// node box volumes. It is solved as the symmetric standard problem
// M^-1/2 H M^-1/2 y = E y, psi = M^-1/2 y, so that each stored psi has a
// unit integral of its square and the energies converge on graded meshes.
// Every distinct location is one unknown: nodes of two meshes on a
// material interface share it. Natural (zero-flux) boundaries.
#ifndef TERVAN_DEVICE_SCHRODINGER_H
#define TERVAN_DEVICE_SCHRODINGER_H

#include <string>
#include <vector>

class FieldServer;
class TclInterp_cl;

struct SchrodingerOptions {
    std::string potential;  // expression of the potential (eV)
    double meff = 1.0;      // effective mass, units of the electron rest mass
    int nev = -1;           // number of lowest eigenpairs; < 1 or >= N: all
    bool save = true;       // write the eigenvectors as node fields
    std::string basename = "EigenVector";
};

// Solves on structure f; returns the nev lowest energies (eV), ascending.
// With save, eigenvector k goes into the real node field basename + k
// (made when missing) at the nodes of every bulk mesh. Refused with
// TervanError before any field is written: an empty or unparsable
// potential, meff not positive, no bulk mesh, more node locations than
// lapack::kMaxDenseOrder, a node of zero box volume, a field of a target
// name without node values, a failed eigensolve.
std::vector<double> SolveSchrodinger(TclInterp_cl& interp, FieldServer& f, const SchrodingerOptions& o);

// hbar^2 / 2 m0 in eV cm^2.
constexpr double kHbar2Over2m0 = 3.8099863e-16;

#endif
