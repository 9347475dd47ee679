// The Jacobi preconditioner of the system: M is the lower triangle of A,
// diagonal included, so that solve is a forward substitution. Takes a
// finished compressed-column matrix only.
#ifndef TERVAN_MATH_JACOBI_H
#define TERVAN_MATH_JACOBI_H

#include <cstdint>
#include <vector>

#include "math/Preconditioner.h"

class Jacobi : public Preconditioner {
public:
    void NewMatrix(Matrix& A) override;
    // x = inverse(L) b.
    void solve(Vector& x, Vector& b) override;
    // x = inverse(transpose(L)) b, a backward substitution.
    void trans_solve(Vector& x, Vector& b) override;

private:
    int size_ = 0;
    // Column k of the stored triangle: positions colStart_[k] to
    // colStart_[k + 1] - 1, rows ascending, so the diagonal comes first.
    std::vector<int64_t> colStart_;
    std::vector<int64_t> rowIndex_;
    std::vector<double> values_;
};

#endif
