// The direct sparse solver, packaged as a preconditioner: NewMatrix takes
// the complete LU factorisation of a finished compressed-column matrix with
// UMFPACK, and solve returns the exact solution. The symbolic analysis (the
// expensive, pattern-only part) is kept and reused for as long as the
// matrix pattern stays the same, and up to two numeric factorisations of
// that pattern are kept by their exact values (FactorSlots): a matrix equal
// to one of them is only solved with again, so the two alternating stage
// matrices of a linear TR-BDF2 anneal factorise once each.
//
// Entries that hold exact zeros (the transposes that fixed rows leave out,
// couplings that vanish on a regular tetrahedral grid) are left out of the
// factorised pattern until they first hold a nonzero value: the ordering
// then sees only the couplings that exist, so fixed rows become
// singletons and the grid's vanishing couplings make no fill. An entry
// joins once and stays (a new analysis; the kept factorisations are
// dropped), so a Newton sequence analyses at most a few times. A solve
// back-substitutes once and measures the answer's sparse backward error
// as the library's iterative refinement does; only when that is not
// below the rounding unit (kBackwardBar, where the library's refinement
// stops) does it refine, by the library's own rule: a correction from the
// residual already computed, solved with the kept factors, until the
// error is below the bar, stops halving, or two steps are taken. The
// answer is the library's refined one, without its second first solve.
// With verbosity 2 each
// analysis prints the ordering it used ("UMFPACK ordering metis") and each
// factorisation its reciprocal condition estimate ("UMFPACK RCOND").
#ifndef TERVAN_MATH_UMF_H
#define TERVAN_MATH_UMF_H

#include <cfloat>
#include <utility>
#include <vector>

#include "math/FactorSlots.h"
#include "math/Preconditioner.h"

class UMF : public Preconditioner {
public:
    UMF();
    ~UMF() override;

    // Factorises A (a finished CompColMatrix). Throws NumericalError
    // "Error in UMFPACK numeric factorization" when the numeric
    // factorisation fails or finds A singular, and "Error in UMFPACK
    // symbolic factorization" when the analysis fails. A 0x0 matrix frees
    // both factorisations.
    void NewMatrix(Matrix& A) override;
    void solve(Vector& x, Vector& b) override { Solve(x, b, 0); }
    void trans_solve(Vector& x, Vector& b) override { Solve(x, b, 1); }
    // On: the next pattern's zeros are analysed from the first
    // factorisation on, except in rows whose only nonzero is the diagonal
    // (fixed equations), which stay singletons. A nonlinear problem's
    // first Jacobian (at a flat start) holds zeros that its second fills;
    // taking them in up front saves the second analysis. Off (the
    // default): zeros join when they first hold a value.
    void SetZerosMayFill(bool on) override { zerosMayFill_ = on; }
    // x = inverse(A) b, or inverse(transpose(A)) b for transpose 1. Both
    // vectors hold exactly n values.
    void Solve(Vector& x, Vector& b, int transpose);

    // Drops the numeric factorisations (the analysis stays): the next
    // NewMatrix factorises even a matrix equal to one factorised before. Benchmarks
    // time one factorisation per Newton iteration this way.
    void DropNumeric() { FreeNumeric(); }

    // Orders the analyses that follow with METIS (nested dissection) when
    // on, with fronts allocated at their foreseen size; otherwise with
    // UMFPACK's own choice and its default front allocation.
    void SetMetisOrdering(bool on);
    // The ordering the last analysis used: "metis", "amd", "none" or
    // "other"; "" before any analysis.
    const char* orderingUsed() const;

    // The METIS settings of the solver's nested dissection (METIS option,
    // value): METIS's defaults. Other settings were measured on 3D grids
    // (newton_bench --metis); none was faster at every size.
    static const std::vector<std::pair<int, int>>& MetisSettings();
    // A column order of the n x n pattern (zero-based start, row) by
    // METIS_NodeND on the graph of A + A' with the given settings: the
    // rows and columns that hold only their diagonal (UMFPACK's
    // singletons, such as fixed nodes) first, the others in METIS's order.
    // Empty when METIS fails.
    static std::vector<int> MetisOrder(int n, const std::vector<int>& start, const std::vector<int>& row,
                                       const std::vector<std::pair<int, int>>& settings);
    // UMFPACK's analysis (umfpack_di_symbolic's arguments) with the
    // symmetric strategy's order from MetisOrder with these settings, or,
    // for the unsymmetric strategy, from UMFPACK's own call of METIS.
    // Returns UMFPACK's status.
    static int AnalyseWithMetis(int n, const int* start, const int* row, const double* values,
                                const std::vector<std::pair<int, int>>& settings, void** symbolic,
                                const double* control, double* info);

    // How often the symbolic analysis and the numeric factorisation ran,
    // and how often a matrix equal to a kept one used its factors.
    long symbolicCount() const { return symbolicCount_; }
    long numericCount() const { return numericCount_; }
    long reuseCount() const { return slots_.reuseCount(); }
    // How many solves were redone with iterative refinement.
    long refinedCount() const { return refinedCount_; }

    // Refinement stops once the sparse backward error is below this bar:
    // the rounding unit, where the library's own refinement stops, so an
    // answer is kept exactly where the library would keep it.
    static constexpr double kBackwardBar = DBL_EPSILON;
    // Another bar for the solves that follow (0: every solve takes a
    // refinement step).
    void SetBackwardBar(double bar) { backwardBar_ = bar; }
    // UMFPACK's Info array: the last analysis's and the last factorisation's
    // figures (ordering, strategy, flops, factor entries).
    const double* info() const { return info_; }

private:
    void FreeNumeric();
    // Marks the entries of the matrix in hand that join the factorised
    // pattern (a nonzero value, or the diagonal; with zerosMayFill_ every
    // entry of a row with an off-diagonal nonzero); true when any did.
    bool KeepNonzeros();
    // The factorised pattern: the kept entries of the matrix in hand.
    void BuildFactorPattern();
    // The values of the kept entries, in the factorised pattern's order.
    void GatherFactorValues();
    // The sparse backward error (omega1, omega2) of x as a solution of
    // A x = b (or its transpose), measured as the library's refinement
    // measures it; leaves the residual b - op(A) x in work_. rowNorms: the
    // row norms are computed afresh (once per solve).
    using Omega = std::pair<double, double>;
    Omega BackwardError(const Vector& x, const Vector& b, int transpose, bool rowNorms);
    // The library's stopping rule for iterative refinement.
    struct Refinement {
        Omega omega{2.0, 0.0};
        Omega last{2.0, 0.0};
        // When Done: the last step did not halve the error, and the answer
        // before it was the better one.
        bool stalled = false;
        bool restore = false;
        void Measure(const Omega& now);
        // True when refinement stops after this step (0: the plain solve).
        bool Done(int step, double bar);
    };
    // One back-substitution with the factors in hand, no refinement.
    void PlainSolve(int transpose, double* x, const double* b);
    // The row scale factors of slot's factorisation, fetched once per
    // factorisation.
    void RowScale(int slot);
    // "UMFPACK RCOND" of the factors in hand, with verbosity 2.
    void PrintRcond() const;

    double control_[20];
    double info_[90];
    void* numeric_[FactorSlots::kCount] = {nullptr, nullptr};
    void* symbolic_ = nullptr;
    FactorSlots slots_;
    // The matrix as handed in (zero-based), kept to tell a new pattern.
    std::vector<int> rowIndex_;
    std::vector<int> colStart_;
    std::vector<double> values_;
    // Per entry of that matrix: whether it is in the factorised pattern.
    std::vector<char> kept_;
    // The factorised matrix: the kept entries, which the analysis, the
    // factorisations and the solves' refinement see.
    std::vector<int> factorStart_;
    std::vector<int> factorRow_;
    std::vector<double> factorValues_;
    int order_ = 0;
    bool metis_ = false;
    bool zerosMayFill_ = false;
    int orderingUsed_ = -1;
    double rcond_[FactorSlots::kCount] = {0.0, 0.0};
    long symbolicCount_ = 0;
    long numericCount_ = 0;
    long refinedCount_ = 0;
    double backwardBar_ = kBackwardBar;
    // The solves' workspace, kept between them.
    std::vector<int> intWork_;
    std::vector<double> work_;
    // Per slot: the factorisation's row scale factors, whether they
    // multiply, and the factorisation count they were fetched at.
    std::vector<double> rowScale_[FactorSlots::kCount];
    bool scaleRecip_[FactorSlots::kCount] = {false, false};
    long scaleCount_[FactorSlots::kCount] = {-1, -1};
};

#endif
