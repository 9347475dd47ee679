#include <gtest/gtest.h>

#include <umfpack.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/KLU.h"
#include "math/UMF.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

TEST(UMF, SymbolicAnalysisIsReusedWhilePatternHolds) {
    CompColMatrix A(0);
    std::vector<Entry> e = GridOperator(5);
    Load(A, 25, e);
    UMF M;
    M.NewMatrix(A);
    M.NewMatrix(A);
    EXPECT_EQ(M.symbolicCount(), 1);
    EXPECT_EQ(M.numericCount(), 1);  // the same values keep their factors
    EXPECT_EQ(M.reuseCount(), 1);
    // New values, same pattern (a replayed load).
    for (Entry& x : e) x.v *= 2;
    Load(A, 25, e);
    M.NewMatrix(A);
    EXPECT_EQ(M.symbolicCount(), 1);
    EXPECT_EQ(M.numericCount(), 2);
    // Same size and entry count, one entry moved to another row.
    std::vector<Entry> moved = GridOperator(5);
    for (Entry& x : moved)
        if (x.r == 1 && x.c == 2) x.r = 10;
    CompColMatrix B(0);
    Load(B, 25, moved);
    ASSERT_EQ(B.entryCount(), A.entryCount());
    M.NewMatrix(B);
    EXPECT_EQ(M.symbolicCount(), 2);
}

TEST(UMF, TransposeSolve) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 1, 1}, {1, 2, 2}, {2, 2, 1}});
    UMF M;
    M.NewMatrix(A);
    VectorDynamic b(2), x(2);
    b[0] = 1, b[1] = 3;
    M.trans_solve(x, b);
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 1);
    M.solve(x, b);  // [[1, 2], [0, 1]] x = (1, 3)
    EXPECT_DOUBLE_EQ(x[0], -5);
    EXPECT_DOUBLE_EQ(x[1], 3);
}

TEST(UMF, SingularMatrixThrowsAndLeavesNoFactorisation) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 1, 1}, {2, 1, 1}});  // column 2 is zero
    UMF M;
    out::Capture cap;
    try {
        M.NewMatrix(A);
        FAIL();
    } catch (const NumericalError& e) {
        EXPECT_STREQ(e.what(), "Error in UMFPACK numeric factorization");
    }
    EXPECT_NE(cap.out.find("singular"), std::string::npos);
    VectorDynamic b(2), x(2);
    b = 1.0;
    EXPECT_THROW(M.solve(x, b), NumericalError);
    // A later regular matrix factorises normally.
    Load(A, 2, {{1, 1, 1}, {2, 2, 1}});
    M.NewMatrix(A);
    M.solve(x, b);
    EXPECT_EQ(x[1], 1);
}

TEST(UMF, WrongVectorLengthIsAProgrammingError) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 1, 1}, {2, 2, 1}});
    UMF M;
    M.NewMatrix(A);
    VectorDynamic b(3), x(2);
    b = 1.0;
    EXPECT_EXIT({ dup2(2, 1); M.solve(x, b); }, ::testing::ExitedWithCode(1),
                "Error in UMFPACK:  incompatible matrix dimensions");
}

TEST(UMF, EmptySystemAfterALargerOneFreesItsFactorisation) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 1, 2}, {2, 2, 4}});
    UMF M;
    M.NewMatrix(A);
    CompColMatrix E(0);
    Load(E, 0, {});
    M.NewMatrix(E);
    VectorDynamic none(0), empty(0);
    M.solve(none, empty);  // the 0x0 system: nothing to do, no stale factors
    EXPECT_EQ(none.size(), 0);
    // Back to a regular system: factorised anew and solved.
    M.NewMatrix(A);
    VectorDynamic b(2), x(2);
    b[0] = 2, b[1] = 8;
    M.solve(x, b);
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 2);
}

TEST(UMF, ReportsItsConditionEstimateAtVerbosityTwo) {
    CompColMatrix A(0);
    // Nearly singular whatever the row scaling: its condition estimate is
    // about 1e-8.
    Load(A, 2, {{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1 + 1e-8}});
    UMF M;
    const int verbosity = simopts.verbosity;
    {
        out::Capture quiet;
        M.NewMatrix(A);
        EXPECT_EQ(quiet.out.find("RCOND"), std::string::npos);
    }
    simopts.verbosity = 2;
    out::Capture loud;
    M.NewMatrix(A);
    simopts.verbosity = verbosity;
    const size_t at = loud.out.find("UMFPACK RCOND ");
    ASSERT_NE(at, std::string::npos) << loud.out;
    const double rcond = std::strtod(loud.out.c_str() + at + 14, nullptr);
    EXPECT_GT(rcond, 1e-9);
    EXPECT_LT(rcond, 1e-7);
}

TEST(UMF, ZeroEntriesStayOutOfTheFactorisationUntilTheyHoldAValue) {
    // A grid operator with extra entries (k, k + 2) that hold exact zeros
    // first: the factorisation is that of the operator alone, bit for bit.
    // Once they hold values the pattern grows (a new analysis) and the
    // solution is the new matrix's; back at zero they stay in the pattern.
    const int m = 12, n = m * m;
    const std::vector<Entry> grid = GridOperator(m, 0.3);
    auto withExtra = [&](double v) {
        std::vector<Entry> e = grid;
        for (int k = 1; k + 2 <= n; k += 5) e.push_back({k, k + 2, v});
        return e;
    };
    VectorDynamic b(n), x(n), expected(n);
    for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
    auto fresh = [&](const std::vector<Entry>& e) {
        CompColMatrix F(0);
        Load(F, n, e);
        UMF P;
        P.NewMatrix(F);
        P.solve(expected, b);
    };
    auto maxDiff = [&] {
        double d = 0.0;
        for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(x[i] - expected[i]));
        return d;
    };
    CompColMatrix A(0);
    UMF M;
    struct Step {
        double value;
        long analyses;
    };
    for (const Step& s : {Step{0.0, 1}, Step{0.5, 2}, Step{-0.25, 2}, Step{0.0, 2}}) {
        Load(A, n, withExtra(s.value));
        M.NewMatrix(A);
        M.solve(x, b);
        EXPECT_EQ(M.symbolicCount(), s.analyses) << s.value;
        if (s.value == 0.0 && s.analyses == 1) {
            fresh(grid);  // the operator without the extra entries
            EXPECT_EQ(maxDiff(), 0.0);
        } else {
            fresh(withExtra(s.value));
            EXPECT_LT(maxDiff(), 1e-12) << s.value;
        }
    }
}

// A solve back-substitutes once and keeps the answer when its componentwise
// backward error is within the bar (here a loose one, so that the plain road
// is taken); otherwise it solves again with the library's refinement. Both roads must answer the system to its backward
// error, in both directions, on the device matrix (rows over many decades)
// and an unsymmetric grid.
TEST(UMF, SolveRefinesOnlyWhenTheBackwardErrorIsAboveTheBar) {
    const int n = 3 * 40;
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int order;
    } cases[] = {{"device", DeviceOperator(n / 3, 0.3), n}, {"grid", GridOperator(12, 0.4), 144}};
    const double loose = 1e-14;
    for (const Case& c : cases)
        for (double bar : {loose, 0.0})
            for (int transpose : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + (bar == 0.0 ? " forced" : " plain") + " transpose " +
                             std::to_string(transpose));
                CompColMatrix A(0);
                ASSERT_EQ(Load(A, c.order, c.entries), 0);
                UMF M;
                M.SetBackwardBar(bar);
                M.NewMatrix(A);
                std::vector<double> want(static_cast<size_t>(c.order));
                for (int i = 0; i < c.order; ++i) want[static_cast<size_t>(i)] = std::cos(0.7 * i) * (1 + i % 5);
                const std::vector<double> rhs = DenseMultiply(c.entries, want, transpose != 0);
                VectorDynamic b = ToVector(rhs), x(c.order);
                M.Solve(x, b, transpose);
                EXPECT_EQ(M.refinedCount(), bar == 0.0 ? 1 : 0);
                // The answer's componentwise backward error, measured here.
                std::vector<double> r = rhs, d(rhs.size());
                for (size_t i = 0; i < d.size(); ++i) d[i] = std::fabs(rhs[i]);
                for (const Entry& e : c.entries) {
                    const size_t row = static_cast<size_t>(transpose ? e.c - 1 : e.r - 1);
                    const double t = e.v * x[transpose ? e.r - 1 : e.c - 1];
                    r[row] -= t;
                    d[row] += std::fabs(t);
                }
                double omega = 0.0;
                for (size_t i = 0; i < d.size(); ++i) omega = std::max(omega, std::fabs(r[i]) / d[i]);
                EXPECT_LE(omega, loose);
                // The device's transpose has columns over many decades: its
                // answer is only as good as its backward error says.
                if (transpose && std::string(c.name) == "device") continue;
                for (int i = 0; i < c.order; ++i)
                    EXPECT_NEAR(x[i], want[static_cast<size_t>(i)], 1e-9 * std::fabs(want[static_cast<size_t>(i)]) + 1e-12);
            }
}

namespace {

// The library's own solve with its default controls (iterative refinement
// included) of the sorted compressed-column form of the entries.
struct LibrarySolve {
    std::vector<double> x;
    double omega1, omega2, taken, attempted;
};

LibrarySolve SolveByLibrary(int n, const std::vector<Entry>& entries, const std::vector<double>& b, int transpose) {
    std::map<std::pair<int, int>, double> byColumn;
    for (const Entry& e : entries) byColumn[{e.c - 1, e.r - 1}] += e.v;
    std::vector<int> start(static_cast<size_t>(n) + 1, 0), row;
    std::vector<double> value;
    for (const auto& [cr, v] : byColumn) {
        ++start[static_cast<size_t>(cr.first) + 1];
        row.push_back(cr.second);
        value.push_back(v);
    }
    for (int j = 0; j < n; ++j) start[static_cast<size_t>(j) + 1] += start[static_cast<size_t>(j)];
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    void* symbolic = nullptr;
    void* numeric = nullptr;
    LibrarySolve out;
    out.x.resize(static_cast<size_t>(n));
    EXPECT_EQ(umfpack_di_symbolic(n, n, start.data(), row.data(), value.data(), &symbolic, control, info), UMFPACK_OK);
    EXPECT_EQ(umfpack_di_numeric(start.data(), row.data(), value.data(), symbolic, &numeric, control, info),
              UMFPACK_OK);
    EXPECT_EQ(umfpack_di_solve(transpose ? UMFPACK_At : UMFPACK_A, start.data(), row.data(), value.data(),
                               out.x.data(), b.data(), numeric, control, info),
              UMFPACK_OK);
    out.omega1 = info[UMFPACK_OMEGA1];
    out.omega2 = info[UMFPACK_OMEGA2];
    out.taken = info[UMFPACK_IR_TAKEN];
    out.attempted = info[UMFPACK_IR_ATTEMPTED];
    umfpack_di_free_numeric(&numeric);
    umfpack_di_free_symbolic(&symbolic);
    return out;
}

// A grid operator with rows and columns scaled over many decades and a
// few couplings nearly cancelling the diagonal: ill-conditioned and badly
// scaled, so the plain back-substitution leaves a backward error that
// refinement must reduce.
std::vector<Entry> BadlyScaledOperator(int m) {
    std::vector<Entry> e = GridOperator(m, 0.3);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> decades(-6.0, 6.0);
    std::vector<double> rowScale(static_cast<size_t>(m * m)), colScale(rowScale.size());
    for (size_t i = 0; i < rowScale.size(); ++i) {
        rowScale[i] = std::pow(10.0, decades(random));
        colScale[i] = std::pow(10.0, decades(random));
    }
    for (Entry& x : e) {
        if (x.r == x.c && x.r % 7 == 0) x.v = 2.0 + 1e-9;  // near the off-diagonal sum
        x.v *= rowScale[static_cast<size_t>(x.r - 1)] * colScale[static_cast<size_t>(x.c - 1)];
    }
    return e;
}

// The grid operator with weak diagonals: the library's symmetric strategy
// takes them as pivots, whose growth leaves a large backward error.
std::vector<Entry> WeakPivots(int m, double diagonal) {
    std::vector<Entry> e = GridOperator(m, 0.3);
    for (Entry& x : e)
        if (x.r == x.c) x.v = diagonal * (1 + 0.1 * (x.r % 5));
    return e;
}

}  // namespace

// The solver's refinement is the library's, step for step: on every
// matrix and in both directions the answer, the two sparse backward
// errors and the refinement steps taken are those of the library's own
// refined solve of the same system (bit for bit), while the solver
// back-substitutes from the first answer's residual instead of solving
// from scratch again. The well-conditioned grid, the device rows over
// many decades and even the Hilbert matrix (condition about 1e18) keep
// their plain answers, which are backward stable; the badly scaled grid
// (omega2's rows) and the grids pivoted on weak diagonals refine, by one
// step, by two, and (transposed, 1600 unknowns) by one step whose
// successor does not halve the error and does not count. Whether a solve
// refines hangs on the last bits of the first answer's backward error,
// which the BLAS kernel the processor gets can change (the device rows sit
// at the bar): the library's run on the same machine decides it, and the
// table's intent need only hold for a refining and a plain case at least.
TEST(UMF, RefinementGivesTheLibrarysRefinedAnswerAndBackwardError) {
    std::vector<Entry> hilbert;
    const int h = 13;
    for (int i = 1; i <= h; ++i)
        for (int j = 1; j <= h; ++j) hilbert.push_back({i, j, 1.0 / (i + j - 1)});
    struct Case {
        const char* name;
        int order;
        std::vector<Entry> entries;
        bool refines;
    } cases[] = {{"grid", 144, GridOperator(12, 0.4), false},
                 {"badly scaled", 400, BadlyScaledOperator(20), true},
                 {"hilbert", h, hilbert, false},
                 {"device", 120, DeviceOperator(40, 0.3), false},
                 {"weak pivots", 400, WeakPivots(20, 0.002), true},
                 {"weak pivots, two steps", 900, WeakPivots(30, 0.0011), true},
                 {"weak pivots, a step that stalls (transposed)", 1600, WeakPivots(40, 0.003), true}};
    int refinedAsMeant = 0, plainAsMeant = 0;
    for (const Case& c : cases)
        for (int transpose : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " transpose " + std::to_string(transpose));
            std::vector<double> rhs(static_cast<size_t>(c.order));
            for (int i = 0; i < c.order; ++i) rhs[static_cast<size_t>(i)] = std::sin(0.3 * i) + 0.5 * (i % 3);
            const LibrarySolve want = SolveByLibrary(c.order, c.entries, rhs, transpose);
            CompColMatrix A(0);
            ASSERT_EQ(Load(A, c.order, c.entries), 0);
            UMF M;
            M.NewMatrix(A);
            VectorDynamic b = ToVector(rhs), x(c.order);
            M.Solve(x, b, transpose);
            const bool libraryRefines = want.attempted > 0;
            EXPECT_EQ(M.refinedCount(), libraryRefines ? 1 : 0);
            if (libraryRefines == c.refines) ++(c.refines ? refinedAsMeant : plainAsMeant);
            EXPECT_EQ(M.info()[UMFPACK_OMEGA1], want.omega1);
            EXPECT_EQ(M.info()[UMFPACK_OMEGA2], want.omega2);
            EXPECT_EQ(M.info()[UMFPACK_IR_TAKEN], want.taken);
            EXPECT_EQ(M.info()[UMFPACK_IR_ATTEMPTED], want.attempted);
            int differ = 0;
            for (int i = 0; i < c.order; ++i) differ += x[i] != want.x[static_cast<size_t>(i)];
            EXPECT_EQ(differ, 0);
        }
    EXPECT_GT(refinedAsMeant, 0);
    EXPECT_GT(plainAsMeant, 0);
}

TEST(UMF, EveryOrderingSolvesAsKLUDoesAndSaysWhichItUsed) {
    // The factorisation settings (ordering, front sizes) change only the
    // time: on a 2D operator with convection, a 3D grid and an unsymmetric
    // device Jacobian, UMFPACK's own ordering and METIS give KLU's answer
    // (another library, its own ordering) to rounding, and the solver
    // names the ordering its analysis used.
    struct Pattern {
        const char* name;
        int n;
        std::vector<Entry> entries;
    };
    const Pattern patterns[] = {{"2D convection", 30 * 30, GridOperator(30, 0.4)},
                                {"3D grid", 14 * 14 * 14, GridOperator3(14, 0.2)},
                                {"device", 3 * 400, DeviceOperator(400, 0.3)}};
    struct Ordering {
        bool metis;
        const char* reported;
    };
    for (const Pattern& p : patterns) {
        CompColMatrix A(0);
        Load(A, p.n, p.entries);
        VectorDynamic b(p.n), reference(p.n), x(p.n);
        for (int i = 0; i < p.n; ++i) b[i] = std::sin(0.05 * i) + 0.5;
        KLU klu;
        klu.NewMatrix(A);
        klu.solve(reference, b);
        for (const Ordering o : {Ordering{false, "amd"}, Ordering{true, "metis"}}) {
            UMF M;
            M.SetMetisOrdering(o.metis);
            M.NewMatrix(A);
            M.solve(x, b);
            EXPECT_STREQ(M.orderingUsed(), o.reported) << p.name;
            double diff = 0.0, size = 0.0;
            for (int i = 0; i < p.n; ++i) {
                diff = std::max(diff, std::fabs(x[i] - reference[i]));
                size = std::max(size, std::fabs(reference[i]));
            }
            EXPECT_LT(diff / size, 1e-12) << p.name << " " << o.reported;
        }
    }
}

namespace {

// A 3D grid whose border nodes are fixed, as a Dirichlet load gives it:
// a border row holds its diagonal and exact zeros at the transposes of
// the inner rows' couplings to it.
std::vector<Entry> FixedBorderGrid3(int m) {
    std::vector<Entry> e;
    auto id = [m](int i, int j, int l) { return (i * m + j) * m + l + 1; };
    auto border = [m](int i, int j, int l) {
        return i == 0 || j == 0 || l == 0 || i == m - 1 || j == m - 1 || l == m - 1;
    };
    const int step[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int l = 0; l < m; ++l) {
                const int k = id(i, j, l);
                const bool fixed = border(i, j, l);
                e.push_back({k, k, fixed ? 1.0 : 6.0 + 0.01 * (k % 7)});
                for (const auto& s : step) {
                    const int a = i + s[0], b = j + s[1], c = l + s[2];
                    if (a < 0 || b < 0 || c < 0 || a >= m || b >= m || c >= m) continue;
                    if (fixed && border(a, b, c)) continue;
                    e.push_back({k, id(a, b, c), fixed ? 0.0 : -1.0 - 0.1 * s[2]});
                }
            }
    return e;
}

}  // namespace

TEST(UMF, MetisOrderIsAPermutationWithTheLoneDiagonalsFirst) {
    // The solver's own nested dissection: every column once, the rows and
    // columns that hold their diagonal alone (UMFPACK's singletons) ahead
    // of the graph METIS orders; a pattern of singletons only, and the
    // 1 x 1 system, leave METIS nothing to order.
    struct Case {
        const char* name;
        int n;
        std::vector<Entry> entries;
        int alone;
    };
    std::vector<Entry> diagonal;
    for (int k = 1; k <= 5; ++k) diagonal.push_back({k, k, 2.0});
    std::vector<Entry> columnAlone = GridOperator(6);
    for (Entry& e : columnAlone)
        if (e.c == 8 && e.r != 8) e.v = 0.0;  // column 8 keeps its diagonal alone once zeros drop
    columnAlone.erase(std::remove_if(columnAlone.begin(), columnAlone.end(), [](const Entry& e) { return e.v == 0.0; }),
                      columnAlone.end());
    const Case cases[] = {{"fixed border", 9 * 9 * 9, FixedBorderGrid3(9), 9 * 9 * 9 - 7 * 7 * 7},
                          {"diagonal", 5, diagonal, 5},
                          {"1 x 1", 1, {{1, 1, 3.0}}, 1},
                          {"a column alone", 36, columnAlone, 1}};
    for (const Case& c : cases) {
        CompColMatrix A(0);
        ASSERT_EQ(Load(A, c.n, c.entries), 0) << c.name;
        std::vector<int> start, row;
        std::vector<double> values;
        A.CopyZeroBased(start, row, values);
        // The zeros out, as the solver analyses the pattern.
        std::vector<int> s(1, 0), r;
        for (int j = 0; j < c.n; ++j) {
            for (int p = start[j]; p < start[j + 1]; ++p)
                if (values[p] != 0.0 || row[p] == j) r.push_back(row[p]);
            s.push_back(static_cast<int>(r.size()));
        }
        const std::vector<int> order = UMF::MetisOrder(c.n, s, r, UMF::MetisSettings());
        ASSERT_EQ(order.size(), static_cast<size_t>(c.n)) << c.name;
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < c.n; ++k) ASSERT_EQ(sorted[static_cast<size_t>(k)], k) << c.name;
        // The lone diagonals first: each has its diagonal alone in its row
        // or its column.
        for (int k = 0; k < c.n; ++k) {
            const int j = order[static_cast<size_t>(k)];
            const bool colAlone = s[j + 1] - s[j] == 1;
            int inRow = 0;
            for (int q : r) inRow += q == j;
            EXPECT_EQ(colAlone || inRow == 1, k < c.alone) << c.name << " position " << k << " column " << j;
        }
    }
}

TEST(UMF, NestedDissectionGivesTheDefaultsSolutionWithFixedRows) {
    // `nd` orders with the solver's own METIS call and says "metis"; on a
    // grid with fixed border rows and exact-zero transposes, both
    // directions, its answer is UMFPACK's own ordering's to rounding.
    const int m = 14, n = m * m * m;
    CompColMatrix A(0);
    ASSERT_EQ(Load(A, n, FixedBorderGrid3(m)), 0);
    VectorDynamic b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.05 * i) + 0.5;
    for (int transpose : {0, 1}) {
        UMF own, nd;
        nd.SetMetisOrdering(true);
        VectorDynamic xOwn(n), xNd(n);
        own.NewMatrix(A);
        nd.NewMatrix(A);
        own.Solve(xOwn, b, transpose);
        nd.Solve(xNd, b, transpose);
        EXPECT_STREQ(own.orderingUsed(), "amd");
        EXPECT_STREQ(nd.orderingUsed(), "metis");
        double diff = 0.0, size = 0.0;
        for (int i = 0; i < n; ++i) {
            diff = std::max(diff, std::fabs(xNd[i] - xOwn[i]));
            size = std::max(size, std::fabs(xOwn[i]));
        }
        EXPECT_LT(diff / size, 1e-14) << "transpose " << transpose;
    }
}

TEST(UMF, ZerosThatMayFillAreAnalysedFromTheFirstFactorisation) {
    // Told that zeros may fill, the first analysis takes in the zeros of
    // every row with an off-diagonal nonzero: when they fill, no second
    // analysis, and the answer is the new matrix's. A fixed row (its
    // diagonal its only nonzero) keeps its zeros out until they hold a
    // value, as without the hint.
    const int m = 12, n = m * m;
    std::vector<Entry> grid = GridOperator(m, 0.3);
    // Row 1 fixed: its couplings become exact zeros.
    for (Entry& e : grid)
        if (e.r == 1 && e.c != 1) e.v = 0.0;
    auto with = [&](double extra, double fixedRow) {
        std::vector<Entry> e = grid;
        for (Entry& f : e)
            if (f.r == 1 && f.c == 2) f.v = fixedRow;
        for (int k = 3; k + 2 <= n; k += 5) e.push_back({k, k + 2, extra});
        return e;
    };
    VectorDynamic b(n), x(n), expected(n);
    for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
    CompColMatrix A(0);
    UMF M;
    M.SetZerosMayFill(true);
    struct Step {
        double extra, fixedRow;
        long analyses;
    };
    for (const Step& s : {Step{0.0, 0.0, 1}, Step{0.5, 0.0, 1}, Step{-0.25, 0.0, 1}, Step{-0.25, 0.75, 2}}) {
        SCOPED_TRACE(std::to_string(s.extra) + " " + std::to_string(s.fixedRow));
        Load(A, n, with(s.extra, s.fixedRow));
        M.NewMatrix(A);
        M.solve(x, b);
        EXPECT_EQ(M.symbolicCount(), s.analyses);
        CompColMatrix F(0);
        Load(F, n, with(s.extra, s.fixedRow));
        UMF fresh;
        fresh.NewMatrix(F);
        fresh.solve(expected, b);
        double d = 0.0;
        for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(x[i] - expected[i]));
        EXPECT_LT(d, 1e-12);
    }
}
