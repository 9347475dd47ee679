/*
 * Checks the small dense blocks, the element stiffness blocks built on them, and the equation map
 * that numbers their rows. A stiffness block sums into its own storage until it is attached to a
 * matrix and two right-hand sides; after that the same calls scatter by equation number. Loads
 * into the matrix are bracketed by InitializeLoad and FinishLoad, and values are looked up
 * afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DenseMatrix.h"
#include "math/EqnMap.h"
#include "math/Stiff.h"
#include "shell/Error.h"

// The statement ends the process with code 1, so it runs in a death test's child. Standard output
// is redirected to standard error because gtest matches the text against standard error only.
#define EXPECT_PANIC(stmt, text) \
    EXPECT_EXIT({ dup2(2, 1); stmt; }, ::testing::ExitedWithCode(1), text)

// Refusals throw before anything changes (the full table of limits is in
// SizeLimitsTest).
TEST(SingleDense, ShapesOnlyShrink) {
    EXPECT_THROW(SingleDense(4, 257), TervanError);
    SingleDense d(4, 3);
    EXPECT_THROW(d.SetSize(5, 3), TervanError);
    EXPECT_EQ(d.rowCount(), 4);
    EXPECT_THROW(SingleStiff(256, 1).SetSize(257, 1), TervanError);
    SingleStiff s(256, 1);
    // More rows than at construction are accepted here because a block size of 0 needs no entries.
    s.SetSize(300, 0);  // the block offsets grow
    EXPECT_EQ(s.offset(300), 0);
    SingleDense small(2, 3);
    // The transpose would need three rows where the block was built with two.
    EXPECT_THROW(small.Transpose(), TervanError);
    EXPECT_EQ(small.colCount(), 3);
}

TEST(SingleDense, TransposeAndProducts) {
    SingleDense a(3, 3);
    // Built 3x3 and then shrunk, so that the 3x2 transpose still fits.
    a.SetSize(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) a(i, j) = 10 * i + j;
    a.Transpose();
    ASSERT_EQ(a.rowCount(), 3);
    ASSERT_EQ(a.colCount(), 2);
    EXPECT_EQ(a(2, 1), 12);
    SingleDense b(2, 2);
    b(0, 0) = 1, b(0, 1) = 2, b(1, 0) = 3, b(1, 1) = 4;
    SingleDense c(3, 2);
    c.Multiply(a, b);  // (3x2)(2x2)
    // Row 2 of a is now (2, 12), the old column 2.
    EXPECT_EQ(c(2, 0), 2 * 1 + 12 * 3);
    EXPECT_EQ(c(2, 1), 2 * 2 + 12 * 4);
    a *= b;
    EXPECT_EQ(a(2, 1), c(2, 1));
    EXPECT_PANIC(c.Multiply(b, a), "mismatched size in SingleDense::Mulitply");
}

TEST(Stiff, UnattachedBlocksSumIntoThemselves) {
    Stiff s(2, 1, 3);  // two local rows, batches of three
    s.Clear();
    VectorStatic v(3);
    v[0] = 1, v[1] = 2, v[2] = 3;
    s.SumBlock(v, 0, 1);
    s.SumBlock(v, 1, 0, 0, 1);  // block 1 row 0 = local row 1
    s.SubtractBlock(v, 1, 1);
    s.Sumssrhs(1, v);
    s.Subtracttmrhs(0, v);
    EXPECT_EQ((*s.dense.entry(0, 1))[2], 3);
    // The sum through block 1 and the subtraction through local row 1 reach the same entry and
    // cancel, 3 - 3.
    EXPECT_EQ((*s.dense.entry(1, 1))[2], 0);
    EXPECT_EQ(s.ssRhs[1][1], 2);
    EXPECT_EQ(s.tmRhs[0][0], -1);
}

TEST(Stiff, AttachedBlocksLoadTheMatrixAndScatter) {
    Stiff s(2, 1, 2);
    IntBlock r(2);
    r[1] = 5, r[2] = -6;  // element 2 has no row equation at this position
    s.SetIntRow(0, r);
    EXPECT_EQ(s.rowEqn[0][2], -6);
    // The column keeps the magnitude of the number, so a dropped row still has a valid column.
    EXPECT_EQ(s.colEqn[0][2], 6);
    IntBlock r2(2);
    r2[1] = 6, r2[2] = 1;
    s.SetIntRow(1, r2);
    CompColMatrix A(0);
    VectorDynamic ss(6), tm(6);
    ss = 0.0;
    tm = 0.0;
    s.Attach(&A, &ss, &tm);
    VectorStatic v(2);
    v[0] = 2, v[1] = 7;
    A.InitializeLoad(6, 0);
    s.SumBlock(v, 0, 1);  // (5, 6) += 2; (-6, 1) dropped
    s.SumBlock(v, 1, 0);  // (6, 5) += 2; (1, 6) += 7
    A.FinishLoad();
    EXPECT_EQ(A.value(A.Find(5, 6)), 2);
    EXPECT_EQ(A.value(A.Find(1, 6)), 7);
    s.Sumssrhs(0, v);
    EXPECT_EQ(ss[4], 2);
    // The second value, 7, belongs to equation -6 and is dropped; otherwise the norm would be 7.
    EXPECT_EQ(ss.normI(), 2);

    IntBlock b(4);
    // Equation numbers are counted from 1 and the block is 1-based, while the vectors start at 0.
    // Only positive numbers scatter: 10 goes to target[1] and 40 to target[0], while 20 and 30 are
    // dropped.
    b[1] = 2, b[2] = 0, b[3] = -1, b[4] = 1;
    VectorDynamic vals(4), target(3);
    vals[0] = 10, vals[1] = 20, vals[2] = 30, vals[3] = 40;
    target = 0.0;
    EqnMap::ScatterSum(vals, b, target);
    EXPECT_EQ(target[0], 40);
    EXPECT_EQ(target[1], 10);
    EXPECT_EQ(target[2], 0);
}

// The whole-block forms of the matrix load every value and replay.
TEST(Stiff, WholeBlocksLoadIntoTheMatrix) {
    BasicSingleStiff one(2);
    one.rowEqn[1] = 1, one.rowEqn[2] = 2, one.colEqn[1] = 1, one.colEqn[2] = 2;
    one.dense(0, 0) = 4, one.dense(0, 1) = -1, one.dense(1, 0) = -2, one.dense(1, 1) = 5;
    BasicStiff batch(1, 2);
    batch.rowEqn[0][1] = 2, batch.rowEqn[0][2] = 0, batch.colEqn[0][1] = 1, batch.colEqn[0][2] = 1;
    (*batch.dense.entry(0, 0))[0] = 10, (*batch.dense.entry(0, 0))[1] = 99;
    CompColMatrix A(0);
    for (int pass = 0; pass < 2; ++pass) {
        A.InitializeLoad(2, 0);
        A.AddElement(one);
        A.AddElement(batch);
        A.SubElement(one);
        A.AddElement(one);
        A.FinishLoad();
        // The single block adds, subtracts and adds -2, and the batch adds 10, giving 8. The
        // batch's 99 has row equation 0 and is dropped.
        EXPECT_EQ(A.value(A.Find(2, 1)), 8);
        EXPECT_EQ(A.value(A.Find(2, 2)), 5);
    }
    // The second pass makes the same calls in the same order, so the pattern is recorded once.
    EXPECT_EQ(A.recordCount(), 1);
}

TEST(EqnMap, LaysOutPositionsAndRenumbers) {
    EqnMap m;
    m.SetDimension(2);
    // A flagged entry takes dimension times 3 positions and an unflagged one takes 3, so the sizes
    // are 3, 6 and 3.
    m.SetSize({false, true, false}, 3);
    EXPECT_EQ(m.offset(1), 3);
    EXPECT_EQ(m.offset(2), 9);
    EXPECT_EQ(m.total(), 12);
    IntBlock& r = m.rows(4);
    r = IntBlock(2);
    r[1] = 0, r[2] = 3;
    // The map is indexed by the old equation number: 3 becomes 7 and 0 stays 0. The change shows
    // through r because r is a reference into the map's table.
    int map[4] = {0, 0, 0, 7};
    m.ChangeRow(4, map);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 7);
    m.SetSize(std::vector<bool>(30, true), 5);  // 300 positions: the tables grow
    EXPECT_EQ(m.total(), 300);
}
