#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/KLU.h"
#include "math/UMF.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

// The largest difference of x from the solution UMFPACK gives for the same
// system, relative to the largest solution entry.
double DiffFromUMF(CompColMatrix& A, Vector& x, Vector& b, int transpose) {
    UMF reference;
    reference.NewMatrix(A);
    VectorDynamic y(b.size());
    reference.Solve(y, b, transpose);
    double diff = 0.0, size = 0.0;
    for (int i = 0; i < b.size(); ++i) {
        diff = std::max(diff, std::fabs(x[i] - y[i]));
        size = std::max(size, std::fabs(y[i]));
    }
    return diff / size;
}

void Fill(Vector& b) {
    for (int i = 0; i < b.size(); ++i) b[i] = std::cos(0.1 * i) + 0.5;
}

}  // namespace

TEST(KLU, AgreesWithUMFPACKOnDeviceAndPdeMatrices) {
    struct Case {
        const char* name;
        int n;
        std::vector<Entry> entries;
    } cases[] = {{"device", 3 * 600, DeviceOperator(600, 0.0)},
                 {"pde", 40 * 40, GridOperator(40, 0.3)},
                 {"pde symmetric", 25 * 25, GridOperator(25)}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompColMatrix A(0);
        Load(A, c.n, c.entries);
        KLU M;
        M.NewMatrix(A);
        VectorDynamic b(c.n), x(c.n);
        Fill(b);
        for (int transpose : {0, 1}) {
            M.Solve(x, b, transpose);
            EXPECT_LT(DiffFromUMF(A, x, b, transpose), 1e-12);
        }
        EXPECT_GT(M.rcond(), 0.0);
    }
}

TEST(KLU, RefactorisedSequenceAgreesAndPatternChangeStartsAgain) {
    const int nodes = 300, n = 3 * nodes;
    CompColMatrix A(0);
    KLU M;
    VectorDynamic b(n), x(n);
    Fill(b);
    // Values that change a little, then by decades (a bias step): the kept
    // pivots serve the first, the second may search them again; every
    // solution must stay exact either way.
    for (double s : {0.0, 0.01, 0.02, 1.5, -3.0}) {
        SCOPED_TRACE(s);
        Load(A, n, DeviceOperator(nodes, s));
        M.NewMatrix(A);
        M.solve(x, b);
        EXPECT_LT(DiffFromUMF(A, x, b, 0), 1e-12);
    }
    EXPECT_EQ(M.symbolicCount(), 1);
    EXPECT_GE(M.refactorCount(), 2);
    // The same size and entry count with one entry moved: a new analysis
    // and a full factorisation, never the old pivots.
    std::vector<Entry> moved = DeviceOperator(nodes, 0.02);
    for (Entry& e : moved)
        if (e.r == 4 && e.c == 1) e.r = 100;
    CompColMatrix B(0);
    Load(B, n, moved);
    ASSERT_EQ(B.entryCount(), A.entryCount());
    long numeric = M.numericCount();
    M.NewMatrix(B);
    EXPECT_EQ(M.symbolicCount(), 2);
    EXPECT_EQ(M.numericCount(), numeric + 1);
    M.solve(x, b);
    EXPECT_LT(DiffFromUMF(B, x, b, 0), 1e-12);
    // The same matrix object reloaded: new values on its pattern hand over
    // the values alone; the moved entry in it, a new analysis again.
    Load(B, n, DeviceOperator(nodes, 0.03));
    M.NewMatrix(B);
    const long stamp = B.layoutStamp();
    Load(B, n, DeviceOperator(nodes, 0.04));
    EXPECT_EQ(B.layoutStamp(), stamp);
    M.NewMatrix(B);
    M.solve(x, b);
    EXPECT_LT(DiffFromUMF(B, x, b, 0), 1e-12);
    EXPECT_EQ(M.symbolicCount(), 3);
    Load(B, n, moved);
    EXPECT_NE(B.layoutStamp(), stamp);
    M.NewMatrix(B);
    EXPECT_EQ(M.symbolicCount(), 4);
    M.solve(x, b);
    EXPECT_LT(DiffFromUMF(B, x, b, 0), 1e-12);
}

TEST(KLU, EmptySystemAfterALargerOneFreesTheFactors) {
    CompColMatrix A(0);
    Load(A, 25, GridOperator(5));
    KLU M;
    M.NewMatrix(A);
    CompColMatrix E(0);
    Load(E, 0, {});
    M.NewMatrix(E);
    VectorDynamic none(0);
    M.solve(none, none);  // nothing to do, and no old factors used
    VectorDynamic b(25), x(25);
    b = 1.0;
    EXPECT_EXIT({ dup2(2, 1); M.solve(x, b); }, ::testing::ExitedWithCode(1), "incompatible matrix dimensions");
    // The same matrix again is analysed afresh.
    M.NewMatrix(A);
    EXPECT_EQ(M.symbolicCount(), 2);
    M.solve(x, b);
    EXPECT_LT(DiffFromUMF(A, x, b, 0), 1e-12);
}

TEST(KLU, SingularMatrixThrowsAndLeavesNoFactorisation) {
    CompColMatrix A(0);
    KLU M;
    VectorDynamic b(2), x(2);
    b = 1.0;
    // Singular from the start, and singular on a pattern refactorised
    // before (the kept pivots must not hide the zero pivot).
    Load(A, 2, {{1, 1, 1}, {2, 2, 1}, {1, 2, 1}, {2, 1, 1}});
    EXPECT_THROW(M.NewMatrix(A), NumericalError);
    Load(A, 2, {{1, 1, 2}, {2, 2, 1}, {1, 2, 1}, {2, 1, 1}});
    M.NewMatrix(A);
    Load(A, 2, {{1, 1, 1}, {2, 2, 1}, {1, 2, 1}, {2, 1, 1}});
    try {
        M.NewMatrix(A);
        FAIL();
    } catch (const NumericalError& e) {
        EXPECT_STREQ(e.what(), "Error in KLU numeric factorization");
    }
    EXPECT_THROW(M.solve(x, b), NumericalError);
    Load(A, 2, {{1, 1, 1}, {2, 2, 2}, {1, 2, 0}, {2, 1, 0}});
    M.NewMatrix(A);
    M.solve(x, b);
    EXPECT_EQ(x[1], 0.5);
}

TEST(KLU, VerbosityTwoPrintsTheConditionEstimate) {
    CompColMatrix A(0);
    // Nearly dependent rows: row scaling cannot hide the small pivot.
    Load(A, 2, {{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1 + 1e-8}});
    KLU M;
    int saved = simopts.verbosity;
    simopts.verbosity = 2;
    out::Capture cap;
    M.NewMatrix(A);
    simopts.verbosity = saved;
    EXPECT_LT(M.rcond(), 1e-7);
    ASSERT_EQ(cap.out.rfind("KLU RCOND ", 0), 0u) << cap.out;
    EXPECT_NEAR(std::stod(cap.out.substr(10)), M.rcond(), 1e-6 * M.rcond());
}
