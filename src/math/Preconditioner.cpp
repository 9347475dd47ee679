/*
 * Sums the stored entries on the diagonal, so repeated ones add up, and keeps their reciprocals,
 * which makes each solve one multiplication per unknown.
 */
#include "math/Preconditioner.h"

#include "math/Matrix.h"

void Preconditioner::NewMatrix(Matrix& A) {
    const int n = static_cast<int>(A.size());
    // Slot 0 stays unused, because matrix rows count from 1.
    inverseDiagonal_.ReSize(n + 1);
    inverseDiagonal_.Clear();
    for (long p = A.FirstPosition(); p < A.EndPosition(); ++p)
        if (A.rowIndex(p) == A.colIndex(p)) inverseDiagonal_[static_cast<int>(A.rowIndex(p))] += A.value(p);
    for (int k = 1; k <= n; ++k) inverseDiagonal_[k] = 1.0 / inverseDiagonal_[k];
}

void Preconditioner::solve(Vector& x, Vector& b) {
    const int n = inverseDiagonal_.size() - 1;
    for (int i = 0; i < n; ++i) x[i] = b[i] * inverseDiagonal_[i + 1];
}

void Preconditioner::trans_solve(Vector& x, Vector& b) { solve(x, b); }
