// The direct sparse solver for small systems, packaged as a preconditioner:
// NewMatrix takes the complete LU factorisation of a finished
// compressed-column matrix with KLU, and solve returns the exact solution.
// KLU's fixed cost per factorisation is far below UMFPACK's, which pays on
// the few-thousand-unknown matrices of 1D and small 2D problems. The
// symbolic analysis is kept while the pattern stays the same, and a matrix
// of a known pattern is refactorised on the kept pivot order (falling back
// to a fresh pivot search when that order has become poor). Up to two
// factorisations of the pattern are kept by their exact values
// (FactorSlots): a matrix equal to one of them is only solved with again,
// and a new matrix refactorises the one not kept. With verbosity
// 2 each factorisation prints its reciprocal condition estimate
// ("KLU RCOND").
#ifndef TERVAN_MATH_KLU_H
#define TERVAN_MATH_KLU_H

#include <memory>
#include <vector>

#include "math/FactorSlots.h"
#include "math/Preconditioner.h"

class KLU : public Preconditioner {
public:
    KLU();
    ~KLU() override;

    // Factorises A (a finished CompColMatrix). Throws NumericalError
    // "Error in KLU numeric factorization" when the factorisation fails or
    // finds A singular (no factorisation is kept then), and "Error in KLU
    // symbolic factorization" when the analysis fails. A 0x0 matrix frees
    // both factorisations.
    void NewMatrix(Matrix& A) override;
    // Takes A's pattern and analyses it when it differs from the last one
    // (NewMatrix does this first); returns the entry count of L and U that
    // the analysis foresees, 0 for an empty matrix. Throws as NewMatrix.
    double Analyse(Matrix& A);
    // The factorisation of the matrix the last Analyse took (NewMatrix
    // without copying and comparing A a second time); nothing for an
    // empty matrix. Throws as NewMatrix.
    void FactorAnalysed();
    void solve(Vector& x, Vector& b) override { Solve(x, b, 0); }
    void trans_solve(Vector& x, Vector& b) override { Solve(x, b, 1); }
    // x = inverse(A) b, or inverse(transpose(A)) b for transpose 1. Both
    // vectors hold exactly n values.
    void Solve(Vector& x, Vector& b, int transpose);

    // How often the analysis, a factorisation with a pivot search and a
    // refactorisation on the kept pivots ran, and how often a matrix equal
    // to a kept one used its factors.
    long symbolicCount() const { return symbolicCount_; }
    long numericCount() const { return numericCount_; }
    long refactorCount() const { return refactorCount_; }
    long reuseCount() const { return slots_.reuseCount(); }
    // The reciprocal condition estimate of the factors in use.
    double rcond() const { return rcond_[slots_.current()]; }

private:
    struct Handles;  // the library's records, kept out of this header

    // Frees both slots' factors.
    void FreeNumeric();
    void FreeSymbolic();
    // Factorise values_ into the slot, with a pivot search or on its kept
    // pivot order.
    bool Factor(int slot);
    bool Refactor(int slot);
    // "KLU RCOND" of the factors in hand, with verbosity 2.
    void PrintRcond() const;

    std::unique_ptr<Handles> h_;
    std::vector<int> rowIndex_;
    std::vector<int> colStart_;
    std::vector<double> values_;
    int order_ = 0;
    long stamp_ = 0;  // the layout stamp of the matrix analysed last
    double rcond_[FactorSlots::kCount] = {0.0, 0.0};
    double factorRcond_[FactorSlots::kCount] = {0.0, 0.0};  // rcond after the slot's last pivot search
    long symbolicCount_ = 0;
    long numericCount_ = 0;
    long refactorCount_ = 0;
    FactorSlots slots_;
};

#endif
