/*
 * Copies the lower triangle of a compressed-column matrix and applies its inverse, or that of its
 * transpose, by substitution. NewMatrix has to run before either solve, and again when the matrix
 * values change, since the solves read only the copy.
 */
#include "math/Jacobi.h"

#include "math/CompressedMatrix.h"
#include "shell/Shell.h"

void Jacobi::NewMatrix(Matrix& A) {
    if (A.Type() != 1) VESK_panic("Can't do ILU on non CompCol Matrices");
    auto& C = static_cast<CompColMatrix&>(A);
    const long n = C.size();
    long count = 0;
    for (long p = C.FirstPosition(); p < C.EndPosition(); ++p)
        if (C.rowIndex(p) >= C.colIndex(p)) ++count;
    if (static_cast<long>(colStart_.size()) < n + 2) colStart_.assign(static_cast<size_t>(n + 2), 0);
    // Both arrays grow together, so testing one length is enough.
    if (static_cast<long>(rowIndex_.size()) < count + 2) {
        rowIndex_.assign(static_cast<size_t>(count + 2), 0);
        values_.assign(static_cast<size_t>(count + 2), 0.0);
    }
    size_ = static_cast<int>(n);
    long q = 1;
    colStart_[1] = 1;
    for (long k = 1; k <= n; ++k) {
        for (long p = C.pointer(k); p < C.pointer(k + 1); ++p) {
            // With the entries above the diagonal passed over and rows ascending, the first entry
            // kept is the diagonal, by which both solves divide.
            if (C.rowIndex(p) < k) continue;
            rowIndex_[q] = C.rowIndex(p);
            values_[q] = C.value(p);
            ++q;
        }
        colStart_[k + 1] = q;
    }
}

void Jacobi::solve(Vector& x, Vector& b) {
    // The substitution runs in x, leaving b unchanged.
    for (int i = 0; i < size_; ++i) x[i] = b[i];
    for (int k = 1; k <= size_; ++k) {
        long first = colStart_[k];
        double xk = x[k - 1] / values_[first];
        x[k - 1] = xk;
        for (long p = first + 1; p < colStart_[k + 1]; ++p) x[static_cast<int>(rowIndex_[p] - 1)] -= values_[p] * xk;
    }
}

void Jacobi::trans_solve(Vector& x, Vector& b) {
    // Column k of L is row k of its transpose.
    for (int k = size_; k >= 1; --k) {
        long first = colStart_[k];
        double sum = b[k - 1];
        // The rows below k are already solved because k runs downwards.
        for (long p = first + 1; p < colStart_[k + 1]; ++p) sum -= values_[p] * x[static_cast<int>(rowIndex_[p] - 1)];
        x[k - 1] = sum / values_[first];
    }
}
