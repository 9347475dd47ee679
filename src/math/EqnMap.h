// An element map on equation-number blocks: one row block and one column
// block per local position of the element matrix (as many positions as the
// problem lays out: the tables grow),
// with the matrix and the two right-hand sides it writes into. The PDE
// objects call the matrix with their own blocks; this map serves callers
// that prefer to keep the table here. Not copyable.
#ifndef TERVAN_MATH_EQNMAP_H
#define TERVAN_MATH_EQNMAP_H

#include <vector>

#include "math/IntBlock.h"

class Matrix;
class Vector;

class EqnMap {
public:
    // Positions the tables hold before they first grow.
    static constexpr int kPositions = 256;

    EqnMap();
    EqnMap(const EqnMap&) = delete;
    EqnMap& operator=(const EqnMap&) = delete;

    // The matrix and right-hand sides written into (not owned).
    void Attach(Matrix* matrix, Vector* ssVector, Vector* tmVector);
    // Nonzero: the right-hand-side operations use the transient vector.
    void SetTransient(int on) { transient_ = on; }
    // Components of a vector solution variable.
    void SetDimension(int d) { dimension_ = d; }

    // Lays out n positions per scalar solution variable (n times the
    // dimension for a vector one) in the order given, and clears the
    // entries of the blocks in use. The tables grow to any number of
    // positions (eleven vector solutions on bricks take 264); a negative n
    // or dimension, or a count past the range of int, throws TervanError.
    // Growing moves the blocks: references from rows() and cols() taken
    // before do not survive it.
    void SetSize(const std::vector<bool>& isVector, int n);

    void SumBlock(const Vector& values, int a, int b);
    void SubtractBlock(const Vector& values, int a, int b);
    // R[e - 1] += values[k - 1] for every positive entry e (k) of rows[a].
    void Sumrhs(int a, const Vector& values);
    void Subtractrhs(int a, const Vector& values);
    void ChangeRow(int a, const int* map);
    void ChangeCol(int a, const int* map);
    // target[e - 1] += values[k - 1] for every positive entry e (k) of block.
    static void ScatterSum(const Vector& values, const IntBlock& block, Vector& target);
    static void ScatterSub(const Vector& values, const IntBlock& block, Vector& target);

    IntBlock& rows(int a) { return rows_[a]; }
    IntBlock& cols(int a) { return cols_[a]; }
    int offset(int i) const { return offsets_[i]; }
    int total() const { return total_; }
    int solutions() const { return solutions_; }

private:
    void Rhs(int a, const Vector& values, double sign);

    int solutions_ = 0;
    int blockLength_ = 0;
    int total_ = 0;
    int dimension_ = 1;
    Matrix* matrix_ = nullptr;
    Vector* ssVector_ = nullptr;
    Vector* tmVector_ = nullptr;
    std::vector<IntBlock> rows_, cols_;
    std::vector<int> offsets_;
    int transient_ = 0;
};

#endif
