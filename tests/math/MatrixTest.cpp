#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/LevelProbe.h"
#include "math/Matrix.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> Dense(const Matrix& A) {
    int n = static_cast<int>(A.size());
    std::vector<double> d(static_cast<size_t>(n * n), 0.0);
    for (long p = A.FirstPosition(); p < A.EndPosition(); ++p)
        d[(A.rowIndex(p) - 1) * n + A.colIndex(p) - 1] += A.value(p);
    return d;
}

}  // namespace

TEST(Matrix, CapacityRoundsUpAndNeverShrinks) {
    struct Case {
        long hint, capacity;
    } cases[] = {{0, 65536}, {65535, 65536}, {65536, 131072}, {-1, 65536}, {(1L << 32) + 5, 65536}};
    for (const Case& c : cases) EXPECT_EQ(Matrix::RoundUp(c.hint), c.capacity) << c.hint;

    Matrix A(0);
    A.InitializeLoad(10, 0);
    EXPECT_EQ(A.capacity(), 65536);
    A.InitializeLoad(10, 65536);
    EXPECT_EQ(A.capacity(), 131072);
    A.InitializeLoad(10, 100);
    EXPECT_EQ(A.capacity(), 131072);
}

TEST(Matrix, RecordPlacesDiagonalInSlotsAndDropsNonPositiveNumbers) {
    Matrix A(0);
    A.InitializeLoad(3, 0);
    AddEntries(A, {{2, 2, 5}, {1, 3, 2}, {0, 1, 9}, {3, -2, 9}, {1, 3, 4}, {2, 2, 1}});
    ASSERT_EQ(A.FinishLoad(), 0);
    EXPECT_EQ(A.value(1), 6);  // diagonal 2 sits in slot 1
    EXPECT_EQ(A.entryCount(), 5);  // 3 diagonals + two triplets for (1, 3)
    EXPECT_EQ(A.value(3), 2);
    EXPECT_EQ(A.value(4), 4);
    ASSERT_EQ(A.planLength(), 6);
    EXPECT_EQ(A.planEntry(0), 1);
    EXPECT_EQ(A.planEntry(2), Matrix::noSlot);
    EXPECT_EQ(A.planEntry(3), Matrix::noSlot);
    EXPECT_EQ(A.diagonal()[1], 6);
}

TEST(Matrix, ReplayReproducesTheLoadWithoutRecording) {
    const std::vector<Entry> e = {{1, 1, 2}, {1, 2, -1}, {2, 1, -1}, {2, 2, 2}, {0, 2, 7}, {2, 1, 0.5}};
    for (int form = 0; form < 3; ++form) {
        std::unique_ptr<Matrix> A(form == 0   ? new Matrix(0)
                                  : form == 1 ? static_cast<Matrix*>(new CompColMatrix(0))
                                              : new CompRowMatrix(0));
        ASSERT_EQ(Load(*A, 2, e, 10), 0);
        std::vector<double> first = Dense(*A);
        A->InitializeLoad(2, 10);
        EXPECT_EQ(A->SymbolicDone(), 1);
        for (long p = A->FirstPosition(); p < A->EndPosition(); ++p) EXPECT_EQ(A->value(p), 0.0);
        AddEntries(*A, e);
        ASSERT_EQ(A->FinishLoad(), 0);
        EXPECT_EQ(Dense(*A), first) << "form " << form;
        EXPECT_EQ(A->recordCount(), 1) << "form " << form;
        // Another hint or size records afresh.
        Load(*A, 2, e, 11);
        EXPECT_EQ(A->recordCount(), 2);
    }
}

// A replay that departs from the record (another order, a dropped value
// that now has a place, more values) is re-recorded; the result is the
// matrix of what was handed in this time.
TEST(Matrix, ReplayMismatchRecordsAgain) {
    const std::vector<Entry> base = {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {2, 2, 4}, {0, 2, 5}};
    const std::vector<std::vector<Entry>> variants = {
        {{1, 1, 1}, {2, 1, 3}, {1, 2, 2}, {2, 2, 4}, {0, 2, 5}},            // swapped order
        {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {2, 2, 4}, {1, 2, 5}},            // dropped value now placed
        {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {2, 2, 4}, {0, 2, 5}, {1, 2, 6}}, // one more value
        {{1, 1, 1}, {1, 2, 2}, {1, 1, 3}, {2, 2, 4}, {0, 2, 5}},            // another position
    };
    for (int form = 0; form < 2; ++form) {
        for (const auto& v : variants) {
            std::unique_ptr<Matrix> A(form == 0 ? new Matrix(0) : static_cast<Matrix*>(new CompColMatrix(0)));
            Load(*A, 2, base);
            Load(*A, 2, v);
            Matrix reference(0);
            Load(reference, 2, v);
            EXPECT_EQ(Dense(*A), Dense(reference)) << "form " << form;
            EXPECT_EQ(A->recordCount(), 2);
            // The new record replays cleanly.
            Load(*A, 2, v);
            EXPECT_EQ(A->recordCount(), 2);
            EXPECT_EQ(Dense(*A), Dense(reference));
        }
    }
}

// A replay checks each value's row and column against those kept beside
// the plan, not against the slot; storage rearranged outside a load (a
// transpose) forgets the plan, so the next load is recorded and never
// replayed into slots that now hold other positions. Dropped values replay
// with any non-positive number.
TEST(Matrix, StorageRearrangedUnderThePlanIsRecordedAgain) {
    const std::vector<Entry> e = {{1, 1, 2}, {1, 2, -1}, {2, 3, 5}, {3, 1, 0.5}, {0, 3, 7}, {2, 2, 1}};
    Matrix reference(0);
    Load(reference, 3, e);
    Matrix A(0);
    ASSERT_EQ(Load(A, 3, e), 0);
    A.TransposeMatrix();
    EXPECT_EQ(A.SymbolicDone(), 0);
    ASSERT_EQ(Load(A, 3, e), 0);
    EXPECT_EQ(Dense(A), Dense(reference));
    EXPECT_EQ(A.recordCount(), 2);
    std::vector<Entry> dropped = e;
    dropped[4].r = -4;
    ASSERT_EQ(Load(A, 3, dropped), 0);
    EXPECT_EQ(Dense(A), Dense(reference));
    EXPECT_EQ(A.recordCount(), 2);
}

TEST(Matrix, RedoSymbolicRecordsTheNewOrder) {
    CompColMatrix A(0);
    Load(A, 2, {{1, 2, 1}, {2, 1, 1}});
    A.RedoSymbolic();
    Load(A, 2, {{2, 1, 1}, {1, 2, 1}});
    EXPECT_EQ(A.recordCount(), 2);
}

// A hint far below the real entry count (and below the equation count)
// grows the store while recording instead of writing past it.
TEST(Matrix, LowHintGrowsTheStore) {
    std::vector<Entry> e = GridOperator(150);  // 22500 equations, 111900 entries
    CompColMatrix A(0);
    ASSERT_EQ(Load(A, 150 * 150, e, 10), 0);
    Matrix T(0);
    ASSERT_EQ(Load(T, 150 * 150, e, 10), 0);
    EXPECT_EQ(T.entryCount(), static_cast<long>(e.size()));
    EXPECT_GT(T.capacity(), T.entryCount());
    std::vector<double> x(150 * 150), y1, y2;
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * i);
    VectorDynamic xv = ToVector(x), y(150 * 150);
    A.Multiply(xv, y);
    std::vector<double> ref = DenseMultiply(e, x, false);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[static_cast<int>(i)], ref[i], 1e-12);
}

TEST(Matrix, NonFiniteValuesThrowTypedFaults) {
    Matrix A(0);
    A.InitializeLoad(2, 0);
    {
        out::Capture cap;
        IntBlock r(2), c(2);
        r[1] = 1, r[2] = 2, c[1] = 2, c[2] = 1;
        VectorStatic v(2);
        v[0] = 1.0, v[1] = kInf;
        try {
            A.AddElement(r, c, v);
            FAIL();
        } catch (const NumericalError& e) {
            EXPECT_STREQ(e.what(), "Matrix Fault");
        }
        EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\nRow 1 Col 0 Value inf\n");
    }
    {
        out::Capture cap;
        IntBlock r(2), c(2);
        r[1] = 1, r[2] = 1, c[1] = 1, c[2] = 1;
        VectorStatic v(2);
        v[0] = 1.5e308, v[1] = 1.5e308;  // finite values, overflowing norm
        EXPECT_THROW(A.AddElement(r, c, v), NumericalError);
        EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\n");
        v[0] = kInf;
        try {
            A.SubElement(r, c, v);
            FAIL();
        } catch (const NumericalError& e) {
            EXPECT_STREQ(e.what(), "Bad Matrix");
        }
        EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\nMatrix::SubElement Matrix Problem\nRow 1 Col 1 Value inf\n");
    }
    {
        // A NaN faults; a large finite block whose norm stays finite loads.
        out::Capture cap;
        IntBlock r(2), c(2);
        r[1] = 1, r[2] = 2, c[1] = 1, c[2] = 2;
        VectorStatic v(2);
        v[0] = 1.0, v[1] = std::nan("");
        EXPECT_THROW(A.AddElement(r, c, v), NumericalError);
        v[0] = 1e200, v[1] = -1e200;
        EXPECT_NO_THROW(A.AddElement(r, c, v));
        EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\nRow 1 Col 1 Value nan\n");
    }
}

// Every block is bounded as a whole first: a NaN or infinity in any one
// entry of a block of any length is still reported with its own row and
// column, and blocks around the bound where the norm is computed keep the
// answers of the entry by entry test.
TEST(Matrix, OneBadEntryInABlockIsReportedByItsPosition) {
    Matrix A(0);
    A.InitializeLoad(300, 0);
    for (int n : {1, 3, 4, 6, 9, 256})
        for (int at = 0; at < n; at += (n > 16 ? 51 : 1)) {
            IntBlock r(n), c(n);
            VectorStatic v(n);
            for (int k = 0; k < n; ++k) r[k + 1] = k + 1, c[k + 1] = n - k, v[k] = 1e150 * (k % 2 ? -1 : 1);
            v[at] = std::nan("");
            out::Capture cap;
            EXPECT_THROW(A.AddElement(r, c, v), NumericalError);
            EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\nRow " + std::to_string(at) + " Col " +
                                   std::to_string(n - at - 1) + " Value nan\n");
        }
    struct Case {
        double a, b;
        bool fault;
    } cases[] = {
        {1e150, -1e150, false},     // at the bound: no norm taken
        {1.0000000000000002e150, 1.0, false},  // just above it: the norm, finite
        {1e300, 1e300, false},      // the norm is finite
        {1.5e308, -1.5e308, true},  // finite entries, an overflowing norm
    };
    for (const Case& t : cases) {
        IntBlock r(2), c(2);
        r[1] = 1, r[2] = 2, c[1] = 1, c[2] = 2;
        VectorStatic v(2);
        v[0] = t.a, v[1] = t.b;
        out::Capture cap;
        if (t.fault) {
            EXPECT_THROW(A.AddElement(r, c, v), NumericalError);
            EXPECT_EQ(cap.out, "Matrix::AddElement Matrix Problem\n");
        } else {
            EXPECT_NO_THROW(A.AddElement(r, c, v)) << t.a;
        }
    }
}

TEST(Matrix, FinishReportsAnOverflowingSum) {
    out::Capture cap;
    Matrix T(0);
    EXPECT_EQ(Load(T, 2, {{1, 1, 1e308}, {2, 2, 1e308}}), 1);
    EXPECT_EQ(cap.out, "Matrix::FinishLoad Matrix Problem\n");
    CompColMatrix C(0);
    EXPECT_EQ(Load(C, 2, {{1, 1, 1e308}, {2, 2, 1e308}}), 1);
    CompRowMatrix R(0);
    EXPECT_THROW(Load(R, 2, {{1, 1, 1e308}, {2, 2, 1e308}}), NumericalError);
    // Two finite values summed into one position overflow there.
    CompColMatrix D(0);
    cap.out.clear();
    try {
        Load(D, 2, {{1, 2, 1e308}, {1, 2, 1e308}});
        FAIL();
    } catch (const NumericalError& e) {
        EXPECT_STREQ(e.what(), "Matrix Fault");
    }
    EXPECT_EQ(cap.out, "CompColMatrix::FinishLoad Matrix Problem\nRow 1 Col 2 Value inf\n");
    EXPECT_EQ(D.SymbolicDone(), 1);
}

// The verdict is the in-order sum's, whatever the bound of the magnitudes
// says: cancelling entries near overflow pass, an in-order overflow that a
// later entry would cancel fails, in the eight-wide part or in the tail.
TEST(Matrix, FinishVerdictIsTheInOrderSums) {
    const char* problem = "Matrix::FinishLoad Matrix Problem\n";
    struct Case {
        std::vector<double> values;  // on the diagonal, in load order
        int verdict;
    } cases[] = {
        {{1e308, -1e308, 1e308}, 0},
        {{1e308, 1e308, 0, 0, 0, 0, 0, 0, -1e308}, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1e308, 1e308, -1e308}, 1},
        {std::vector<double>(17, 1e299), 0},
        {std::vector<double>(17, -1.0), 0},
    };
    for (const Case& t : cases) {
        std::vector<Entry> e;
        for (size_t k = 0; k < t.values.size(); ++k)
            e.push_back({static_cast<int>(k) + 1, static_cast<int>(k) + 1, t.values[k]});
        out::Capture cap;
        Matrix A(0);
        EXPECT_EQ(Load(A, static_cast<long>(t.values.size()), e), t.verdict) << t.values.size();
        EXPECT_EQ(cap.out, t.verdict != 0 ? problem : "");
    }
}

// An all-zero row or column keeps the factor 1 (its zeros stay zeros) and
// the others get 1 / sqrt(largest magnitude).
TEST(Matrix, ScaleFactorsAndAllZeroRows) {
    for (int form = 0; form < 2; ++form) {
        std::unique_ptr<Matrix> A(form == 0 ? new Matrix(0) : static_cast<Matrix*>(new CompColMatrix(0)));
        A->SetScale(1);
        ASSERT_EQ(Load(*A, 3, {{1, 1, 4}, {1, 2, -16}, {2, 2, 1}}), 0);
        EXPECT_DOUBLE_EQ(A->rowScaleFactors()[0], 0.25);
        EXPECT_DOUBLE_EQ(A->rowScaleFactors()[2], 1.0);
        EXPECT_DOUBLE_EQ(A->colScaleFactors()[1], 0.25);
        EXPECT_DOUBLE_EQ(A->colScaleFactors()[2], 1.0);
        std::vector<double> d = Dense(*A);
        EXPECT_DOUBLE_EQ(d[0], 4 * 0.25 * 0.5);
        EXPECT_DOUBLE_EQ(d[1], -16 * 0.25 * 0.25);
        EXPECT_EQ(d[8], 0.0);
        VectorDynamic b(3);
        b = 2.0;
        A->RowScale(b);
        EXPECT_DOUBLE_EQ(b[0], 0.5);
        EXPECT_DOUBLE_EQ(b[2], 2.0);
    }
}

TEST(Matrix, ComplexEntriesBecomeRealBlocks) {
    Matrix re(0), im(0);
    re.InitializeLoad(1, 0);
    AddEntries(re, {{1, 1, 2}});
    im.InitializeLoad(1, 0);
    AddEntries(im, {{1, 1, 3}});
    CompColMatrix A(0);
    A.InitializeLoad(2, 0);
    A.AddComplexMatrixEntries(re, im);
    ASSERT_EQ(A.FinishLoad(), 0);
    EXPECT_EQ(Dense(A), (std::vector<double>{2, -3, 3, 2}));
}

TEST(Matrix, ProductsOfAllFormsAgree) {
    std::vector<Entry> e = GridOperator(7, 0.3);
    e.push_back({3, 40, 2.5});
    e.push_back({3, 40, -0.5});
    const int n = 49;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.1 * i * i;
    VectorDynamic xv = ToVector(x);
    for (int form = 0; form < 3; ++form) {
        std::unique_ptr<Matrix> A(form == 0   ? new Matrix(0)
                                  : form == 1 ? static_cast<Matrix*>(new CompColMatrix(0))
                                              : new CompRowMatrix(0));
        Load(*A, n, e);
        for (bool tr : {false, true}) {
            VectorDynamic y(n);
            y = 123.0;  // the products overwrite whatever y held
            tr ? A->TransposeMult(xv, y) : A->Multiply(xv, y);
            std::vector<double> ref = DenseMultiply(e, x, tr);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], ref[i], 1e-12) << form << tr << i;
        }
    }
    Matrix empty(0);
    Load(empty, 2, {});
    VectorDynamic x2(2), y2(2);
    x2 = 1.0;
    empty.Multiply(x2, y2);
    EXPECT_EQ(y2[0], 0.0);
}

TEST(Matrix, EquationNumberBeyondTheMatrixIsAProgrammingError) {
    Matrix A(0);
    A.InitializeLoad(2, 0);
    EXPECT_EXIT({ dup2(2, 1); AddEntries(A, {{3, 1, 1.0}}); }, ::testing::ExitedWithCode(1), "beyond the matrix");
}

// A flux-only block (its rows sum to zero: the level of unknowns 0-3 is
// free) beside one held by a fixed value (4-7). Each group's verdict is the
// same from the compressed columns' joint pass and from the triplet
// matrix's own product, scaled or not; a group that shares unknowns with
// an earlier one is probed in a later pass, an empty group is never free.
TEST(LevelProbe, FreeLevelsFoundAlikeByEveryLayoutAndScaling) {
    std::vector<Entry> e;
    for (int block : {0, 4}) {
        for (int i = 1; i <= 4; ++i) {
            const int k = block + i;
            const double w = 1.0 + 3.0 * i;  // uneven couplings
            if (i < 4) {
                e.push_back({k, k, w});
                e.push_back({k, k + 1, -w});
                e.push_back({k + 1, k, -w});
                e.push_back({k + 1, k + 1, w});
            }
        }
    }
    e.push_back({5, 5, 1e3});  // the second block's fixed value
    const std::vector<std::vector<long>> groups = {{0, 1, 2, 3}, {4, 5, 6, 7}, {}, {3, 2, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}};
    const std::vector<bool> expected = {true, false, false, true, false};
    for (int scaled = 0; scaled < 2; ++scaled)
        for (int form = 0; form < 2; ++form) {
            std::unique_ptr<Matrix> A(form == 0 ? new Matrix(0) : static_cast<Matrix*>(new CompColMatrix(0)));
            A->SetScale(scaled);
            ASSERT_EQ(Load(*A, 8, e), 0);
            LevelProbe probe;
            EXPECT_EQ(probe.Free(*A, groups), expected) << "scaled " << scaled << " form " << form;
            EXPECT_EQ(probe.Free(*A, groups), expected) << "again, scaled " << scaled << " form " << form;
        }
}

// Scaling walks compressed lines where it can: the factors and scaled
// values of both compressed layouts equal the triplet matrix's bit for bit
// (uneven magnitudes, an empty row and column; each position once, as a
// triplet matrix keeps repeats apart).
TEST(Matrix, ScaledLayoutsAgreeBitForBit) {
    std::vector<Entry> e;
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    std::vector<char> taken(30 * 30, 0);
    for (int k = 0; k < 400; ++k) {
        const int r = 1 + static_cast<int>(next() % 29), c = 1 + static_cast<int>(next() % 29);
        const double v = (static_cast<double>(next()) - 30000.0) * std::pow(10.0, static_cast<double>(next() % 13) - 6.0);
        if (!taken[static_cast<size_t>(r * 30 + c)]++) e.push_back({r, c, v});
    }
    auto scaled = [&](Matrix* A) {
        std::unique_ptr<Matrix> owned(A);
        A->SetScale(1);
        EXPECT_EQ(Load(*A, 30, e), 0);
        std::vector<double> d = Dense(*A);
        for (int i = 0; i < 30; ++i) {
            d.push_back(A->rowScaleFactors()[i]);
            d.push_back(A->colScaleFactors()[i]);
        }
        return d;
    };
    const std::vector<double> triplet = scaled(new Matrix(0));
    EXPECT_EQ(scaled(new CompColMatrix(0)), triplet);
    EXPECT_EQ(scaled(new CompRowMatrix(0)), triplet);
    EXPECT_EQ(triplet[30 * 30 + 2 * 29], 1.0);  // row 30 holds no entry
}
