#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/KLU.h"
#include "math/UMF.h"
#include "shell/Error.h"

namespace {

// Factorisations (with or without a pivot search) and reuses of the
// library the last matrix went to.
long Factorisations(const DirectSolver& M) {
    return M.klu() ? M.klu()->numericCount() + M.klu()->refactorCount() : M.umf()->numericCount();
}
long Reuses(const DirectSolver& M) { return M.klu() ? M.klu()->reuseCount() : M.umf()->reuseCount(); }

// The largest difference between M's solution of A x = b and a fresh
// solver's, relative to the largest entry of the fresh one.
double DiffFromFresh(DirectSolver& M, CompColMatrix& A, Vector& b) {
    const int n = b.size();
    VectorDynamic x(n), fresh(n);
    DirectSolver F;
    F.NewMatrix(A);
    F.solve(fresh, b);
    M.solve(x, b);
    double d = 0.0, size = 0.0;
    for (int i = 0; i < n; ++i) {
        d = std::max(d, std::fabs(x[i] - fresh[i]));
        size = std::max(size, std::fabs(fresh[i]));
    }
    return d / size;
}

// A device matrix KLU factorises and a 3D grid UMFPACK takes.
struct LibraryCase {
    const char* name;
    int n;
    std::vector<Entry> entries;
};
std::vector<LibraryCase> LibraryCases() {
    return {{"klu", 3 * 300, DeviceOperator(300, 0.3)}, {"umfpack", 12 * 12 * 12, GridOperator3(12)}};
}

}  // namespace

// Small systems go to KLU, large ones to UMFPACK, and a change of size
// across the limit (either way, or to an empty system) keeps nothing of
// the other library's factorisation.
TEST(DirectSolver, SizePicksTheLibraryAndSwitchingKeepsNothing) {
    const int big = 150, small = 20;
    ASSERT_GE(big * big, DirectSolver::kKluLimit);
    ASSERT_LT(small * small, DirectSolver::kKluLimit);
    CompColMatrix S(0), L(0), E(0);
    Load(S, small * small, GridOperator(small, 0.1));
    Load(L, big * big, GridOperator(big, 0.1));
    Load(E, 0, {});
    DirectSolver M;
    VectorDynamic bs(small * small), xs(small * small), bl(big * big), xl(big * big);
    bs = 1.0;
    bl = 1.0;
    auto residual = [](const std::vector<Entry>& e, const Vector& x, const Vector& b) {
        std::vector<double> xv(x.data(), x.data() + x.size());
        std::vector<double> ax = DenseMultiply(e, xv, false);
        double r = 0.0, size = 0.0;
        for (int i = 0; i < b.size(); ++i) {
            r = std::max(r, std::fabs(ax[i] - b[i]));
            size = std::max(size, std::fabs(x[i]));
        }
        return r / size;  // the operator's entries are of order one
    };
    for (Matrix* A : {static_cast<Matrix*>(&S), static_cast<Matrix*>(&L), static_cast<Matrix*>(&E),
                      static_cast<Matrix*>(&S), static_cast<Matrix*>(&L)}) {
        M.NewMatrix(*A);
        if (A == &L) {
            EXPECT_EQ(M.klu(), nullptr);
            ASSERT_NE(M.umf(), nullptr);
            M.solve(xl, bl);
            EXPECT_LT(residual(GridOperator(big, 0.1), xl, bl), 1e-12);
        } else {
            EXPECT_EQ(M.umf(), nullptr);
            ASSERT_NE(M.klu(), nullptr);
            if (A == &S) {
                EXPECT_EQ(M.klu()->symbolicCount(), 1);  // a fresh solver after every switch
                M.trans_solve(xs, bs);
                std::vector<double> xv(xs.data(), xs.data() + xs.size());
                std::vector<double> atx = DenseMultiply(GridOperator(small, 0.1), xv, true);
                for (int i = 0; i < bs.size(); ++i) EXPECT_NEAR(atx[i], 1.0, 1e-12);
            } else {
                VectorDynamic none(0);
                M.solve(none, none);
            }
        }
    }
}

// A small pattern that fills in heavily (a 3D grid) goes to UMFPACK.
TEST(DirectSolver, HeavyFillGoesToUMFPACKEvenWhenSmall) {
    const int m = 15, n = m * m * m;
    std::vector<Entry> e = GridOperator3(m);
    CompColMatrix A(0);
    Load(A, n, e);
    DirectSolver M;
    M.NewMatrix(A);
    EXPECT_EQ(M.klu(), nullptr);
    ASSERT_NE(M.umf(), nullptr);
    M.NewMatrix(A);  // the same pattern keeps UMFPACK's analysis
    EXPECT_EQ(M.umf()->symbolicCount(), 1);
    VectorDynamic b(n), x(n);
    b = 1.0;
    M.solve(x, b);
    std::vector<double> ax = DenseMultiply(e, std::vector<double>(x.data(), x.data() + n), false);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(ax[i], 1.0, 1e-12);
}

// A matrix equal to the last one factorised keeps its factors; one changed
// entry (or a new pattern) factorises again. Either way the solution is the
// one a fresh solver gives, for both libraries.
TEST(DirectSolver, EqualMatrixKeepsItsFactorsAndAChangedEntryRefactorises) {
    for (const LibraryCase& c : LibraryCases()) {
        SCOPED_TRACE(c.name);
        CompColMatrix A(0);
        DirectSolver M;
        VectorDynamic b(c.n);
        for (int i = 0; i < c.n; ++i) b[i] = std::cos(0.1 * i) + 0.5;
        std::vector<Entry> e = c.entries;
        Load(A, c.n, e);
        M.NewMatrix(A);
        ASSERT_EQ(c.name[0] == 'k', M.klu() != nullptr);
        EXPECT_EQ(Factorisations(M), 1);
        // The same values loaded again: no factorisation, the same answer.
        Load(A, c.n, e);
        M.NewMatrix(A);
        EXPECT_EQ(Factorisations(M), 1);
        EXPECT_EQ(Reuses(M), 1);
        EXPECT_EQ(DiffFromFresh(M, A, b), 0.0);
        // One entry changed, by a little: a factorisation that sees it.
        e[7].v *= 1.0 + 1e-9;
        Load(A, c.n, e);
        M.NewMatrix(A);
        EXPECT_EQ(Factorisations(M), 2);
        EXPECT_EQ(Reuses(M), 1);
        EXPECT_LT(DiffFromFresh(M, A, b), 1e-12);
        // The same size and entry count with one entry moved: never the old
        // factors.
        std::vector<Entry> moved = e;
        moved[7].r = moved[7].r == 1 ? 2 : 1;
        CompColMatrix B(0);
        Load(B, c.n, moved);
        M.NewMatrix(B);
        EXPECT_EQ(Reuses(M), 1);
        EXPECT_LT(DiffFromFresh(M, B, b), 1e-12);
    }
}

// A failed factorisation is never kept for a later, equal matrix.
TEST(DirectSolver, SingularMatrixIsNotReusedWhenLoadedAgain) {
    for (int m : {5, 12}) {
        SCOPED_TRACE(m);
        const int n = m * m * (m == 12 ? m : 1);
        std::vector<Entry> e = m == 12 ? GridOperator3(m) : GridOperator(m);
        for (Entry& x : e)
            if (x.r == 3 || x.c == 3) x.v = 0.0;  // row and column 3 all zero
        CompColMatrix A(0);
        Load(A, n, e);
        DirectSolver M;
        for (int k = 0; k < 2; ++k) EXPECT_THROW(M.NewMatrix(A), NumericalError);
        VectorDynamic b(n), x(n);
        b = 1.0;
        EXPECT_THROW(M.solve(x, b), NumericalError);
    }
}

// The two stage matrices of a linear TR-BDF2 anneal alternate: each keeps
// its own factorisation, and every solve is exactly a fresh solver's. A
// changed value factorises again (into the slot of the matrix not used
// last), and a failed factorisation neither survives nor costs the kept one.
TEST(DirectSolver, AlternatingMatricesKeepOneFactorisationEach) {
    for (const LibraryCase& c : LibraryCases()) {
        SCOPED_TRACE(c.name);
        // B: the same pattern, a larger diagonal (the other stage's mass
        // coefficient).
        std::vector<Entry> a = c.entries, bEntries = c.entries;
        for (Entry& x : bEntries)
            if (x.r == x.c) x.v *= 1.5;
        CompColMatrix A(0), B(0);
        Load(A, c.n, a);
        Load(B, c.n, bEntries);
        DirectSolver M;
        VectorDynamic b(c.n);
        for (int i = 0; i < c.n; ++i) b[i] = std::sin(0.2 * i) + 1.5;
        // Two Newton iterations per stage (the second loads the same
        // matrix), then single loads.
        for (CompColMatrix* m : {&A, &A, &B, &B, &A, &A, &B, &B, &A, &B, &A}) {
            M.NewMatrix(*m);
            ASSERT_EQ(c.name[0] == 'k', M.klu() != nullptr);
            EXPECT_EQ(DiffFromFresh(M, *m, b), 0.0);
        }
        EXPECT_EQ(Factorisations(M), 2);
        EXPECT_EQ(Reuses(M), 9);

        // A changed by one entry: factorised in B's slot (A's is the one
        // used last), so A is still kept.
        std::vector<Entry> changed = a;
        changed[7].v *= 1.0 + 1e-9;
        CompColMatrix C(0);
        Load(C, c.n, changed);
        M.NewMatrix(C);
        EXPECT_EQ(Factorisations(M), 3);
        EXPECT_LT(DiffFromFresh(M, C, b), 1e-12);
        M.NewMatrix(A);
        EXPECT_EQ(Factorisations(M), 3);
        EXPECT_EQ(DiffFromFresh(M, A, b), 0.0);

        // A singular matrix of the same pattern: no factors to solve with,
        // none kept for it when it comes again, and A still kept.
        std::vector<Entry> singular = a;
        for (Entry& x : singular)
            if (x.r == 3 || x.c == 3) x.v = 0.0;
        CompColMatrix S(0);
        Load(S, c.n, singular);
        VectorDynamic x(c.n);
        for (int k = 0; k < 2; ++k) {
            EXPECT_THROW(M.NewMatrix(S), NumericalError);
            EXPECT_THROW(M.solve(x, b), NumericalError);
        }
        const long before = Factorisations(M);
        M.NewMatrix(A);
        EXPECT_EQ(Factorisations(M), before);
        EXPECT_EQ(DiffFromFresh(M, A, b), 0.0);
    }
}
