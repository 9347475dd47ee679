// Sizes a problem decides, asked past what the containers hold at first:
// each either grows or throws TervanError naming the limit and what was
// asked for; none ends the process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DenseMatrix.h"
#include "math/EqnMap.h"
#include "math/IntBlock.h"
#include "math/Iterate.h"
#include "math/Preconditioner.h"
#include "math/Stiff.h"
#include "math/Vector.h"
#include "shell/Error.h"

namespace {

// One request and its expected outcome. The request is a callable so that a throwing constructor
// runs inside the loop's try block and not while the table is being built.
struct LimitCase {
    const char* what;
    std::function<void()> ask;
    // Empty: the container grows and `ask` checks the result itself.
    std::string error;
};

}  // namespace

// Builds the table of requests first and runs them in the loop at the end. Growing cases check
// their own results inside the callable; refusing cases are compared with the exact message and
// error code.
TEST(SizeLimits, EachFormerLimitGrowsOrThrows) {
    // Longer than the 257 values asked for below, so the array covers the whole requested range.
    // One case captures it by reference, so it has to outlive the table.
    double values[300] = {};
    const std::vector<LimitCase> cases = {
        {"equation map: eleven vector solutions on bricks, 264 positions",
         [] {
             EqnMap m;
             m.SetDimension(3);
             // Eleven vector solutions of 3 components on 8 nodes take 11 * 3 * 8 = 264 positions.
             // The offset one past the last solution equals that total.
             m.SetSize(std::vector<bool>(11, true), 8);
             EXPECT_EQ(m.total(), 264);
             EXPECT_EQ(m.offset(11), 264);
             // Position 263 is the last one, as positions count from 0, while the entries of an
             // IntBlock count from 1.
             m.rows(263) = IntBlock(2);
             m.rows(263)[1] = 0;
             m.rows(263)[2] = 5;
             int map[6] = {0, 0, 0, 0, 0, 9};
             // Each equation number is replaced by the map's value at that index, so the 5 stored
             // above becomes map[5] = 9.
             m.ChangeRow(263, map);
             EXPECT_EQ(m.rows(263)[2], 9);
             // A smaller layout afterwards keeps the grown tables.
             m.SetSize({true, false}, 4);
             // The dimension is still 3: the vector solution takes 3 * 4 positions and the scalar
             // one 4, together 16.
             EXPECT_EQ(m.total(), 16);
         },
         ""},
        {"equation map: negative block length", [] { EqnMap().SetSize({false}, -1); },
         "an equation map takes no negative block length or dimension (asked for -1 positions of dimension 1)"},
        {"batch vector of 257", [] { VectorStatic v(257); },
         "static vector created too large: 257 values asked for, a batch vector holds 256"},
        {"batch vector copied from 257 values", [&values] { VectorStatic v(values, 257); },
         "static vector created too large: 257 values asked for, a batch vector holds 256"},
        {"batch vector resized to 300",
         [] {
             // 256 is the largest length accepted, so only the resize can throw.
             VectorStatic v(256);
             v.ReSize(300);
         },
         "static vector created too large: 300 values asked for, a batch vector holds 256"},
        {"batch vector assigned 257 values",
         [] {
             // A dynamic vector may hold 257 values; the limit applies when they are assigned to
             // the batch vector.
             VectorDynamic d(257);
             VectorStatic v(0);
             v = d;
         },
         "static vector created too large: 257 values asked for, a batch vector holds 256"},
        {"equation-number block of 257", [] { IntBlock b(257); },
         "IntBlocks have limited length: 257 entries asked for, a block holds 256"},
        {"element block of 300 solution blocks",
         [] {
             // With blocks of length 0 the matrix itself has no rows, so this exercises only the
             // growth of the block tables, and the offset past 400 empty blocks stays 0.
             SingleStiff s(300, 0);
             s.SetSize(400, 0);
             EXPECT_EQ(s.blocks(), 400);
             EXPECT_EQ(s.offset(400), 0);
             Stiff t(2, 1, 3);
             // Shrinks to one block before growing, so the growth starts from a size below the
             // constructed one.
             t.SetSize(1, 0);
             t.SetSize(500, 0);
             EXPECT_EQ(t.blocks(), 500);
         },
         ""},
        {"batched element matrix of 300 rows",
         [] {
             VectorDense d(300, 1, 2);
             // The entry pointer is checked before it is dereferenced; a failed ASSERT leaves only
             // this lambda, and the loop goes on with the next case.
             ASSERT_NE(d.entry(299, 0), nullptr);
             (*d.entry(299, 0))[1] = 7.0;
             // Turns 300 by 1 into 1 by 300, so the value written at (299, 0) has to be found at
             // (0, 299).
             d.Transpose();
             EXPECT_EQ(d.rowCount(), 1);
             EXPECT_EQ(d.colCount(), 300);
             ASSERT_NE(d.entry(0, 299), nullptr);
             EXPECT_EQ((*d.entry(0, 299))[1], 7.0);
         },
         ""},
        {"batched element matrix of depth 257", [] { VectorDense d(2, 2, 257); },
         "maximum depth exceeded for a stiffness matrix: 257 asked for, at most 256"},
        {"batched element matrix grown by SetSize",
         [] {
             VectorDense d(2, 2, 1);
             d.SetSize(3, 2);
         },
         "can only shrink matrices with setsize: rows: 3 asked for, at most 2"},
        {"dense block of 257 columns", [] { SingleDense d(4, 257); },
         "too many colums for a single block!: 257 asked for, at most 256"},
        {"dense block grown by SetSize",
         [] {
             SingleDense d(4, 3);
             d.SetSize(5, 3);
         },
         "can only shrink matrices with setsize: rows: 5 asked for, at most 4"},
        {"dense block transposed into more rows than it holds",
         [] {
             SingleDense d(2, 3);
             d.Transpose();
         },
         "can only shrink matrices with Transpose: rows: 3 asked for, at most 2"},
        {"dense block of 300 rows transposed into 300 columns",
         [] {
             // The result would be 2 by 300. Its 2 rows fit into t, so what is refused is the 300
             // source rows that would become columns.
             SingleDense d(300, 2);
             SingleDense t(2, 2);
             t.CopyTranspose(d);
         },
         "can only transpose matrices of at most 256 rows: rows: 300 asked for, at most 256"},
        {"element block whose matrix would grow",
         [] {
             // Two blocks of length 2 give 4 rows and three would need 6. Block tables can grow,
             // but the matrix behind them cannot.
             SingleStiff s(2, 2);
             s.SetSize(3, 2);
         },
         "can only shrink matrices with setsize: rows: 6 asked for, at most 4"},
        {"GMRES restart of 40 on a 30 by 30 Jordan-like matrix",
         [] {
             // Unit diagonal (the diagonal preconditioner is the identity)
             // and 1 below it: full GMRES needs all 30 steps, a restart of
             // 10 (the storage made at first) stalls.
             std::vector<Entry> e;
             for (int i = 1; i <= 30; ++i) {
                 e.push_back({i, i, 1.0});
                 if (i > 1) e.push_back({i, i - 1, 1.0});
             }
             CompColMatrix A(0);
             Load(A, 30, e);
             Preconditioner M;
             M.NewMatrix(A);
             double resid[2];
             for (int k = 0; k < 2; ++k) {
                 GMRes it;
                 // A restart of 40 exceeds the 30 unknowns, so that run never restarts; the run
                 // with 10 has to.
                 it.SetRestart(k == 0 ? 40 : 10);
                 it.SetTolerance(1e-12);
                 it.SetMaxIter(30);
                 VectorDynamic b(30), x(30);
                 b = 1.0;
                 resid[k] = it.Solve(A, M, b, x);
                 if (k == 0) {
                     EXPECT_NEAR(x[1], 0.0, 1e-9);  // x0 = 1, x0 + x1 = 1
                 }
             }
             // A new solver starts with a restart length of 6, which is why both runs set their
             // own.
             EXPECT_EQ(GMRes().restart(), 6);
             // The bounds lie four decades apart, so the full and the restarted run cannot both
             // pass by landing on a similar residual.
             EXPECT_LT(resid[0], 1e-10);
             EXPECT_GT(resid[1], 1e-6);
         },
         ""},
        {"GMRES restart of 0", [] { GMRes().SetRestart(0); },
         "GMRes needs a restart length of at least 1, not 0"},
    };
    for (const LimitCase& c : cases) {
        // Names the case in every failure reported below, including those raised inside the
        // callable.
        SCOPED_TRACE(c.what);
        if (c.error.empty()) {
            EXPECT_NO_THROW(c.ask());
            continue;
        }
        try {
            c.ask();
            // Reached only when the request returns normally. It records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const TervanError& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(e.Code(), (std::vector<std::string>{"TERVAN", "SIZE"}));
        }
    }
}

// The direct solvers take 32-bit indices: a size or entry count past them is
// refused with the counts, never cast.
TEST(SizeLimits, DirectSolverIndicesAreCheckedNotCast) {
    // One more than the largest signed 32-bit value; a cast to 32 bits would typically turn it
    // into -2147483648.
    const long big = 2147483648L;
    // Both counts exactly at the limit are still accepted. Only numbers are passed, so no system
    // of that size is built.
    EXPECT_NO_THROW(CheckDirectSolverIndices(2147483647L, 2147483647L));
    // Each pair puts just one count past the limit, so the equation check and the entry check are
    // tested separately.
    for (auto [n, entries] : {std::pair<long, long>{big, 10}, {10, big}}) {
        try {
            CheckDirectSolverIndices(n, entries);
            ADD_FAILURE() << n << " " << entries << " accepted";
        } catch (const TervanError& e) {
            EXPECT_EQ(std::string(e.what()), "a system of " + std::to_string(n) + " equations and " +
                                                 std::to_string(entries) +
                                                 " matrix entries is too large for the direct solvers' 32-bit "
                                                 "indices (at most 2147483647 of each)");
        }
    }
}
