// Element stiffness blocks: the local matrix and the two right-hand sides
// (steady-state and transient) of one element (BasicSingleStiff,
// SingleStiff) or of a batch of elements (BasicStiff, Stiff), with the
// equation numbers of their rows and columns, before they go into the
// global system. The batched assembly of the PDE objects adds its blocks
// straight into the sparse matrix and does not use these classes.
//
// Renumbering maps are indexed by the old 1-based equation number (map[e],
// slot 0 unused) and give the new number; numbers of zero or less stay.
#ifndef TERVAN_MATH_STIFF_H
#define TERVAN_MATH_STIFF_H

#include <iosfwd>
#include <vector>

#include "math/DenseMatrix.h"
#include "math/IntBlock.h"
#include "math/Vector.h"

class Matrix;

class BasicSingleStiff {
public:
    explicit BasicSingleStiff(int n);

    // Matrix, both right-hand sides and both equation blocks set to zero.
    void Clear();
    // Row i of the matrix and entry i of both right-hand sides set to zero.
    void ClearRow(int i);
    // v[e - 1] += the right-hand side of every row with a positive number e.
    void ssScatter(Vector& v) const;
    void tmScatter(Vector& v) const;
    void ChangeRows(const int* map);
    void ChangeCols(const int* map);
    void ChangeRow(int i, const int* map);
    void ChangeCol(int i, const int* map);
    // The row numbers, each followed by two blanks, on standard output.
    void printEqn() const;
    // A header of the column numbers, then each row's number and values.
    void write(std::ostream& os) const;

    SingleDense dense;
    IntBlock rowEqn, colEqn;  // entry i + 1 belongs to local row (column) i
    VectorStatic ssRhs, tmRhs;
};

std::ostream& operator<<(std::ostream& os, const BasicSingleStiff& s);

class SingleStiff : public BasicSingleStiff {
public:
    // Blocks the offsets table holds before it first grows.
    static constexpr int kMaxBlocks = 256;

    // a solution blocks of b rows each.
    SingleStiff(int a, int b);
    // Shrinks the matrix to a times b rows (growing it throws TervanError)
    // and lays out a blocks of b rows; more blocks grow the offsets.
    void SetSize(int a, int b);
    int blocks() const { return blocks_; }
    int offset(int k) const { return offsets_[k]; }

private:
    int blocks_;
    std::vector<int> offsets_;  // the first row of each block, at least 257
};

// The global single-element block made at start-up; nothing reads it.
extern SingleStiff Sstf;

class BasicStiff {
public:
    // n local rows and columns for a batch of d elements.
    BasicStiff(int n, int d);

    int localCount() const { return static_cast<int>(rowEqn.size()); }
    int depth() const { return dense.depth(); }
    void Clear();
    // Element `layer` of row i and of both right-hand sides set to zero.
    void ClearRow(int i);
    void ssScatter(Vector& v) const;
    void tmScatter(Vector& v) const;
    void ChangeRows(const int* map);
    void ChangeCols(const int* map);
    void ChangeRow(int i, const int* map);
    void ChangeCol(int i, const int* map);
    // Row block i = b; column block i = the absolute values of b.
    void SetIntRow(int i, const IntBlock& b);
    // Column block i = the absolute values of b.
    void SetIntCol(int i, const IntBlock& b);
    // Per local row and element "i= e", then the `layer` values of each row.
    void printEqn();
    // For each element below n and each entry: r, c, element and value.
    void Print(int n) const;

    VectorDense dense;
    std::vector<IntBlock> rowEqn, colEqn;
    std::vector<VectorStatic> ssRhs, tmRhs;
};

std::ostream& operator<<(std::ostream& os, const BasicStiff& s);

class Stiff : public BasicStiff {
public:
    // Blocks the offsets table holds before it first grows.
    static constexpr int kMaxBlocks = 256;

    // a solution blocks of b local rows each, batches of d elements.
    Stiff(int a, int b, int d);
    // The copy does not share the attached matrix and vectors.
    Stiff(const Stiff& other);
    Stiff& operator=(const Stiff&) = delete;
    // As SingleStiff::SetSize.
    void SetSize(int a, int b);
    int blocks() const { return blocks_; }
    int offset(int k) const { return offsets_[k]; }

    // The global matrix and right-hand sides the block operations write
    // into (not owned; null: into the block's own matrix and vectors).
    void Attach(Matrix* matrix, Vector* ssVector, Vector* tmVector);

    void SumBlock(const Vector& v, int i, int j);
    void SubtractBlock(const Vector& v, int i, int j);
    void SumBlock(const Vector& v, int bi, int i, int bj, int j) { SumBlock(v, i + offsets_[bi], j + offsets_[bj]); }
    void SubtractBlock(const Vector& v, int bi, int i, int bj, int j) {
        SubtractBlock(v, i + offsets_[bi], j + offsets_[bj]);
    }
    void Sumssrhs(int i, const Vector& v) { Rhs(ssVector_, ssRhs[i], i, v, 1.0); }
    void Subtractssrhs(int i, const Vector& v) { Rhs(ssVector_, ssRhs[i], i, v, -1.0); }
    void Sumtmrhs(int i, const Vector& v) { Rhs(tmVector_, tmRhs[i], i, v, 1.0); }
    void Subtracttmrhs(int i, const Vector& v) { Rhs(tmVector_, tmRhs[i], i, v, -1.0); }

private:
    void Rhs(Vector* global, VectorStatic& local, int i, const Vector& v, double sign);

    int blocks_;
    std::vector<int> offsets_;
    Matrix* matrix_ = nullptr;
    Vector* ssVector_ = nullptr;
    Vector* tmVector_ = nullptr;
};

// Renumber the rows of a block through the map.
void EquationMap(Stiff& s, const int* map);
void EquationMap(SingleStiff& s, const int* map);

#endif
