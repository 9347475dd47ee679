// Block-diagonal preconditioner: cuts the system matrix into the diagonal
// blocks of the solver's block layout (Matrix::SetBlock), factorises each
// block by itself with its own UMFPACK solver and applies the block
// factorisations independently. Entries coupling two blocks are left out;
// the iterative method corrects for them.
#ifndef TERVAN_MATH_BLOCK_H
#define TERVAN_MATH_BLOCK_H

#include <memory>
#include <vector>

#include "math/Preconditioner.h"

class CompColMatrix;
class UMF;

class Block : public Preconditioner {
public:
    static constexpr int kMaxBlocks = 256;

    Block();
    ~Block() override;

    // Builds and factorises every block of A's layout; prints timing lines.
    // A layout that is missing, has more than 256 blocks, overlaps or leaves
    // equations out is refused with a TervanError before anything changes.
    void NewMatrix(Matrix& A) override;
    void solve(Vector& x, Vector& b) override { Solve(x, b, 0); }
    void trans_solve(Vector& x, Vector& b) override { Solve(x, b, 1); }
    // x = the block-diagonal inverse (or its transpose) applied to b.
    void Solve(Vector& x, Vector& b, int transpose);

    int blockCount() const { return blockCount_; }
    // The sub-solver of block i (tests read its counters).
    const UMF& subSolver(int i) const { return *subSolver_[i]; }

private:
    int blockCount_ = 0;
    std::vector<int> lower_, upper_;
    std::vector<std::unique_ptr<CompColMatrix>> subMatrix_;
    std::vector<std::unique_ptr<UMF>> subSolver_;
    VectorDynamic blockX_, blockB_;
    std::vector<int> blockOf_;
};

#endif
