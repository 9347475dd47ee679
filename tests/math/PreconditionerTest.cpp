/*
 * Checks the preconditioners on small systems: each test loads a matrix, hands it to NewMatrix,
 * then calls solve or trans_solve and compares the answer with hand-worked values, a known
 * solution or the other storage layout. NewMatrix has to follow the load, since it takes its
 * diagonal or factors from the loaded values. The last tests cover a zero pivot and the layouts
 * that ILU and Jacobi refuse.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/ILU.h"
#include "math/Jacobi.h"
#include "math/Preconditioner.h"

namespace {

// Form 0 is the triplet matrix, 1 compressed columns and 2 compressed rows. The ILU test relies on
// this numbering, because it expects mode() to equal the form.
std::unique_ptr<Matrix> MakeForm(int form) {
    if (form == 0) return std::make_unique<Matrix>(0);
    if (form == 1) return std::make_unique<CompColMatrix>(0);
    return std::make_unique<CompRowMatrix>(0);
}

}  // namespace

TEST(Preconditioner, DiagonalOfEveryForm) {
    for (int form = 0; form < 3; ++form) {
        auto A = MakeForm(form);
        Load(*A, 2, {{1, 1, 4}, {1, 2, 1}, {2, 1, 2}, {2, 2, 8}});
        Preconditioner M;
        M.NewMatrix(*A);
        // The inverse diagonal is indexed from 1, while the vectors below start at 0.
        EXPECT_EQ(M.inverseDiagonal()[1], 0.25);
        EXPECT_EQ(M.inverseDiagonal()[2], 0.125);
        VectorDynamic b(2), x(2);
        b = 1.0;
        M.solve(x, b);
        EXPECT_EQ(x[0], 0.25);
        EXPECT_EQ(x[1], 0.125);
        M.trans_solve(x, b);
        EXPECT_EQ(x[1], 0.125);
    }
}

TEST(Jacobi, SolvesWithTheLowerTriangleAndItsTranspose) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 1, 2}, {2, 1, 1}, {2, 2, 4}, {1, 2, 100}});  // (1, 2) is not in the triangle
    Jacobi M;
    M.NewMatrix(A);
    VectorDynamic b(2), x(2);
    // Forward substitution with L = [[2, 0], [1, 4]]: x1 = 2 / 2 = 1, x2 = (5 - 1) / 4 = 1.
    b[0] = 2, b[1] = 5;
    M.solve(x, b);
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(x[1], 1);
    // transpose(L) = [[2, 1], [0, 4]]: x2 = 4 / 4, x1 = (3 - 1) / 2.
    b[0] = 3, b[1] = 4;
    M.trans_solve(x, b);
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(x[1], 1);
}

// A tridiagonal matrix has no fill, so its incomplete factors are exact in
// both modes, for the system and for its transpose.
TEST(ILU, ExactOnATridiagonalMatrixInBothModes) {
    const int n = 12;
    std::vector<Entry> e;
    for (int i = 1; i <= n; ++i) {
        // The diagonal outweighs its row, for example 4.2 against 1.6 + 0.7 in row 12, so
        // elimination without row exchanges meets no small pivot.
        e.push_back({i, i, 3.0 + 0.1 * i});
        if (i > 1) e.push_back({i, i - 1, -1.0 - 0.05 * i});
        if (i < n) e.push_back({i, i + 1, -0.7});
    }
    std::vector<double> xs(n);
    for (int i = 0; i < n; ++i) xs[i] = std::cos(i);
    for (int form = 1; form <= 2; ++form) {
        for (bool tr : {false, true}) {
            auto A = MakeForm(form);
            Load(*A, n, e);
            ILU M;
            M.NewMatrix(*A);
            EXPECT_EQ(M.mode(), form);
            // The right side comes from the entry list, not from the matrix's own product, so an
            // error there cannot hide one in the solve.
            VectorDynamic b = ToVector(DenseMultiply(e, xs, tr)), x(n);
            tr ? M.trans_solve(x, b) : M.solve(x, b);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xs[i], 1e-13) << form << tr << i;
        }
    }
}

// On a matrix with fill the two modes build the same incomplete factors.
TEST(ILU, ColumnAndRowModesAgree) {
    // Convection 0.4 makes the west and east couplings -1.4 and -0.6, so a mix-up of solve and
    // trans_solve would show.
    std::vector<Entry> e = GridOperator(6, 0.4);
    const int n = 36;
    VectorDynamic b(n), x1(n), x2(n);
    for (int i = 0; i < n; ++i) b[i] = 1.0 + i % 5;
    CompColMatrix C(0);
    CompRowMatrix R(0);
    Load(C, n, e);
    Load(R, n, e);
    ILU mc, mr;
    mc.NewMatrix(C);
    mr.NewMatrix(R);
    mc.solve(x1, b);
    mr.solve(x2, b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x1[i], x2[i], 1e-12);
    mc.trans_solve(x1, b);
    mr.trans_solve(x2, b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x1[i], x2[i], 1e-12);
}

TEST(ILU, ZeroPivotGivesNonFiniteValuesSilently) {
    CompColMatrix A(0);
    // Entry (1, 1) is never loaded, so the first pivot is 0 although [[0, 1], [1, 1]] is
    // invertible.
    Load(A, 2, {{1, 2, 1}, {2, 1, 1}, {2, 2, 1}});
    ILU M;
    M.NewMatrix(A);
    VectorDynamic b(2), x(2);
    b = 1.0;
    M.solve(x, b);
    EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

TEST(ILU, RefusedMatrixFormsAreProgrammingErrors) {
    Matrix T(0);
    Load(T, 1, {{1, 1, 1}});
    CompRowMatrix R(0);
    Load(R, 1, {{1, 1, 1}});
    // The statement runs in a child process, and gtest matches only its stderr, so stdout is
    // redirected there first.
    EXPECT_EXIT({ dup2(2, 1); ILU().NewMatrix(T); }, ::testing::ExitedWithCode(1), "Can't do ILU on Triplet Matrices");
    EXPECT_EXIT({ dup2(2, 1); Jacobi().NewMatrix(R); }, ::testing::ExitedWithCode(1),
                "Can't do ILU on non CompCol Matrices");
}
