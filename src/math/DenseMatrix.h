// Small dense matrices of the element blocks (Stiff.h): SingleDense, a
// matrix of doubles stored as rows of at most 256 columns, and VectorDense,
// a matrix whose every entry holds one value per element of a batch (at
// most 256). Both are built at their final shape and may only shrink: a
// shape past what was built, more than 256 columns of a SingleDense or a
// depth above 256 throws TervanError. Mismatched operands are programming
// errors that end the run.
#ifndef TERVAN_MATH_DENSEMATRIX_H
#define TERVAN_MATH_DENSEMATRIX_H

#include <memory>
#include <vector>

#include "math/Vector.h"

class SingleDense {
public:
    // rows by cols (cols at most 256), values not initialised.
    SingleDense(int rows, int cols);
    SingleDense(const SingleDense& other);
    SingleDense& operator=(const SingleDense& other);

    // Shrinks to rows by cols.
    void SetSize(int rows, int cols);
    int rowCount() const { return size_; }
    int colCount() const { return size_ > 0 ? row_[0].size() : 0; }
    int capacity() const { return capacity_; }
    double& operator()(int i, int j) { return row_[i][j]; }
    double operator()(int i, int j) const { return row_[i][j]; }
    VectorStatic& row(int i) { return row_[i]; }
    const VectorStatic& row(int i) const { return row_[i]; }

    void Clear();
    SingleDense& operator*=(double s);
    // this = this times B.
    SingleDense& operator*=(const SingleDense& B);
    // In place; the shape becomes (columns, rows).
    void Transpose();
    void CopyTranspose(const SingleDense& other);
    // this = A B.
    void Multiply(const SingleDense& A, const SingleDense& B);

private:
    std::unique_ptr<VectorStatic[]> row_;
    int capacity_;
    int size_;
};

class VectorDense {
public:
    // The entry table is at least kMax by kMax, larger for larger shapes.
    static constexpr int kMax = 256;

    // rows by cols entries of depth values each (depth at most 256).
    VectorDense(int rows, int cols, int depth);
    VectorDense(const VectorDense& other);
    VectorDense& operator=(const VectorDense& other);

    // Shrinks to rows by cols.
    void SetSize(int rows, int cols);
    int rowCount() const { return rowCount_; }
    int colCount() const { return colCount_; }
    int depth() const { return depth_; }
    // Entry (r, c), or null where none exists.
    VectorStatic* entry(int r, int c) const { return entry_[static_cast<size_t>(r) * stride_ + c]; }
    // The element of the batch that ClearRow and the printers address.
    int layer() const { return layer_; }
    void SetLayer(int l) { layer_ = l; }

    void Clear();
    VectorDense& operator*=(double s);
    // Every entry multiplied element-wise by v.
    VectorDense& operator*=(const Vector& v);
    // Swaps entries (i, j) and (j, i) and the two counts.
    void Transpose();
    void CopyTranspose(const VectorDense& other);
    // this = A B, element by element of the batch.
    void Multiply(const VectorDense& A, const VectorDense& B);
    // Value `layer` of every entry of row r set to zero.
    void ClearRow(int r);

private:
    void Point();

    std::vector<VectorStatic*> entry_;  // stride_ by stride_, row-major
    int stride_ = kMax;
    int maxRows_, rowCount_, maxCols_, colCount_;
    int layer_ = 0;
    int depth_;
    std::unique_ptr<VectorStatic[]> storage_;
};

#endif
