// The compressed forms of the global sparse matrix. They load exactly as the
// triplet form (Matrix.h) and differ in FinishLoad: the first finish after
// a recorded load converts the triplets into compressed lines (columns for
// CompColMatrix, rows for CompRowMatrix), sums repeated positions, orders
// every line by its other index and re-aims the load plan at the compressed
// positions, so that later loads add straight into the compressed arrays.
//
// With the symmetric-pattern flag (Matrix.h), the conversion of a matrix of
// at least DirectSolver::kKluLimit equations (those UMFPACK factorises)
// adds an explicit zero at the transpose of every entry that has none; no
// load value goes there, so it stays zero.
//
// After a conversion, line k (1-based) occupies positions pointer(k) to
// pointer(k + 1) - 1, counted from 1 (position 0 is unused); rowIndex(p),
// colIndex(p) and value(p) give each position's row, column and value.
#ifndef TERVAN_MATH_COMPRESSEDMATRIX_H
#define TERVAN_MATH_COMPRESSEDMATRIX_H

#include <cstdint>
#include <vector>

#include "math/Matrix.h"

// One column or row of a compressed matrix or of an ILU factor: count
// entries, their values and their row (column) numbers. Points into arrays
// owned elsewhere.
struct SparseLine {
    long count = 0;
    double* values = nullptr;
    int64_t* index = nullptr;
};

class CompressedMatrix : public Matrix {
public:
    // First position of line k (1 <= k <= n + 1).
    long pointer(long k) const { return pointer_[k]; }
    // Line k, 1 <= k <= n: its entries and their other indices.
    SparseLine Line(long k);
    // Position of entry (row, col), or 0 when it is not stored.
    long Find(long row, long col) const;
    // A number no other compression in this process has had, the same as
    // long as the compressed pattern stays; 0 while the entries are
    // triplets. Equal stamps mean an equal pattern, without comparing.
    long layoutStamp() const { return layoutBase_ == 1 ? layoutStamp_ : 0; }

protected:
    // byColumn: lines are columns, ordered by row; else rows by column.
    CompressedMatrix(long n, bool byColumn) : Matrix(n), byColumn_(byColumn) {}
    // Converts the recorded triplets and re-aims the plan.
    void Compress();
    // Part of Compress: writes the stored merged entries 1..stored of the
    // temp arrays, with the missing transposes added as zeros, into the
    // entry arrays; order_ is re-aimed at the new positions. Returns the new
    // entry count.
    long SymmetricUnion(long stored);
    const int64_t* LineStarts(bool& byColumn) const override {
        byColumn = byColumn_;
        return layoutBase_ == 1 && static_cast<long>(pointer_.size()) >= size_ + 2 ? pointer_.data() : nullptr;
    }

    bool byColumn_;
    long layoutStamp_ = 0;
    std::vector<int64_t> pointer_;
    // Scratch of the conversion, kept so that later conversions reuse it.
    std::vector<int64_t> count_;
    std::vector<int64_t> order_;
    std::vector<int64_t> sorted_;
    std::vector<int64_t> tempRow_;
    std::vector<int64_t> tempCol_;
    std::vector<double> tempValue_;
    std::vector<int64_t> remap_;
};

class CompColMatrix : public CompressedMatrix {
public:
    explicit CompColMatrix(long n = 0) : CompressedMatrix(n, true) {}
    int Type() const override { return 1; }
    int FinishLoad() override;
    void Multiply(const Vector& x, Vector& y) const override;
    void TransposeMult(const Vector& x, Vector& y) const override;
    // One line "CCM: column<TAB>row<TAB>value" per entry, on standard error.
    void dumpmat() const;
    // Copies the matrix into zero-based column starts, row indices and
    // values, the form the sparse direct libraries take, resizing the
    // arrays to this matrix. True when the pattern differs from what the
    // arrays held before (a new size or entry count included). When
    // valuesChanged is given, it is set to whether any value differs from
    // the one the arrays held (always true on a new pattern).
    // A matrix whose size or entry count does not fit the libraries' 32-bit
    // indices is refused (TervanError) before anything is copied.
    bool CopyZeroBased(std::vector<int>& colStart, std::vector<int>& rowIndex, std::vector<double>& values,
                       bool* valuesChanged = nullptr) const;
    // Copies the values alone, in the order CopyZeroBased gives them.
    void CopyValues(std::vector<double>& values) const;
};

// Refuses (TervanError, code TERVAN MATH SIZE) a system of n equations and
// `entries` stored entries that the direct solvers' 32-bit indices cannot
// address.
void CheckDirectSolverIndices(long n, long entries);

class CompRowMatrix : public CompressedMatrix {
public:
    explicit CompRowMatrix(long n = 0) : CompressedMatrix(n, false) {}
    int Type() const override { return 2; }
    // As CompColMatrix's, except that a non-finite sum always throws
    // NumericalError "Bad Matrix" (after listing every bad entry).
    int FinishLoad() override;
    void Multiply(const Vector& x, Vector& y) const override;
    void TransposeMult(const Vector& x, Vector& y) const override;
    // One line per row: "column value " per entry, on standard output.
    void dumpmat() const;
};

#endif
