#include <gtest/gtest.h>

#include <SuiteSparse_config.h>
#include <malloc.h>

#include <vector>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/FactorMemory.h"
#include "math/UMF.h"

namespace {

void* Take(size_t n) { return SuiteSparse_config.malloc_func(n); }
void* Resize(void* p, size_t n) { return SuiteSparse_config.realloc_func(p, n); }
void Give(void* p) { SuiteSparse_config.free_func(p); }

}  // namespace

TEST(FactorMemory, AFreedLargeBlockServesTheNextLargeRequestOfItsScope) {
    FactorMemory::Install();
    const size_t big = 3 * FactorMemory::kLarge;
    struct Case {
        const char* what;
        size_t freed, asked;
        bool same;  // the request gets the freed block
    } cases[] = {
        {"the same size", big, big, true},
        {"a larger request grows the kept block", big, 2 * big, true},
        {"a request a quarter of the block or less", 8 * big, big, false},
        {"small blocks are the C library's", FactorMemory::kLarge / 4, FactorMemory::kLarge / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = FactorMemory::ReusedBlocks();
        FactorMemory scope;
        void* p = Take(c.freed);
        ASSERT_NE(p, nullptr);
        Give(p);
        void* q = Take(c.asked);
        ASSERT_NE(q, nullptr);
        ASSERT_GE(malloc_usable_size(q), c.asked);
        EXPECT_EQ(FactorMemory::ReusedBlocks() - before, c.same ? 1 : 0);
        if (c.same && c.asked == c.freed) {
            EXPECT_EQ(q, p);
        }
        static_cast<char*>(q)[c.asked - 1] = 1;  // the whole request is usable
        if (c.same) {
            // A block handed out again keeps its size when shrunk: the
            // next refactorisation asks for it again.
            EXPECT_EQ(Resize(q, c.asked / 2), q);
            EXPECT_GE(malloc_usable_size(q), c.asked);
        }
        Give(q);
    }
    // Outside a scope nothing is kept.
    const long before = FactorMemory::ReusedBlocks();
    void* p = Take(big);
    Give(p);
    void* q = Take(big);
    Give(q);
    EXPECT_EQ(FactorMemory::ReusedBlocks(), before);
}

TEST(FactorMemory, RefactorisationsInPlaceSolveAsFreshFactorisations) {
    // An 80 x 80 grid's factorisation needs a working block above the
    // threshold; each matrix differs from the one before, so the solver
    // refactorises its slot in place and the block is handed on.
    const int m = 80, n = m * m;
    std::vector<Entry> e = GridOperator(m, 0.3);
    CompColMatrix A(0);
    UMF kept;
    VectorDynamic b(n), x(n), y(n);
    for (int i = 0; i < n; ++i) b[i] = 1.0 + i % 7;
    const long before = FactorMemory::ReusedBlocks();
    for (int round = 0; round < 4; ++round) {
        for (Entry& entry : e)
            if (entry.r == entry.c) entry.v += 0.25 * (round + 1);
        Load(A, n, e);
        kept.NewMatrix(A);
        kept.solve(x, b);
        UMF fresh;
        fresh.NewMatrix(A);
        fresh.solve(y, b);
        for (int i = 0; i < n; ++i) ASSERT_EQ(x[i], y[i]) << "round " << round << ", row " << i;
    }
    EXPECT_EQ(kept.numericCount(), 4);
    EXPECT_GE(FactorMemory::ReusedBlocks() - before, 3);
}
