// The Jacobian contribution of a batch: for each pair of node positions
// (row i, column j) a `Derivs` block of the derivatives of each result
// component with respect to each solution component, one entry per
// element. Block (i, j) is at i * nodes() + j. Blocks (18 KB each, 144 for
// the largest element) are made when a dimension first needs them, so that
// a matrix of triangles or edges never makes or touches the other ones;
// the PDE code keeps long-lived instances and re-dimensions them for every
// batch.
#ifndef TERVAN_EXPR_STATICMATRIX_H
#define TERVAN_EXPR_STATICMATRIX_H

#include <memory>

#include "expr/Values.h"

class StaticMatrix {
public:
    static constexpr int kNodes = 12;
    static constexpr int kBlocks = kNodes * kNodes;

    // No blocks yet; every count 0. A block, once made, holds nine
    // 256-entry vectors of zeros.
    StaticMatrix();
    // As the default, then dimensioned.
    StaticMatrix(int nodes, int components, int length);
    StaticMatrix(const StaticMatrix& o);
    ~StaticMatrix();
    // Copies block by block over this matrix's counts.
    StaticMatrix& operator=(const StaticMatrix& o);

    // Node count, component count and batch length; the first nodes^2
    // blocks (made now when there were fewer) get the component count and
    // their used vectors the length. Blocks beyond keep whatever counts
    // they had.
    void Dimension(int nodes, int components, int length);

    int nodes() const { return nodes_; }
    int components() const { return components_; }
    int length() const { return length_; }
    int blocks() const { return blocks_; }
    Derivs& block(int i, int j) { return block_[i * nodes_ + j]; }
    const Derivs& block(int i, int j) const { return block_[i * nodes_ + j]; }
    Derivs& operator[](int b) { return block_[b]; }
    const Derivs& operator[](int b) const { return block_[b]; }

    // Every entry of every used vector (0 clears the Jacobian).
    StaticMatrix& operator=(double v);
    StaticMatrix& operator+=(const StaticMatrix& a);
    StaticMatrix& operator-=(const StaticMatrix& a);

    void log(const StaticMatrix& x);
    void exp(const StaticMatrix& x);
    void randn(const StaticMatrix& x);
    void sin(const StaticMatrix& x);
    void cos(const StaticMatrix& x);
    void tan(const StaticMatrix& x);
    void asin(const StaticMatrix& x);
    void acos(const StaticMatrix& x);
    void atan(const StaticMatrix& x);
    void sqrt(const StaticMatrix& x);
    void log10(const StaticMatrix& x);
    void erf(const StaticMatrix& x);
    void erfc(const StaticMatrix& x);
    void abs(const StaticMatrix& x);
    void sign(const StaticMatrix& x);
    void pow(const StaticMatrix& base, const StaticMatrix& exponent);
    void RelOp(char op, const StaticMatrix& a, const StaticMatrix& b);
    void IFTE(const StaticMatrix& cond, const StaticMatrix& thenM, const StaticMatrix& elseM);
    // Throws "Values - computed a nan or infinite" at the first block with
    // a NaN or infinite entry in its used vectors.
    void TestProb() const;

    template <class Fn>
    void EachVector(const StaticMatrix& a, Fn fn) {
        for (int b = 0; b < blocks_; ++b)
            for (int i = 0; i < block_[b].used(); ++i) fn(block_[b][i], a.block_[b][i]);
    }

private:
    // Room for kBlocks blocks, of which the first made_ are constructed.
    struct Release {
        void operator()(Derivs* d) const;
    };
    std::unique_ptr<Derivs, Release> room_;
    Derivs* block_ = nullptr;
    int made_ = 0;
    int length_ = 0;
    int components_ = 0;
    int nodes_ = 0;
    int blocks_ = 0;
};

#endif
