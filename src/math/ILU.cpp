/*
 * Builds an incomplete LU factorisation in the positions the matrix already has and applies it, or
 * its transpose, by two triangular substitutions. NewMatrix picks the layout from the matrix type
 * and leaves mode_, size_ and the start arrays behind; solve and trans_solve read these, so a
 * factorisation has to come first. Rows, columns and positions count from 1 while Vector entries
 * count from 0, hence the - 1 in the substitutions. Pivots end up stored as reciprocals, so the
 * substitutions multiply instead of dividing.
 */
#include "math/ILU.h"

#include "math/CompressedMatrix.h"
#include "shell/Shell.h"

namespace {

template <class T>
void Grow(std::vector<T>& v, long n) {
    // A vector that is long enough keeps its old contents, so callers refill what they read.
    // where_ is the exception: it relies on the zeros given here and on FactorColumns taking its
    // marks out again.
    if (static_cast<long>(v.size()) < n) v.assign(static_cast<size_t>(n), T());
}

}  // namespace

void ILU::NewMatrix(Matrix& A) {
    if (A.Type() == 0) VESK_panic("Can't do ILU on Triplet Matrices");
    if (A.Type() == 1) FactorColumns(A);
    else FactorRows(A);
    work_.ReSize(size_);
}

void ILU::FactorColumns(Matrix& A) {
    auto& C = static_cast<CompressedMatrix&>(A);
    const long n = C.size();
    mode_ = 1;
    size_ = static_cast<int>(n);
    long lowerCount = 0, upperCount = 0;
    // The diagonal counts with U: rows 1, 2 and 4 in column 2 give two U entries and one L entry.
    for (long p = C.FirstPosition(); p < C.EndPosition(); ++p)
        (C.rowIndex(p) > C.colIndex(p) ? lowerCount : upperCount) += 1;
    Grow(lowerIndex_, lowerCount + 2);
    Grow(lowerValues_, lowerCount + 2);
    Grow(upperIndex_, upperCount + 2);
    Grow(upperValues_, upperCount + 2);
    // Index 0 is unused and the end of column n is read from entry n + 1, hence n + 2.
    Grow(lowerStart_, n + 2);
    Grow(upperStart_, n + 2);
    Grow(where_, n + 2);

    long l = 1, u = 1;
    lowerStart_[1] = upperStart_[1] = 1;
    for (long k = 1; k <= n; ++k) {
        // The stored order is kept, so with ascending rows and a stored diagonal the diagonal is
        // the last U entry of its column. The pivot lookups below depend on that.
        for (long p = C.pointer(k); p < C.pointer(k + 1); ++p) {
            if (C.rowIndex(p) > k) {
                lowerIndex_[l] = C.rowIndex(p);
                lowerValues_[l++] = C.value(p);
            } else {
                upperIndex_[u] = C.rowIndex(p);
                upperValues_[u++] = C.value(p);
            }
        }
        lowerStart_[k + 1] = l;
        upperStart_[k + 1] = u;
    }

    // Left-looking: column k receives the updates of the finished columns
    // its U part names, in row order; updates outside the pattern are
    // dropped. where_[r] is the position of row r in column k (negative for
    // L positions), 0 when absent.
    for (long k = 2; k <= n; ++k) {
        // Column k - 1 received its last update in the previous pass, so its pivot is final and
        // its L part can be scaled now. For the rows (4 2) and (2 5), column 1 gives the
        // multiplier 2 / 4 = 0.5. Column n needs no scaling, having no rows below its diagonal.
        double d = upperValues_[upperStart_[k] - 1];
        for (long p = lowerStart_[k - 1]; p < lowerStart_[k]; ++p) lowerValues_[p] *= 1.0 / d;
        for (long p = upperStart_[k]; p < upperStart_[k + 1]; ++p) where_[upperIndex_[p]] = p;
        for (long p = lowerStart_[k]; p < lowerStart_[k + 1]; ++p) where_[lowerIndex_[p]] = -p;
        for (long p = upperStart_[k]; p < upperStart_[k + 1] - 1; ++p) {
            long i = upperIndex_[p];
            // Ascending rows make this value final: the columns before i have already been
            // subtracted from it.
            double uik = upperValues_[p];
            for (long q = lowerStart_[i]; q < lowerStart_[i + 1]; ++q) {
                long at = where_[lowerIndex_[q]];
                // In the 2 by 2 example the second pivot becomes 5 - 0.5 * 2 = 4.
                if (at > 0) upperValues_[at] -= lowerValues_[q] * uik;
                else if (at < 0) lowerValues_[-at] -= lowerValues_[q] * uik;
            }
        }
        // Only the marks of this column are cleared, which costs its length rather than n. A mark
        // left behind would send a later column's update to the wrong position.
        for (long p = upperStart_[k]; p < upperStart_[k + 1]; ++p) where_[upperIndex_[p]] = 0;
        for (long p = lowerStart_[k]; p < lowerStart_[k + 1]; ++p) where_[lowerIndex_[p]] = 0;
    }
    // The pivots are inverted only now, because the scaling of L above reads them as they are.
    for (long k = 1; k <= n; ++k) {
        double& d = upperValues_[upperStart_[k + 1] - 1];
        d = 1.0 / d;
    }
}

void ILU::FactorRows(Matrix& A) {
    auto& C = static_cast<CompressedMatrix&>(A);
    const long n = C.size();
    mode_ = 2;
    size_ = static_cast<int>(n);
    const long count = C.entryCount();
    Grow(lowerStart_, n + 2);
    Grow(lowerIndex_, count + 2);
    Grow(lowerValues_, count + 2);
    Grow(diagonal_, n + 2);
    Grow(row_, n + 2);
    for (long i = 1; i <= n + 1; ++i) lowerStart_[i] = C.pointer(i);
    for (long p = 1; p <= count; ++p) {
        lowerIndex_[p] = C.colIndex(p);
        lowerValues_[p] = C.value(p);
    }
    // Each row must store its diagonal: diagonal_ separates the L part from the U part in the
    // elimination and in both substitutions.
    for (long i = 1; i <= n; ++i)
        for (long p = lowerStart_[i]; p < lowerStart_[i + 1]; ++p)
            if (lowerIndex_[p] == i) diagonal_[i] = p;

    double* w = row_.data();
    for (long i = 1; i <= n; ++i) {
        // The work row is not cleared between rows. Updates outside the pattern do land in it, but
        // only pattern positions are read, and those are overwritten here first; this is how fill
        // gets dropped.
        for (long p = lowerStart_[i]; p < lowerStart_[i + 1]; ++p) w[lowerIndex_[p]] = lowerValues_[p];
        for (long p = lowerStart_[i]; p < diagonal_[i]; ++p) {
            long k = lowerIndex_[p];
            if (w[k] == 0.0) continue;
            // Row k is finished and holds its inverted pivot, so this product is the multiplier of
            // L.
            w[k] *= lowerValues_[diagonal_[k]];
            for (long q = diagonal_[k] + 1; q < lowerStart_[k + 1]; ++q) w[lowerIndex_[q]] -= lowerValues_[q] * w[k];
        }
        w[i] = 1.0 / w[i];
        for (long p = lowerStart_[i]; p < lowerStart_[i + 1]; ++p) lowerValues_[p] = w[lowerIndex_[p]];
    }
}

// b is read completely into work_ before x is first written, so x and b may be the same vector.
void ILU::solve(Vector& x, Vector& b) {
    const int n = size_;
    if (mode_ == 1) {
        Vector& w = work_;
        for (int i = 0; i < n; ++i) w[i] = b[i];
        for (long k = 1; k < n; ++k) {
            double wk = w[static_cast<int>(k - 1)];
            for (long p = lowerStart_[k]; p < lowerStart_[k + 1]; ++p)
                w[static_cast<int>(lowerIndex_[p] - 1)] -= lowerValues_[p] * wk;
        }
        for (int i = 0; i < n; ++i) x[i] = w[i];
        // U is stored by columns, so each solved unknown is at once taken out of the rows above
        // it.
        for (long k = n; k >= 1; --k) {
            long last = upperStart_[k + 1] - 1;
            double xk = x[static_cast<int>(k - 1)] * upperValues_[last];
            x[static_cast<int>(k - 1)] = xk;
            for (long p = upperStart_[k]; p < last; ++p) x[static_cast<int>(upperIndex_[p] - 1)] -= upperValues_[p] * xk;
        }
        return;
    }
    Vector& w = work_;
    for (long i = 1; i <= n; ++i) {
        double sum = b[static_cast<int>(i - 1)];
        // By rows, each unknown gathers the earlier ones instead. L has a unit diagonal that is
        // not stored, so no pivot is applied until the backward sweep.
        for (long p = lowerStart_[i]; p < diagonal_[i]; ++p) sum -= lowerValues_[p] * w[static_cast<int>(lowerIndex_[p] - 1)];
        w[static_cast<int>(i - 1)] = sum;
    }
    for (long i = n; i >= 1; --i) {
        double sum = w[static_cast<int>(i - 1)];
        for (long p = diagonal_[i] + 1; p < lowerStart_[i + 1]; ++p) sum -= lowerValues_[p] * x[static_cast<int>(lowerIndex_[p] - 1)];
        x[static_cast<int>(i - 1)] = sum * lowerValues_[diagonal_[i]];
    }
}

void ILU::trans_solve(Vector& x, Vector& b) {
    // transpose(L U) = transpose(U) transpose(L): a forward substitution
    // with transpose(U), then a backward one with transpose(L).
    const int n = size_;
    if (mode_ == 1) {
        Vector& y = work_;
        for (long k = 1; k <= n; ++k) {
            long last = upperStart_[k + 1] - 1;
            double sum = b[static_cast<int>(k - 1)];
            // Column k of U is row k of its transpose, so the column storage now yields sums over
            // unknowns already solved.
            for (long p = upperStart_[k]; p < last; ++p) sum -= upperValues_[p] * y[static_cast<int>(upperIndex_[p] - 1)];
            y[static_cast<int>(k - 1)] = sum * upperValues_[last];
        }
        for (long k = n; k >= 1; --k) {
            double sum = y[static_cast<int>(k - 1)];
            for (long p = lowerStart_[k]; p < lowerStart_[k + 1]; ++p) sum -= lowerValues_[p] * x[static_cast<int>(lowerIndex_[p] - 1)];
            x[static_cast<int>(k - 1)] = sum;
        }
        return;
    }
    Vector& y = work_;
    for (int i = 0; i < n; ++i) y[i] = b[i];
    for (long i = 1; i <= n; ++i) {
        double yi = y[static_cast<int>(i - 1)] * lowerValues_[diagonal_[i]];
        y[static_cast<int>(i - 1)] = yi;
        // Row i of U is column i of its transpose, so the solved value is spread over the later
        // unknowns.
        for (long p = diagonal_[i] + 1; p < lowerStart_[i + 1]; ++p) y[static_cast<int>(lowerIndex_[p] - 1)] -= lowerValues_[p] * yi;
    }
    for (int i = 0; i < n; ++i) x[i] = y[i];
    for (long i = n; i >= 1; --i) {
        double xi = x[static_cast<int>(i - 1)];
        for (long p = lowerStart_[i]; p < diagonal_[i]; ++p) x[static_cast<int>(lowerIndex_[p] - 1)] -= lowerValues_[p] * xi;
    }
}
