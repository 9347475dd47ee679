/*
 * Splits a matrix into its diagonal blocks, factorises them one by one and solves with them
 * independently. NewMatrix checks the layout, copies the entries inside blocks into sub-matrices
 * numbered from 1 and hands these to their solvers. Solve depends on the limits and factors left
 * by the latest NewMatrix; before the first one there are no blocks and it just clears x.
 */
#include "math/Block.h"

#include <sys/resource.h>

#include <sstream>

#include "math/CompressedMatrix.h"
#include "math/UMF.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// This is user CPU time of the whole process, not elapsed time, so work in other threads counts
// too.
double UserSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

void TimeLine(const char* title, double seconds) {
    std::ostringstream os;
    os << title << seconds << "\n";
    out::Write(os.str());
}

}  // namespace

Block::Block() : blockX_(256), blockB_(256) {}

Block::~Block() = default;

void Block::NewMatrix(Matrix& A) {
    double start = UserSeconds();
    const long n = A.size();
    const int count = A.blockCount();
    if (count == 0)
        throw TervanError("the block preconditioner needs the block layout of the solver; none was given");
    if (count > kMaxBlocks) throw TervanError("the block preconditioner takes at most 256 blocks");
    // Every equation must lie in exactly one block.
    std::vector<int> owner(static_cast<size_t>(n) + 1, -1);
    for (int i = 0; i < count; ++i) {
        int lo = A.blockLower(i), hi = A.blockUpper(i);
        // This test must come before the loop, which uses lo to hi as indices into owner.
        // Equations count from 1, so slot 0 stays unused.
        if (lo < 1 || hi > n || lo > hi) throw TervanError("the block layout has a block outside the equations");
        for (int e = lo; e <= hi; ++e) {
            if (owner[e] >= 0) throw TervanError("the block layout has overlapping blocks");
            owner[e] = i;
        }
    }
    for (long e = 1; e <= n; ++e)
        if (owner[e] < 0) throw TervanError("the block layout leaves equations outside every block");

    blockCount_ = count;
    blockOf_.swap(owner);
    lower_.resize(count);
    upper_.resize(count);
    // The lists grow but do not shrink, so a smaller layout reuses the leading objects and
    // blockCount_ bounds the ones in use.
    if (static_cast<int>(subMatrix_.size()) < count) {
        subMatrix_.resize(count);
        subSolver_.resize(count);
    }
    // Diagonal entries are left out because the hint below already allows one per equation: 3
    // equations with 4 off-diagonal entries ask for 7.
    std::vector<long> entries(count, 0);
    for (long p = A.FirstPosition(); p < A.EndPosition(); ++p) {
        int bi = blockOf_[A.rowIndex(p)];
        if (bi == blockOf_[A.colIndex(p)] && A.rowIndex(p) != A.colIndex(p)) ++entries[bi];
    }
    for (int i = 0; i < count; ++i) {
        lower_[i] = A.blockLower(i);
        upper_[i] = A.blockUpper(i);
        if (!subMatrix_[i]) subMatrix_[i] = std::make_unique<CompColMatrix>(0);
        if (!subSolver_[i]) subSolver_[i] = std::make_unique<UMF>();
        long size = upper_[i] - lower_[i] + 1;
        subMatrix_[i]->RedoSymbolic();
        // The hint covers the block's own entries, so the triplets fit.
        subMatrix_[i]->InitializeLoad(size, size + entries[i]);
    }
    blockX_.ReSize(static_cast<int>(n));
    blockB_.ReSize(static_cast<int>(n));

    for (long p = A.FirstPosition(); p < A.EndPosition(); ++p) {
        long r = A.rowIndex(p), c = A.colIndex(p);
        int bi = blockOf_[r];
        if (bi != blockOf_[c]) continue;
        // Block numbering restarts at 1: in a block covering equations 4 to 6, row 5 becomes 5 - 4
        // + 1 = 2.
        subMatrix_[bi]->AppendEntry(r - lower_[bi] + 1, c - lower_[bi] + 1, A.value(p));
    }
    TimeLine(" tim to split A into blocks ", UserSeconds() - start);

    double last = UserSeconds();
    for (int i = 0; i < count; ++i) {
        // The load must be finished before the solver takes the sub-matrix, as this is the step
        // that compresses the triplets.
        subMatrix_[i]->FinishLoad();
        subSolver_[i]->NewMatrix(*subMatrix_[i]);
        double now = UserSeconds();
        TimeLine(" tim to solve block ", now - last);
        last = now;
    }
    TimeLine(" BLOCK newmatrix time ", UserSeconds() - start);
}

// x is cleared before b is read, so the two must be different vectors. Blocks are numbered from 1
// and vectors from 0: a block starting at equation 4 reads from b[3]. Transposing block by block
// is enough because no entries couple the blocks.
void Block::Solve(Vector& x, Vector& b, int transpose) {
    x.Clear();
    for (int i = 0; i < blockCount_; ++i) {
        int s = upper_[i] - lower_[i] + 1;
        blockX_.ReSize(s);
        blockB_.ReSize(s);
        for (int j = 0; j < s; ++j) blockB_[j] = b[lower_[i] - 1 + j];
        subSolver_[i]->Solve(blockX_, blockB_, transpose);
        for (int j = 0; j < s; ++j) x[lower_[i] - 1 + j] = blockX_[j];
    }
}
