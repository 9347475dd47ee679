#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/KLU.h"
#include "math/UMF.h"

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
