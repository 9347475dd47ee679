// Incomplete LU factorisation on the matrix's own sparsity pattern (no
// fill). From a compressed-column matrix it factorises column by column
// (L with a unit diagonal, U with its diagonal stored inverted); from a
// compressed-row matrix row by row, with one dense work row. Zero pivots
// are not detected: they give infinite factors that show in the solution.
#ifndef TERVAN_MATH_ILU_H
#define TERVAN_MATH_ILU_H

#include <cstdint>
#include <vector>

#include "math/Preconditioner.h"

class ILU : public Preconditioner {
public:
    void NewMatrix(Matrix& A) override;
    // x = inverse(L U) b.
    void solve(Vector& x, Vector& b) override;
    // x = inverse(transpose(L U)) b.
    void trans_solve(Vector& x, Vector& b) override;

    // 1 column mode, 2 row mode, 0 before the first factorisation.
    int mode() const { return mode_; }

private:
    void FactorColumns(Matrix& A);
    void FactorRows(Matrix& A);

    int mode_ = 0;
    int size_ = 0;
    // Column mode: L and U columns (start arrays from 1, n + 2 entries);
    // the diagonal is the last U entry of its column, stored inverted.
    // Row mode: a copy of A's rows in the lower arrays (lowerStart_ the row
    // starts, lowerIndex_ the columns), with the inverted pivot at each
    // row's diagonal position diagonal_[i].
    std::vector<int64_t> lowerStart_, lowerIndex_;
    std::vector<double> lowerValues_;
    std::vector<int64_t> upperStart_, upperIndex_;
    std::vector<double> upperValues_;
    std::vector<int64_t> diagonal_;
    std::vector<int64_t> where_;
    std::vector<double> row_;
    VectorDynamic work_;
};

#endif
