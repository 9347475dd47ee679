/*
 * Implements two dense matrices that reshape inside the storage allocated at construction. One
 * keeps numbers row by row and transposes by copying them; the other keeps a batch vector per
 * entry, reached through a table of pointers, and transposes by swapping those pointers.
 * Assignment goes through SetSize before any value is copied. On the batch matrix SetSize also
 * rebuilds the table through Point, so entries have to be filled after it.
 */
#include "math/DenseMatrix.h"

#include <algorithm>
#include <string>
#include <utility>

#include "math/Blas.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

[[noreturn]] void TooLarge(const std::string& what, int asked, int holds) {
    throw TervanError(what + ": " + std::to_string(asked) + " asked for, at most " + std::to_string(holds),
                      {"TERVAN", "SIZE"});
}

}  // namespace

// ---- SingleDense ----------------------------------------------------------

SingleDense::SingleDense(int rows, int cols)
    : row_(new VectorStatic[static_cast<size_t>(std::max(rows, 0))]), capacity_(rows), size_(rows) {
    if (cols > VectorStatic::kCapacity) TooLarge("too many colums for a single block!", cols, VectorStatic::kCapacity);
    for (int i = 0; i < size_; ++i) row_[i].ReSize(cols);
}

// Built at the other's capacity rather than its current row count, so a copy of a shrunk matrix
// can go back to as many rows as its source.
SingleDense::SingleDense(const SingleDense& other) : SingleDense(other.capacity_, other.colCount()) {
    *this = other;
}

SingleDense& SingleDense::operator=(const SingleDense& other) {
    if (this == &other) return *this;
    SetSize(other.size_, other.colCount());
    for (int i = 0; i < size_; ++i) blas::copy(VectorStatic::kCapacity, other.row_[i].data(), row_[i].data());
    return *this;
}

void SingleDense::SetSize(int rows, int cols) {
    // The limit is the row count at construction, not the current one: a matrix built with 10 rows
    // and cut to 4 may return to 10.
    if (rows > capacity_) TooLarge("can only shrink matrices with setsize: rows", rows, capacity_);
    if (cols > VectorStatic::kCapacity)
        TooLarge("can only shrink matrices with setsize: columns", cols, VectorStatic::kCapacity);
    size_ = rows;
    for (int i = 0; i < size_; ++i) row_[i].ReSize(cols);
}

void SingleDense::Clear() {
    for (int i = 0; i < size_; ++i) row_[i].Clear();
}

SingleDense& SingleDense::operator*=(double s) {
    for (int i = 0; i < size_; ++i) row_[i] *= s;
    return *this;
}

SingleDense& SingleDense::operator*=(const SingleDense& B) {
    if (colCount() != B.rowCount()) VESK_panic("mismatched size in Dense::operator *= (const Dense &)");
    const int cols = B.colCount();
    if (cols > VectorStatic::kCapacity) VESK_panic("can only shrink matrices with setsize");
    // Each new value of a row needs all its old values, so the products gather in temp and replace
    // the row only once complete. B has to be another object, since rows already replaced would
    // otherwise be read back as B.
    VectorStatic temp(cols);
    for (int r = 0; r < size_; ++r) {
        for (int i = 0; i < cols; ++i) {
            double sum = 0.0;
            for (int k = 0; k < B.rowCount(); ++k) sum += B(k, i) * row_[r][k];
            temp[i] = sum;
        }
        row_[r].ReSize(cols);
        for (int i = 0; i < cols; ++i) row_[r][i] = temp[i];
    }
    return *this;
}

void SingleDense::Transpose() {
    SingleDense copy(*this);
    CopyTranspose(copy);
}

void SingleDense::CopyTranspose(const SingleDense& other) {
    const int rows = other.colCount(), cols = other.rowCount();
    if (capacity_ < rows) TooLarge("can only shrink matrices with Transpose: rows", rows, capacity_);
    // The rows of the transpose hold the other's rows as columns: more than
    // 256 of them do not fit a row.
    if (cols > VectorStatic::kCapacity)
        TooLarge("can only transpose matrices of at most 256 rows: rows", cols, VectorStatic::kCapacity);
    // Transpose takes a copy and calls back with it, so the second pass has a distinct source and
    // the recursion ends there.
    if (&other == this) {
        Transpose();
        return;
    }
    size_ = rows;
    for (int j = 0; j < rows; ++j) {
        row_[j].ReSize(cols);
        for (int i = 0; i < cols; ++i) row_[j][i] = other(i, j);
    }
}

void SingleDense::Multiply(const SingleDense& A, const SingleDense& B) {
    if (A.colCount() != B.rowCount()) VESK_panic("mismatched size in SingleDense::Mulitply");
    SingleDense a(A), b(B);  // this may be A or B
    SetSize(a.rowCount(), b.colCount());
    for (int i = 0; i < a.rowCount(); ++i)
        for (int j = 0; j < b.colCount(); ++j) {
            double sum = 0.0;
            for (int k = 0; k < a.colCount(); ++k) sum += b(k, j) * a(i, k);
            row_[i][j] = sum;
        }
}

// ---- VectorDense ----------------------------------------------------------

VectorDense::VectorDense(int rows, int cols, int depth)
    : maxRows_(rows), rowCount_(rows), maxCols_(cols), colCount_(cols), depth_(depth) {
    if (depth > VectorStatic::kCapacity)
        TooLarge("maximum depth exceeded for a stiffness matrix", depth, VectorStatic::kCapacity);
    // Square, so that a transpose swaps entries within it.
    stride_ = std::max({rows, cols, kMax});
    // For 8 by 8 entries the table is still 256 by 256, with 64 pointers set. Positions outside
    // the shape stay null, and the loops over the table skip them.
    entry_.assign(static_cast<size_t>(stride_) * stride_, nullptr);
    storage_.reset(new VectorStatic[static_cast<size_t>(std::max(rows * cols, 0))]);
    for (int i = 0; i < rows * cols; ++i) storage_[i].ReSize(depth);
    Point();
}

VectorDense::VectorDense(const VectorDense& other) : VectorDense(other.maxRows_, other.maxCols_, other.depth_) {
    *this = other;
}

VectorDense& VectorDense::operator=(const VectorDense& other) {
    if (this == &other) return *this;
    SetSize(other.rowCount_, other.colCount_);
    layer_ = other.layer_;
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < colCount_; ++c) {
            VectorStatic* to = entry(r, c);
            const VectorStatic* from = other.entry(r, c);
            if (to != nullptr && from != nullptr) {
                to->ReSize(from->size());
                blas::copy(VectorStatic::kCapacity, from->data(), to->data());
            }
        }
    return *this;
}

// Packs the entries by the current column count. In a matrix built 4 by 4, entry (1, 0) is
// storage_[4]; after SetSize(4, 3) it is storage_[3], formerly entry (0, 3). Values therefore lose
// their places when the column count changes, and the swaps of an earlier Transpose are undone.
void VectorDense::Point() {
    std::fill(entry_.begin(), entry_.end(), nullptr);
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < colCount_; ++c)
            entry_[static_cast<size_t>(r) * stride_ + c] = &storage_[static_cast<size_t>(r) * colCount_ + c];
}

void VectorDense::SetSize(int rows, int cols) {
    if (rows > maxRows_) TooLarge("can only shrink matrices with setsize: rows", rows, maxRows_);
    if (cols > maxCols_) TooLarge("can only shrink matrices with setsize: columns", cols, maxCols_);
    rowCount_ = rows;
    colCount_ = cols;
    Point();
}

void VectorDense::Clear() {
    for (VectorStatic* e : entry_)
        if (e != nullptr) e->Clear();
}

VectorDense& VectorDense::operator*=(double s) {
    for (VectorStatic* e : entry_)
        if (e != nullptr) *e *= s;
    return *this;
}

VectorDense& VectorDense::operator*=(const Vector& v) {
    for (VectorStatic* e : entry_)
        if (e != nullptr) *e *= v;
    return *this;
}

void VectorDense::Transpose() {
    // The square over the longer side is swapped, nulls included: for 2 by 3, the pointer at (0,
    // 2) moves to (2, 0) and the null there takes its place.
    const int n = std::max(rowCount_, colCount_);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            std::swap(entry_[static_cast<size_t>(i) * stride_ + j], entry_[static_cast<size_t>(j) * stride_ + i]);
    std::swap(rowCount_, colCount_);
}

// The assignment comes first, in the other's own shape, so this must have been built with at least
// that many rows and columns, not the swapped counts. Given itself, it transposes in place.
void VectorDense::CopyTranspose(const VectorDense& other) {
    *this = other;
    Transpose();
}

// This must be neither A nor B: SetSize re-aims the entries and each is cleared before its
// products are summed, so an operand would be lost while still needed.
void VectorDense::Multiply(const VectorDense& A, const VectorDense& B) {
    if (B.rowCount_ != A.colCount_) VESK_panic("mismatched size in VectorDense::Mulitply");
    SetSize(A.rowCount_, B.colCount_);
    for (int i = 0; i < rowCount_; ++i)
        for (int j = 0; j < colCount_; ++j) {
            VectorStatic* e = entry(i, j);
            if (e == nullptr) continue;
            e->Clear();
            for (int k = 0; k < A.colCount_; ++k) {
                const VectorStatic* a = A.entry(i, k);
                const VectorStatic* b = B.entry(k, j);
                if (a != nullptr && b != nullptr) e->MultSum(*a, *b);
            }
        }
}

void VectorDense::ClearRow(int r) {
    // Only the value at layer_ goes to zero; the other elements of the batch keep theirs, so
    // SetLayer has to come first.
    for (int c = 0; c < colCount_; ++c)
        if (VectorStatic* e = entry(r, c)) (*e)[layer_] = 0.0;
}
