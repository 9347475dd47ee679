#include <gtest/gtest.h>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"

TEST(CompressedMatrix, DuplicatesMergeAndThePlanFollows) {
    CompColMatrix A(0);
    ASSERT_EQ(Load(A, 2, {{2, 1, 1}, {2, 1, 2}, {1, 2, 3}}), 0);
    EXPECT_EQ(A.entryCount(), 4);
    long p = A.Find(2, 1);
    ASSERT_GT(p, 0);
    EXPECT_EQ(A.value(p), 3);
    EXPECT_EQ(A.planEntry(0), p);
    EXPECT_EQ(A.planEntry(1), p);
    A.InitializeLoad(2, 0);
    AddEntries(A, {{2, 1, 1}, {2, 1, 2}, {1, 2, 3}});
    A.FinishLoad();
    EXPECT_EQ(A.value(p), 3);
    EXPECT_EQ(A.recordCount(), 1);
}

TEST(CompressedMatrix, LinesComeOutOrdered) {
    const std::vector<Entry> e = {{4, 1, 1}, {2, 1, 2}, {3, 1, 3}, {1, 4, 4}, {1, 3, 5}, {3, 3, 6}, {1, 2, 7}};
    CompColMatrix C(0);
    Load(C, 4, e);
    CompRowMatrix R(0);
    Load(R, 4, e);
    for (long k = 1; k <= 4; ++k) {
        for (long p = C.pointer(k); p + 1 < C.pointer(k + 1); ++p) EXPECT_LT(C.rowIndex(p), C.rowIndex(p + 1));
        for (long p = C.pointer(k); p < C.pointer(k + 1); ++p) EXPECT_EQ(C.colIndex(p), k);
        for (long p = R.pointer(k); p + 1 < R.pointer(k + 1); ++p) EXPECT_LT(R.colIndex(p), R.colIndex(p + 1));
        for (long p = R.pointer(k); p < R.pointer(k + 1); ++p) EXPECT_EQ(R.rowIndex(p), k);
    }
    EXPECT_EQ(C.pointer(1), 1);
    EXPECT_EQ(C.pointer(5), C.entryCount() + 1);
    SparseLine col1 = C.Line(1);
    ASSERT_EQ(col1.count, 4);
    EXPECT_EQ(col1.index[0], 1);
    EXPECT_EQ(col1.values[3], 1);
}
