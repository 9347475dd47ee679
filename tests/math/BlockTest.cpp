/*
 * Checks the block preconditioner, which solves each diagonal block of a matrix on its own and
 * ignores the entries between blocks. A matrix is loaded and given its layout with SetBlock before
 * NewMatrix factorises it, and only then can solve or trans_solve be used. Expected solutions are
 * known beforehand, and the sub-solvers' counters show what work was repeated.
 */
#include <gtest/gtest.h>

#include "MathTestUtil.h"
#include "math/Block.h"
#include "math/CompressedMatrix.h"
#include "math/UMF.h"
#include "shell/Error.h"
#include "shell/Output.h"

TEST(Block, OneBlockIsADirectSolver) {
    std::vector<Entry> e = GridOperator(4, 0.3);
    CompColMatrix A(0);
    Load(A, 16, e);
    // Bounds are 1-based and inclusive, so this one block covers all 16 equations; nothing is
    // dropped and the solve must be exact up to rounding.
    A.SetBlock({1}, {16});
    Block M;
    out::Capture cap;
    M.NewMatrix(A);
    EXPECT_NE(cap.out.find(" BLOCK newmatrix time "), std::string::npos);
    std::vector<double> xs(16);
    for (int i = 0; i < 16; ++i) xs[i] = i - 3.5;
    // The right side is built from a chosen solution, which the solve must give back.
    VectorDynamic b = ToVector(DenseMultiply(e, xs, false)), x(16);
    M.solve(x, b);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], xs[i], 1e-12);
}

TEST(Block, CouplingEntriesAreDroppedAndBlocksReuseTheirAnalysis) {
    // The last two entries couple the blocks {1, 2} and {3, 4}. If (1, 3) were kept, the first row
    // times ones would be 2 + 1 + 7 = 10, not the 3 used below.
    const std::vector<Entry> e = {{1, 1, 2}, {1, 2, 1}, {2, 2, 4}, {3, 3, 5}, {4, 3, 1},
                                  {4, 4, 2}, {1, 3, 7}, {4, 2, 9}};
    for (int form = 0; form < 3; ++form) {
        std::unique_ptr<Matrix> A(form == 0   ? new Matrix(0)
                                  : form == 1 ? static_cast<Matrix*>(new CompColMatrix(0))
                                              : new CompRowMatrix(0));
        Load(*A, 4, e);
        A->SetBlock({1, 3}, {2, 4});
        Block M;
        out::Capture cap;
        M.NewMatrix(*A);
        M.NewMatrix(*A);
        EXPECT_EQ(M.subSolver(0).symbolicCount(), 1);
        // An equal block keeps its factors.
        EXPECT_EQ(M.subSolver(1).numericCount(), 1);
        EXPECT_EQ(M.subSolver(1).reuseCount(), 1);
        // Block 1: [[2, 1], [0, 4]] x = (3, 4); block 2: [[5, 0], [1, 2]] x = (5, 3).
        VectorDynamic b(4), x(4);
        b[0] = 3, b[1] = 4, b[2] = 5, b[3] = 3;
        M.solve(x, b);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x[i], 1.0) << form << i;
        // For x = (1, 1, 1, 1) the transposed rows give 2, 1 + 4 = 5, 5 + 1 = 6 and 2.
        b[0] = 2, b[1] = 5, b[2] = 6, b[3] = 2;  // the transposed blocks
        M.trans_solve(x, b);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(x[i], 1.0) << form << i;
    }
}

TEST(Block, LayoutMustBeGivenAndCoverEveryEquation) {
    CompColMatrix A(0);
    Load(A, 4, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}});
    // With four equations, the second case misses equation 4, the third covers 2 and 3 twice, and
    // the fourth ends at 5.
    struct Case {
        std::vector<int> lower, upper;
        const char* message;
    } cases[] = {
        {{}, {}, "the block preconditioner needs the block layout of the solver; none was given"},
        {{1, 3}, {2, 3}, "the block layout leaves equations outside every block"},
        {{1, 2}, {3, 4}, "the block layout has overlapping blocks"},
        {{1}, {5}, "the block layout has a block outside the equations"},
    };
    for (const Case& c : cases) {
        A.SetBlock(c.lower, c.upper);
        Block M;
        try {
            M.NewMatrix(A);
            ADD_FAILURE() << c.message;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused layout must leave no blocks behind.
        EXPECT_EQ(M.blockCount(), 0);
    }
}
