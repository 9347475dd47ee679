/*
 * Runs the iterative solvers on small systems whose solution is known beforehand, and checks both
 * the solution and the residual they return. Most systems come from a grid operator: a solution is
 * chosen first and the right-hand side is computed from it by a dense product, so no solver takes
 * part in the expected values. The order is the same throughout: load the matrix, hand it to a
 * preconditioner, set tolerance and iteration limit, then solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MathTestUtil.h"
#include "math/Blas.h"
#include "math/CompressedMatrix.h"
#include "math/ILU.h"
#include "math/Preconditioner.h"
#include "math/Iterate.h"
#include "math/UMF.h"

namespace {

// e holds the untransposed entries even when b was built for the transposed system.
struct Problem {
    std::vector<Entry> e;
    int n;
    std::vector<double> xs;  // the exact solution
    std::vector<double> b;
};

// m is the grid's side, so m = 12 gives 144 unknowns. With transpose set, b is the transposed
// matrix times xs, and only TranSolve on the loaded entries gives xs back.
Problem Convection(int m, double c, bool transpose = false) {
    Problem p{GridOperator(m, c), m * m, {}, {}};
    p.xs.resize(p.n);
    for (int i = 0; i < p.n; ++i) p.xs[i] = std::sin(0.3 * i) + 0.5;
    p.b = DenseMultiply(p.e, p.xs, transpose);
    return p;
}

// This is the largest absolute error, not a relative one; the entries of xs lie between -0.5 and
// 1.5.
double MaxError(const Vector& x, const std::vector<double>& xs) {
    double m = 0;
    for (size_t i = 0; i < xs.size(); ++i) m = std::max(m, std::fabs(x[static_cast<int>(i)] - xs[i]));
    return m;
}

}  // namespace

TEST(Iterate, PreCondOnlyWithUMFIsADirectSolve) {
    Problem p = Convection(8, 0.5);
    CompColMatrix A(0);
    Load(A, p.n, p.e);
    UMF M;
    M.NewMatrix(A);
    PreCondOnly it;
    VectorDynamic b = ToVector(p.b), x(p.n);
    EXPECT_LT(it.Solve(A, M, b, x), 1e-14);
    EXPECT_LT(MaxError(x, p.xs), 1e-12);
    VectorDynamic zero(p.n);
    zero = 0.0;
    // A residual relative to a zero right-hand side would be 0 / 0; the solver has to return
    // exactly zero instead. x still holds the previous solution when this call begins.
    EXPECT_EQ(it.Solve(A, M, zero, x), 0.0);
}

// BiCGStab measures against the initial residual, so only an exact zero
// residual ends it at once; GMRes measures against inverse(M) b.
TEST(Iterate, ExactPreconditionerEndsBeforeIterating) {
    CompColMatrix D(0);
    Load(D, 3, {{1, 1, 2}, {2, 2, 4}, {3, 3, 0.5}});
    Preconditioner diag;
    diag.NewMatrix(D);
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<Iterate> it(kind == 0 ? static_cast<Iterate*>(new BiCGStab) : new Blas_BiCGStab);
        it->SetTolerance(1e-10);
        // With no iterations allowed, the answer has to come from the preconditioner alone: 2 / 2,
        // 8 / 4 and 1.5 / 0.5 give x = (1, 2, 3). These values are exact in binary, so the
        // residual can be compared with 0.0.
        it->SetMaxIter(0);
        VectorDynamic b(3), x(3);
        b[0] = 2, b[1] = 8, b[2] = 1.5;
        EXPECT_EQ(it->Solve(D, diag, b, x), 0.0);
        EXPECT_EQ(x[1], 2.0);
        EXPECT_EQ(x[2], 3.0);
    }
    Problem p = Convection(6, 0.2);
    CompColMatrix A(0);
    Load(A, p.n, p.e);
    UMF M;
    M.NewMatrix(A);
    GMRes it;
    it.SetTolerance(1e-10);
    it.SetMaxIter(0);
    VectorDynamic b = ToVector(p.b), x(p.n);
    // The factorisation of a full matrix leaves rounding errors, so this residual is held to a
    // bound instead of to zero.
    EXPECT_LT(it.Solve(A, M, b, x), 1e-10);
    EXPECT_LT(MaxError(x, p.xs), 1e-12);
}

// Every method converges on the nonsymmetric problem with ILU, for the
// system and for its transpose.
TEST(Iterate, KrylovMethodsSolveBothDirections) {
    for (bool tr : {false, true}) {
        Problem p = Convection(12, 0.6, tr);
        CompColMatrix A(0);
        Load(A, p.n, p.e);
        // One factorisation serves all three methods, and the untransposed matrix is loaded in
        // both directions; just b and the solve call differ.
        ILU M;
        M.NewMatrix(A);
        for (int kind = 0; kind < 3; ++kind) {
            std::unique_ptr<Iterate> it(kind == 0   ? static_cast<Iterate*>(new BiCGStab)
                                        : kind == 1 ? static_cast<Iterate*>(new Blas_BiCGStab)
                                                    : new GMRes);
            it->SetTolerance(1e-11);
            it->SetMaxIter(500);
            VectorDynamic b = ToVector(p.b), x(p.n);
            double resid = tr ? it->TranSolve(A, M, b, x) : it->Solve(A, M, b, x);
            EXPECT_LT(resid, 1e-11) << kind << tr;
            EXPECT_LT(MaxError(x, p.xs), 1e-8) << kind << tr;
        }
    }
}

// maxIter 10 with restart 6: a full cycle and a cycle of four columns; the
// result is the preconditioned residual of the x returned.
TEST(Iterate, GMResRestartsAndReportsTheResidualOfItsResult) {
    Problem p = Convection(10, 0.3);
    CompColMatrix A(0);
    Load(A, p.n, p.e);
    Preconditioner M;
    M.NewMatrix(A);
    GMRes it;
    it.SetTolerance(1e-14);
    it.SetMaxIter(10);
    VectorDynamic b = ToVector(p.b), x(p.n);
    double resid = it.Solve(A, M, b, x);
    VectorDynamic Ax(p.n), r(p.n), z(p.n), mb(p.n);
    A.Multiply(x, Ax);
    r = b;
    r -= Ax;
    M.solve(z, r);
    M.solve(mb, b);
    // The expected value is rebuilt from the returned x: the norm of inverse(M) (b - A x) over the
    // norm of inverse(M) b.
    EXPECT_NEAR(resid, blas::nrm2(p.n, z.data()) / blas::nrm2(p.n, mb.data()), 1e-12);
    EXPECT_GT(resid, 1e-3);  // ten steps do not solve it

    // maxIter 0: the initial relative residual of x = inverse(M) b.
    it.SetMaxIter(0);
    VectorDynamic x0(p.n);
    double r0 = it.Solve(A, M, b, x0);
    // z plays two parts here: it is the starting x, and its norm is the denominator of the
    // relative residual.
    M.solve(z, b);
    A.Multiply(z, Ax);
    r = b;
    r -= Ax;
    VectorDynamic mr(p.n);
    M.solve(mr, r);
    EXPECT_NEAR(r0, blas::nrm2(p.n, mr.data()) / blas::nrm2(p.n, z.data()), 1e-12);
}

TEST(Iterate, ScaledSystemGivesTheUnscaledSolution) {
    Problem p = Convection(8, 0.4);
    for (Entry& e : p.e)
        if (e.r % 3 == 0) e.v *= 1e6;  // badly scaled rows
    // The entries changed, so b has to be computed again for xs to remain the solution.
    p.b = DenseMultiply(p.e, p.xs, false);
    CompColMatrix A(0);
    A.SetScale(1);
    Load(A, p.n, p.e);
    ILU M;
    M.NewMatrix(A);
    BiCGStab it;
    it.SetTolerance(1e-12);
    it.SetMaxIter(300);
    VectorDynamic b = ToVector(p.b), x(p.n);
    it.Solve(A, M, b, x);
    EXPECT_LT(MaxError(x, p.xs), 1e-8);
    // Scaling a row multiplies both sides of its equation, so x is unaffected while b is altered
    // in place. Rows count from 1 in the entries, so b[2] belongs to row 3, one of those enlarged
    // above.
    EXPECT_DOUBLE_EQ(b[2], p.b[2] * A.rowScaleFactors()[2]);  // b stays scaled
}
