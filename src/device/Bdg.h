// The Bogoliubov-de Gennes (BdG) model of a superconducting junction on
// the atoms of a structure (its points that lie inside an element): a
// tight-binding Hamiltonian of 2N x 2N complex entries (particle rows
// 0..N-1, hole rows N..2N-1) with hopping from a table of overlap energies
// by distance, on-site barrier, magnetisation, chemical potential and pair
// potential from node fields; its diagonalisation; the pair amplitudes and
// bond currents of the eigenpairs; and the self-consistency loop of `bdg`.
#ifndef TERVAN_DEVICE_BDG_H
#define TERVAN_DEVICE_BDG_H

#include <complex>
#include <string>
#include <vector>

class FieldServer;

// Overlap energies at distance ratios k/1000, k = 0..4000.
constexpr int kBdgOverlapRows = 4001;
extern const double kBdgOverlap[kBdgOverlapRows];

struct BdgParameters {
    double jConvergence = 1e-5;   // tolerance of the average-current factor
    double jConservation = 1e-3;  // tolerance of the continuity factor
    double delTolerance = 1e-5;   // tolerance of the order-parameter factor
    double V = 2.0;               // pairing strength
    double tnn = 750;             // divisor of the overlap energies
    int pbc = 0;                  // 0: periodic along y; else along y and z
    double cutoff = 4.0;          // largest coupled distance, lattice constants
    double lattice = 3.3079;      // lattice constant, tenths of the length unit
    double temperature = 1e-4;    // in the Hamiltonian's energy unit
    double unit = 1e-4;           // centimetres per length unit
    int iterationLimit = 1001;
};

// One atom: its position in tenths of the length unit and the sums of the
// input fields over the nodes on its point.
struct BdgAtom {
    double x = 0, y = 0, z = 0;
    double barrier = 0, magnetization = 0, mu = 0, del = 0, phaseInitial = 0, phaseFixed = 0;
};

// A dense row-major matrix of 2N x 2N complex entries.
struct BdgMatrix {
    explicit BdgMatrix(int atoms) : n(atoms), a(4 * static_cast<size_t>(atoms) * atoms) {}
    std::complex<double>& operator()(int r, int c) { return a[static_cast<size_t>(r) * 2 * n + c]; }
    const std::complex<double>& operator()(int r, int c) const { return a[static_cast<size_t>(r) * 2 * n + c]; }
    int n;
    std::vector<std::complex<double>> a;
};

// The pair amplitudes F(i, i) and bond currents J(i, j) of one solution.
struct BdgSolution {
    std::vector<std::complex<double>> pair;
    std::vector<double> current;  // N x N, row-major
};

// Refuses (TervanError) parameters the model cannot serve: a cutoff above
// the table's 4 lattice constants, a lattice constant, t_nn or temperature
// that is not positive, more atoms than the dense limit allows, no atom.
void CheckBdg(const BdgParameters& p, int atoms);
// The Hamiltonian of the atoms; `lo` and `hi` the bounding box in tenths
// of the length unit.
BdgMatrix AssembleBdg(const std::vector<BdgAtom>& atoms, const BdgParameters& p, const double lo[3],
                      const double hi[3]);
// Diagonalises H (zheevd) and forms the pair amplitudes and bond currents.
BdgSolution SolveBdg(const BdgMatrix& H, const BdgParameters& p);
// Replaces the pair-potential entries of H from the pair amplitudes.
void RecomputeDiagonal(BdgMatrix& H, const std::vector<BdgAtom>& atoms, const BdgSolution& s,
                       const BdgParameters& p);
// The sum of the moduli of the pair-potential block.
double PairSum(const BdgMatrix& H);
// The current through the plane x = x_i at every atom: the sum of J(j, k)
// over the pairs with x_j < x_i <= x_k.
std::vector<double> PlaneCurrents(const std::vector<BdgAtom>& atoms, const std::vector<double>& J);

// The `bdg` loop on structure f: reads the input fields (made as zero
// fields when missing), iterates to self-consistency and writes
// "orderparam", "phase" and "xcurrent"; returns the average total current
// of the free atoms (not a number when every atom has a fixed phase).
// Progress goes to standard output.
double RunBdg(FieldServer& f, const BdgParameters& p);

#endif
