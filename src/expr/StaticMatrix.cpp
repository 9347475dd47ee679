/*
 * Applies whole-matrix arithmetic to a Jacobian batch by handing each operation down to its
 * blocks, and manages the memory those blocks live in. Dimension has to come first, because it
 * sets the block count that every loop here runs over. That count is the receiver's, so operands
 * need at least as many blocks, dimensioned alike. Blocks in use and blocks constructed are
 * counted separately, which lets a matrix shrink and grow again without rebuilding anything.
 */
#include "expr/StaticMatrix.h"

#include <new>

#include "shell/Error.h"

// Frees raw room only and runs no destructors; the alignment must match the one given to operator
// new in Dimension.
void StaticMatrix::Release::operator()(Derivs* d) const {
    ::operator delete(static_cast<void*>(d), std::align_val_t(alignof(Derivs)));
}

StaticMatrix::StaticMatrix() = default;

// Destroys the made_ constructed blocks, not just the blocks_ in use; room_ is released
// afterwards, when the members are destroyed.
StaticMatrix::~StaticMatrix() {
    for (int b = 0; b < made_; ++b) block_[b].~Derivs();
}

// Delegating first makes the object count as constructed, so the destructor still runs if
// Dimension throws.
StaticMatrix::StaticMatrix(int nodes, int components, int length) : StaticMatrix() {
    Dimension(nodes, components, length);
}

StaticMatrix::StaticMatrix(const StaticMatrix& o)
    : StaticMatrix(o.nodes_, o.components_, o.length_) {
    *this = o;
}

StaticMatrix& StaticMatrix::operator=(const StaticMatrix& o) {
    if (this != &o)
        for (int b = 0; b < blocks_; ++b) block_[b] = o.block_[b];
    return *this;
}

void StaticMatrix::Dimension(int nodes, int components, int length) {
    nodes_ = nodes;
    components_ = components;
    length_ = length;
    blocks_ = nodes * nodes;
    if (blocks_ > made_) {
        if (blocks_ > kBlocks) throw TervanError("a Jacobian block of more nodes than an element has");
        // The room is taken whole once (untouched until a block is made
        // in it); the blocks made before stay where they are.
        if (!room_) {
            room_.reset(static_cast<Derivs*>(
                ::operator new(sizeof(Derivs) * kBlocks, std::align_val_t(alignof(Derivs)))));
            block_ = room_.get();
        }
        // Going from 3 nodes to 4 raises blocks_ from 9 to 16 and constructs only blocks 9 to 15.
        // made_ advances after each construction, so it never counts an unfinished block.
        for (; made_ < blocks_; ++made_) new (block_ + made_) Derivs();
    }
    for (int b = 0; b < blocks_; ++b) block_[b].Dimension(components, length);
}

StaticMatrix& StaticMatrix::operator=(double v) {
    for (int b = 0; b < blocks_; ++b) block_[b].Set(v);
    return *this;
}

StaticMatrix& StaticMatrix::operator+=(const StaticMatrix& a) {
    for (int b = 0; b < blocks_; ++b) block_[b] += a.block_[b];
    return *this;
}

StaticMatrix& StaticMatrix::operator-=(const StaticMatrix& a) {
    for (int b = 0; b < blocks_; ++b) block_[b] -= a.block_[b];
    return *this;
}

#define TERVAN_STATICMATRIX_FN(name)                                                 \
    void StaticMatrix::name(const StaticMatrix& x) {                                 \
        EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.name(s); });    \
    }
TERVAN_STATICMATRIX_FN(log)
TERVAN_STATICMATRIX_FN(exp)
TERVAN_STATICMATRIX_FN(sin)
TERVAN_STATICMATRIX_FN(cos)
TERVAN_STATICMATRIX_FN(tan)
TERVAN_STATICMATRIX_FN(asin)
TERVAN_STATICMATRIX_FN(acos)
TERVAN_STATICMATRIX_FN(atan)
TERVAN_STATICMATRIX_FN(sqrt)
TERVAN_STATICMATRIX_FN(log10)
TERVAN_STATICMATRIX_FN(erf)
TERVAN_STATICMATRIX_FN(erfc)
TERVAN_STATICMATRIX_FN(abs)
TERVAN_STATICMATRIX_FN(sign)
#undef TERVAN_STATICMATRIX_FN

void StaticMatrix::pow(const StaticMatrix& base, const StaticMatrix& exponent) {
    // EachVector pairs the result with a single source, so the two operands are walked by hand
    // here.
    for (int b = 0; b < blocks_; ++b)
        for (int i = 0; i < block_[b].used(); ++i) block_[b][i].pow(base[b][i], exponent[b][i]);
}

void StaticMatrix::RelOp(char op, const StaticMatrix& a, const StaticMatrix& b) {
    for (int k = 0; k < blocks_; ++k) block_[k].RelOp(op, a.block_[k], b.block_[k]);
}

void StaticMatrix::IFTE(const StaticMatrix& cond, const StaticMatrix& thenM,
                        const StaticMatrix& elseM) {
    for (int k = 0; k < blocks_; ++k) block_[k].IFTE(cond.block_[k], thenM.block_[k], elseM.block_[k]);
}

void StaticMatrix::TestProb() const {
    for (int k = 0; k < blocks_; ++k) block_[k].TestProb();
}
