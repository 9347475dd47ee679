/*
 * Solves the junction as a fixed-point iteration on one dense Hermitian matrix. RunBdg turns mesh
 * points into atoms, AssembleBdg builds the matrix once, and each pass then diagonalises it with
 * SolveBdg and feeds the pair amplitudes back through RecomputeDiagonal, which leaves hopping and
 * on-site energies untouched. Point i, atom i, row i and hole row N+i share one index throughout,
 * so the atom list must keep its order. BdgMatrix is row-major while the LAPACK and BLAS buffers
 * are column-major, which decides how each index is formed.
 */
#include "device/Bdg.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "device/Lapack.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "mesh/Coordinate.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"

extern "C" void zherk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
                       const std::complex<double>* a, const int* lda, const double* beta, std::complex<double>* c,
                       const int* ldc);

namespace {

using cplx = std::complex<double>;

[[noreturn]] void Refuse(const std::string& why) { throw TervanError("bdg: " + why, {"TERVAN", "BDG"}); }

// The overlap energy at distance ratio d (0 <= d <= 4): the row of
// floor(d * 1000), with a margin so that one lattice constant is row 1000.
double Overlap(double d) {
    int row = static_cast<int>(std::floor(d * 1000 + 1e-9));
    // The clamp keeps the index inside the table: a ratio of 4.0 gives row 4000, the last one.
    return kBdgOverlap[std::min(std::max(row, 0), kBdgOverlapRows - 1)];
}

// The %g form keeps small factors readable: 1e-07 prints as such, where std::to_string would give
// 0.000000.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// ctime_r needs room for at least 26 characters and ends its text with a newline, so log lines
// built from it are followed by an empty line.
std::string Now() {
    std::time_t t = std::time(nullptr);
    char buf[32];
    ctime_r(&t, buf);
    return buf;
}

}  // namespace

void CheckBdg(const BdgParameters& p, int atoms) {
    // The comparisons are written negated so that a not-a-number parameter fails them too.
    if (!(p.cutoff <= 4.0)) Refuse("d_ratio_cutoff " + Number(p.cutoff) + " exceeds the overlap table (4.0)");
    if (!(p.lattice > 0.0)) Refuse("d_lattice must be positive");
    if (!(p.tnn != 0.0) || !std::isfinite(p.tnn)) Refuse("t_nn must be a non-zero number");
    if (!(p.temperature > 0.0)) Refuse("temperature must be positive");
    if (atoms == 0) Refuse("the structure has no atom (no point inside an element)");
    // The matrix order is twice the atom count, since each atom has a particle row and a hole row.
    if (2 * atoms > lapack::kMaxDenseOrder)
        Refuse(std::to_string(atoms) + " atoms exceed the dense limit of " +
               std::to_string(lapack::kMaxDenseOrder / 2));
}

BdgMatrix AssembleBdg(const std::vector<BdgAtom>& atoms, const BdgParameters& p, const double lo[3],
                      const double hi[3]) {
    const int n = static_cast<int>(atoms.size());
    BdgMatrix H(n);
    const double y0 = lo[1], z0 = lo[2], Ly = hi[1] - lo[1], Lz = hi[2] - lo[2];
    for (int i = 0; i < n; ++i) {
        const BdgAtom& a = atoms[i];
        H(i, i) = a.barrier + a.magnetization - a.mu;
        // The hole entry negates barrier and chemical potential but keeps the sign of the
        // magnetisation. With barrier 1, magnetisation 0.2 and mu 0.5 the two diagonal entries are
        // 0.7 and -0.3.
        H(n + i, n + i) = a.magnetization - a.barrier + a.mu;
        // An atom starts with a pair potential just where barrier and magnetisation are both below
        // 1e-10; elsewhere its del is ignored here. The two entries set from d are complex
        // conjugates, which keeps H Hermitian.
        const double d = (a.barrier < 1e-10 && a.magnetization < 1e-10) ? a.del : 0.0;
        H(n + i, i) = d * cplx(std::cos(a.phaseInitial), std::sin(a.phaseInitial));
        H(i, n + i) = d * cplx(std::cos(a.phaseInitial), -std::sin(a.phaseInitial));
        for (int j = 0; j < n; ++j) {
            const BdgAtom& b = atoms[j];
            // A pair with different x is handled once, from the atom with the smaller x, and both
            // triangles are filled then. A pair with equal x is visited from both atoms, and the
            // second visit writes the same entries again.
            if (j == i || a.x > b.x) continue;
            // The periodic image of b lies one box length away, towards the other half of the box.
            // With y0 = 0 and Ly = 10, b.y = 1 has its image at 11, so an atom at y = 9 sees it at
            // distance 2 instead of 8.
            const double yi = b.y < y0 + Ly / 2 ? b.y + Ly : b.y - Ly;
            const double zi = b.z < z0 + Lz / 2 ? b.z + Lz : b.z - Lz;
            const double dx = b.x - a.x;
            double ratio;
            if (p.pbc == 0) {
                const double r = std::sqrt(dx * dx + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
                const double ri = std::sqrt(dx * dx + (yi - a.y) * (yi - a.y) + (b.z - a.z) * (b.z - a.z));
                ratio = (r < ri ? r : ri) / p.lattice;
            } else {
                // The nearer image is chosen separately along y and z, which also covers the
                // diagonal image shifted along both.
                const double dy = std::fabs(b.y - a.y) < std::fabs(yi - a.y) ? b.y - a.y : yi - a.y;
                const double dz = std::fabs(b.z - a.z) < std::fabs(zi - a.z) ? b.z - a.z : zi - a.z;
                ratio = std::sqrt(dx * dx + dy * dy + dz * dz) / p.lattice;
            }
            const double v = ratio <= p.cutoff ? Overlap(ratio) / p.tnn : 0.0;
            H(i, j) = H(j, i) = v;
            // The hole block carries the hopping with opposite sign. As v is real, equal entries
            // in both triangles are enough for a Hermitian matrix.
            H(n + i, n + j) = H(n + j, n + i) = -v;
        }
    }
    return H;
}

BdgSolution SolveBdg(const BdgMatrix& H, const BdgParameters& p) {
    const int n = H.n, m = 2 * n;
    // Column-major copy of the lower triangle.
    std::vector<cplx> A(static_cast<size_t>(m) * m, 0.0);
    // The strict upper triangle stays zero because the solver works from the lower one. H itself
    // is not changed, so its hopping entries are still there for the bond currents below.
    for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r) A[static_cast<size_t>(c) * m + r] = H(r, c);
    std::vector<double> E;
    // Afterwards column k of A holds the eigenvector of E[k]: the particle part u in its first N
    // entries, the hole part v in the last N.
    lapack::HermitianEigen(A, m, E);
    BdgSolution s;
    s.pair.assign(n, 0.0);
    s.current.assign(static_cast<size_t>(n) * n, 0.0);
    const double T = p.temperature;
    // Pu(i, k) = sqrt(f_k) conj(u_ki), Pv(i, k) = sqrt(g_k) v_ki (N x 2N,
    // column-major): the current sums are then the products Pu Pu^H and
    // Pv Pv^H.
    std::vector<cplx> Pu(static_cast<size_t>(n) * m), Pv(static_cast<size_t>(n) * m);
    for (int k = 0; k < m; ++k) {
        // f is the Fermi occupation of E[k] and g = 1 - f, computed from its own exponential to
        // avoid cancellation. If E / T is huge the exponential becomes infinite and f is 0 and g
        // is 1, so small temperatures do no harm.
        const double f = 1.0 / (std::exp(E[k] / T) + 1.0), g = 1.0 / (std::exp(-E[k] / T) + 1.0);
        const cplx* vec = &A[static_cast<size_t>(k) * m];
        const double sf = std::sqrt(f), sg = std::sqrt(g);
        for (int i = 0; i < n; ++i) {
            const cplx u = vec[i], v = vec[n + i];
            // The weight g - f equals tanh(E / 2T), so a state at E = 0 adds nothing to the pair
            // amplitude.
            s.pair[i] += 0.5 * (g - f) * u * std::conj(v);
            Pu[static_cast<size_t>(k) * n + i] = sf * std::conj(u);
            Pv[static_cast<size_t>(k) * n + i] = sg * v;
        }
    }
    std::vector<cplx> G(static_cast<size_t>(n) * n, 0.0);
    const double one = 1.0;
    // Each call forms A A^H and adds it to G, so G must start at zero and the second call must
    // keep beta at one. With "U" just the upper triangle is written.
    zherk_("U", "N", &n, &m, &one, Pu.data(), &n, &one, G.data(), &n);
    zherk_("U", "N", &n, &m, &one, Pv.data(), &n, &one, G.data(), &n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) {
            // G(i, j) for i < j in the upper triangle; G(j, i) its conjugate.
            const double im = G[static_cast<size_t>(j) * n + i].imag();
            // G is indexed by column and the current by row. Hopping is real and symmetric and G
            // is Hermitian, so J(j, i) = -J(i, j), and the diagonal keeps its zero.
            s.current[static_cast<size_t>(i) * n + j] = 2.0 * H(i, j).real() * im;
            s.current[static_cast<size_t>(j) * n + i] = -2.0 * H(j, i).real() * im;
        }
    return s;
}

void RecomputeDiagonal(BdgMatrix& H, const std::vector<BdgAtom>& atoms, const BdgSolution& s,
                       const BdgParameters& p) {
    const int n = H.n;
    for (int i = 0; i < n; ++i) {
        const BdgAtom& a = atoms[i];
        const cplx delta = p.V * s.pair[i];
        // An atom with a fixed phase takes the new modulus but keeps its initial phase. Another
        // atom with a non-zero del takes modulus and phase from the solution. The rest get no pair
        // potential, even where the pair amplitude is not zero.
        if (a.phaseFixed > 1e-10) {
            const double m = std::abs(delta);
            H(n + i, i) = m * cplx(std::cos(a.phaseInitial), std::sin(a.phaseInitial));
            H(i, n + i) = m * cplx(std::cos(a.phaseInitial), -std::sin(a.phaseInitial));
        } else if (a.del >= 1e-10) {
            H(n + i, i) = std::conj(delta);
            H(i, n + i) = delta;
        } else {
            H(n + i, i) = H(i, n + i) = 0.0;
        }
    }
}

// Off-diagonal entries of the hole-particle block are zero from assembly onwards, so the sum
// amounts to one modulus per atom.
double PairSum(const BdgMatrix& H) {
    double s = 0.0;
    for (int i = 0; i < H.n; ++i)
        for (int j = 0; j < H.n; ++j) s += std::abs(H(H.n + i, j));
    return s;
}

std::vector<double> PlaneCurrents(const std::vector<BdgAtom>& atoms, const std::vector<double>& J) {
    const int n = static_cast<int>(atoms.size());
    // The distinct x positions, ascending; a pair (j, k) with x_j < x_k
    // crosses the planes at the positions in (x_j, x_k]: a difference array
    // over the positions makes the sum O(N^2).
    std::vector<double> xs;
    for (const BdgAtom& a : atoms) xs.push_back(a.x);
    std::sort(xs.begin(), xs.end());
    // Positions are merged by exact equality, so atoms whose x differs by rounding alone get
    // planes of their own.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<int> slot(n);
    for (int i = 0; i < n; ++i) slot[i] = std::lower_bound(xs.begin(), xs.end(), atoms[i].x) - xs.begin();
    std::vector<double> diff(xs.size() + 1, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            if (slot[j] < slot[k]) {
                const double c = J[static_cast<size_t>(j) * n + k];
                // For three positions, a current of 5 from slot 0 to slot 2 gives diff[1] += 5 and
                // diff[3] -= 5, and the running sum reads 0, 5, 5. The extra element of diff takes
                // the end mark of pairs that reach the last slot.
                diff[slot[j] + 1] += c;
                diff[slot[k] + 1] -= c;
            }
    std::vector<double> atSlot(xs.size(), 0.0);
    double run = 0.0;
    for (size_t q = 0; q < xs.size(); ++q) atSlot[q] = (run += diff[q]);
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = atSlot[slot[i]];
    return out;
}

namespace {

RealData& FieldOrZero(FieldServer& f, const char* name) {
    RealData* r = f.RealFindMatch(name);
    if (r == nullptr) r = new RealData(f, Element::kNode, name);
    if (!r->DefinedOn(Element::kNode)) Refuse(std::string("the field ") + name + " has no node values");
    return *r;
}

// A point can carry several nodes, whose values add up: two nodes with barrier 0.5 make an atom
// with barrier 1. Null entries are skipped.
double SumAt(const RealData& field, const Coordinate& c) {
    double s = 0.0;
    for (Node* n : c.nodes())
        if (n != nullptr) s += field[*n];
    return s;
}

}  // namespace

double RunBdg(FieldServer& f, const BdgParameters& p) {
    f.coordinates().compact();
    OctTree& tree = f.GetOctTree();
    std::vector<Coordinate*> points;
    // A point outside the elements is no atom and gets no output values.
    for (Coordinate* c : f.coordinates())
        if (c != nullptr && tree.GetElementAt(*c) != nullptr) points.push_back(c);
    const int n = static_cast<int>(points.size());
    CheckBdg(p, n);
    const char* inputs[6] = {"barrierheight", "magnetization", "mu", "del_s", "phase_initial", "phase_fixed"};
    const char* outputs[3] = {"orderparam", "phase", "xcurrent"};
    // Inputs and outputs are checked before FieldOrZero creates the first missing field, so a
    // refusal here leaves no new fields in the structure.
    for (const char* name : inputs) {
        RealData* r = f.RealFindMatch(name);
        if (r != nullptr && !r->DefinedOn(Element::kNode)) Refuse(std::string("the field ") + name + " has no node values");
    }
    for (const char* name : outputs) {
        RealData* r = f.RealFindMatch(name);
        if (r != nullptr && !r->DefinedOn(Element::kNode)) Refuse(std::string("the field ") + name + " has no node values");
    }
    RealData* in[6];
    for (int k = 0; k < 6; ++k) in[k] = &FieldOrZero(f, inputs[k]);
    // Coordinates in centimetres become tenths of the length unit: with unit = 1e-4 a coordinate
    // of 1e-4 cm becomes 10. The bounding box needs the same factor, or the periodic images would
    // be misplaced.
    const double scale = 10.0 / p.unit;
    std::vector<BdgAtom> atoms(n);
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    {
        Location blo, bhi;
        f.BoundingBox(blo, bhi);
        lo[0] = blo.x * scale, lo[1] = blo.y * scale, lo[2] = blo.z * scale;
        hi[0] = bhi.x * scale, hi[1] = bhi.y * scale, hi[2] = bhi.z * scale;
    }
    for (int i = 0; i < n; ++i) {
        const Coordinate& c = *points[i];
        BdgAtom& a = atoms[i];
        a.x = c.x() * scale, a.y = c.y() * scale, a.z = c.z() * scale;
        a.barrier = SumAt(*in[0], c);
        a.magnetization = SumAt(*in[1], c);
        a.mu = SumAt(*in[2], c);
        a.del = SumAt(*in[3], c);
        a.phaseInitial = SumAt(*in[4], c);
        a.phaseFixed = SumAt(*in[5], c);
    }
    BdgMatrix H = AssembleBdg(atoms, p, lo, hi);
    RealData& order = FieldOrZero(f, "orderparam");
    RealData& phase = FieldOrZero(f, "phase");
    RealData& xcurrent = FieldOrZero(f, "xcurrent");

    // Starting from the assembled matrix makes the first order factor compare the new pair
    // potential with the one given by the input fields.
    double sOld = PairSum(H), aOld = 0.0, cOld = 0.0;
    double orderFactor = 1.0, currentFactor = 1.0, continuityFactor = 1.0;
    double average = std::numeric_limits<double>::quiet_NaN();
    const std::time_t start = std::time(nullptr);
    out::Write("Iteration = 0, " + Now() + "\n");
    // A not-a-number factor counts as met. Without pair potential the order factor is 0 / 0, and
    // with every phase fixed there is no average current, so the loop would otherwise run to its
    // limit.
    auto met = [](double factor, double tol) { return std::isnan(factor) || factor <= tol; };
    for (int iteration = 0;;) {
        // At least one diagonalisation, whatever the tolerances.
        const bool converged = iteration > 0 && met(orderFactor, p.delTolerance) &&
                               met(continuityFactor, p.jConservation) && met(currentFactor, p.jConvergence);
        if (converged || iteration >= p.iterationLimit) {
            if (iteration >= p.iterationLimit - 1) out::Write("Loop terminated because of very slow convergence\n");
            break;
        }
        out::Write("start of eigen solve delta = " + std::to_string(std::time(nullptr) - start) + "\n");
        BdgSolution s = SolveBdg(H, p);
        out::Write("end of eigen solve delta = " + std::to_string(std::time(nullptr) - start) + "\n");
        out::Write("end of self consistency loop = " + std::to_string(std::time(nullptr) - start) + "\n\n");
        // The matrix is updated after the solve, so the fields written below come from the
        // previous matrix, and S from the new one.
        RecomputeDiagonal(H, atoms, s, p);
        ++iteration;
        out::Write("Iteration = " + std::to_string(iteration) + ", " + Now() + "\n");
        const double S = PairSum(H);
        orderFactor = std::fabs(S - sOld) / S;
        for (int i = 0; i < n; ++i) {
            const cplx F = s.pair[i];
            // The fields are rewritten in each pass, so they hold the last solution even when the
            // iteration limit ends the loop. The modulus is stored for atoms without a pair
            // potential in H too.
            order.set(*points[i], std::abs(p.V * F));
            // The imaginary part is negated because H(i, N+i) holds the potential with phase -phi,
            // as in assembly; the field thus uses the convention of phase_initial.
            phase.set(*points[i], std::atan2(-F.imag(), F.real()));
        }
        const std::vector<double> planes = PlaneCurrents(atoms, s.current);
        double total = 0.0;
        int free = 0;
        for (int i = 0; i < n; ++i) {
            xcurrent.set(*points[i], planes[i]);
            // Atoms with a fixed phase are left out of the average but still receive their plane
            // current.
            if (atoms[i].phaseFixed < 1e-10) {
                total += planes[i];
                ++free;
            }
        }
        average = free > 0 ? total / free : std::numeric_limits<double>::quiet_NaN();
        double C = 0.0;
        for (int i = 0; i < n; ++i) C += average - planes[i];
        currentFactor = std::fabs(average - aOld) / average;
        continuityFactor = std::fabs(C - cOld) / C;
        out::Write("Order parameter convergence factor: " + Number(orderFactor) + "\n" +
                   "Average total current convergence factor: " + Number(currentFactor) + "\n" +
                   "Current continuity convergence factor " + Number(continuityFactor) + "\n" +
                   "Average total current: " + Number(average) + "\n\n");
        sOld = S, aOld = average, cOld = C;
    }
    return average;
}
