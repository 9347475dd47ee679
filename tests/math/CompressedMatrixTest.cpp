/*
 * Checks the compressed column and row matrices: how loaded entries are merged and ordered, and
 * how the plan links each loaded entry to its stored position. The first load records the plan,
 * and a later load of the same entries in the same order reuses it, which recordCount staying at 1
 * shows. Rows, columns and positions count from 1, while plan entries and loaded entries count
 * from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"

TEST(CompressedMatrix, DuplicatesMergeAndThePlanFollows) {
    CompColMatrix A(0);
    ASSERT_EQ(Load(A, 2, {{2, 1, 1}, {2, 1, 2}, {1, 2, 3}}), 0);
    // The two (2, 1) entries share one position and (1, 2) takes another; the remaining two are
    // the diagonal entries, stored although none was loaded.
    EXPECT_EQ(A.entryCount(), 4);
    long p = A.Find(2, 1);
    ASSERT_GT(p, 0);
    EXPECT_EQ(A.value(p), 3);
    EXPECT_EQ(A.planEntry(0), p);
    EXPECT_EQ(A.planEntry(1), p);
    // Replays the same sequence. The sum must again be 1 + 2 = 3; values left over from the first
    // load would make it 6.
    A.InitializeLoad(2, 0);
    AddEntries(A, {{2, 1, 1}, {2, 1, 2}, {1, 2, 3}});
    A.FinishLoad();
    EXPECT_EQ(A.value(p), 3);
    EXPECT_EQ(A.recordCount(), 1);
}

TEST(CompressedMatrix, LinesComeOutOrdered) {
    // Entries come in mixed order, so the ordering seen below is the matrix's own work.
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
    // The pointer after the last line is one past the last entry, so the last line's end is found
    // like any other's.
    EXPECT_EQ(C.pointer(5), C.entryCount() + 1);
    // Column 1 holds rows 1 to 4, row 1 being the unloaded diagonal. The line's arrays count from
    // 0, so values[3] is the entry (4, 1).
    SparseLine col1 = C.Line(1);
    ASSERT_EQ(col1.count, 4);
    EXPECT_EQ(col1.index[0], 1);
    EXPECT_EQ(col1.values[3], 1);
}

// With the symmetric-pattern flag every entry's transpose is stored (a zero
// where none was loaded) in a matrix UMFPACK factorises, the matrix
// multiplies as before, replayed loads keep the added zeros at zero, and
// the plan still reaches every value. Below the KLU limit nothing is added.
TEST(CompressedMatrix, SymmetricPatternAddsZeroTransposes) {
    // A grid whose border rows are fixed (their diagonal only) and whose
    // first row misses its east coupling.
    const int m = 150, n = m * m;
    ASSERT_GE(n, DirectSolver::kKluLimit);
    std::vector<Entry> e;
    long missing = 0;
    for (const Entry& g : GridOperator(m, 0.25)) {
        // Turns the 1-based equation number into grid indices: r = m + 2 = 152 gives i = 1, j = 1,
        // the first free row, whose east neighbour is m + 3.
        int i = (g.r - 1) / m, j = (g.r - 1) % m;
        bool fixed = i == 0 || j == 0 || i == m - 1 || j == m - 1;
        if (g.r != g.c && (fixed || (g.r == m + 2 && g.c == m + 3))) {
            int ci = (g.c - 1) / m, cj = (g.c - 1) % m;
            bool colFixed = ci == 0 || cj == 0 || ci == m - 1 || cj == m - 1;
            // A dropped entry needs a zero added only if its transpose is still loaded, which
            // holds when the column belongs to a free node. Between two fixed nodes both
            // directions are dropped and nothing is added.
            if (!colFixed) ++missing;  // its transpose stays loaded
            continue;
        }
        e.push_back(g);
    }
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.01 * i) + 0.5;
    // The same entries without the flag, as the reference for which positions were added.
    CompColMatrix plain(0);
    Load(plain, n, e);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<Matrix> A;
        if (kind == 0) A = std::make_unique<CompColMatrix>(0);
        else A = std::make_unique<CompRowMatrix>(0);
        A->SetSymmetricPattern(true);
        for (int load = 0; load < 2; ++load) {
            std::vector<Entry> f = e;
            // The second load doubles every value, so stale values would show up in the products
            // while the pattern stays the same.
            for (Entry& g : f) g.v *= load + 1;
            Load(*A, n, f);
            auto& C = static_cast<CompressedMatrix&>(*A);
            EXPECT_EQ(A->entryCount(), plain.entryCount() + missing);
            for (long p = A->FirstPosition(); p < A->EndPosition(); ++p) {
                ASSERT_GT(C.Find(A->colIndex(p), A->rowIndex(p)), 0) << A->rowIndex(p) << " " << A->colIndex(p);
                // Find returns 0 for a position that is not stored, so these are the added
                // transposes.
                if (plain.Find(A->rowIndex(p), A->colIndex(p)) == 0) {
                    EXPECT_EQ(A->value(p), 0.0);
                }
            }
            for (long j = 0; j < A->planLength(); ++j) {
                long s = A->planEntry(j);
                ASSERT_NE(s, Matrix::noSlot);
                // Plan entry j must lead to the row and column of the j-th loaded entry, even
                // though the added zeros shift the positions.
                ASSERT_EQ(A->rowIndex(s), f[j].r);
                ASSERT_EQ(A->colIndex(s), f[j].c);
            }
            VectorDynamic xv(n), y(n), yt(n);
            for (int i = 0; i < n; ++i) xv[i] = x[i];
            A->Multiply(xv, y);
            A->TransposeMult(xv, yt);
            std::vector<double> ay = DenseMultiply(f, x, false), aty = DenseMultiply(f, x, true);
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(y[i], ay[i], 1e-13);
                ASSERT_NEAR(yt[i], aty[i], 1e-13);
            }
        }
        // Two loads with different values but one pattern need a single recording.
        EXPECT_EQ(A->recordCount(), 1);
    }
    CompColMatrix small(0);
    small.SetSymmetricPattern(true);
    Load(small, 4, {{1, 1, 1}, {2, 1, -1}, {2, 2, 4}});
    EXPECT_EQ(small.entryCount(), 5);  // four diagonal entries and (2, 1)
}
