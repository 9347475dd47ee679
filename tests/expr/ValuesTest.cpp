/*
 * Tests the batch containers that hold numbers by entry, component and node: VectorStatic, Values,
 * Derivs, NodeValues and StaticMatrix. Each has storage larger than the part in use, and its
 * dimensions decide how far an operation reaches. The tests therefore work through the indexed
 * interface and then look past the used part with data() or a block index. The other shared theme
 * is the finiteness check, which must raise NumericalError for a NaN or infinity in the used part
 * and ignore one outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"
#include "expr/Values.h"
#include "shell/Error.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Only NumericalError is caught, so a failure of another kind surfaces as itself, and returning
// normally is recorded as a failure.
void ExpectFails(const std::function<void()>& test) {
    try {
        test();
        ADD_FAILURE() << "no numerical failure";
    } catch (const NumericalError& e) {
        EXPECT_STREQ(e.what(), "Values - computed a nan or infinite");
    }
}

TEST(NodeValues, MadeZeroSetAndNegatedOverTheUsedPartOnly) {
    // The arguments are node count, component count and batch length.
    NodeValues nv(3, 1, 5);
    EXPECT_EQ(nv.nodes(), 3);
    for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(nv[p].components(), 1);
        ASSERT_EQ(nv[p][0].size(), 5);
        // Reads all 256 stored entries, not just the 5 in use, to show that a new object starts at
        // zero throughout.
        for (int e = 0; e < 256; ++e) EXPECT_EQ(nv[p][0].data()[e], 0.0);
    }
    // Set and Unary stop at the batch length: entries 0 to 4 become 2 and then -2, while 5 to 255
    // keep their 0.
    nv.Set(2.0);
    nv.Unary();
    for (int p = 0; p < 3; ++p)
        for (int e = 0; e < 256; ++e) EXPECT_EQ(nv[p][0].data()[e], e < 5 ? -2.0 : 0.0) << p << " " << e;
    EXPECT_EQ(nv[3][0].data()[0], 0.0);  // beyond the node count
    EXPECT_EQ(nv[0][1].data()[0], 0.0);  // beyond the component count
}

TEST(NodeValues, ArithmeticAndFunctionsAreElementWise) {
    NodeValues a(2, 2, 4), b(2, 2, 4), r(2, 2, 4);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 2; ++c)
            for (int e = 0; e < 4; ++e) {
                // The values differ by node, component and entry, so a mixed-up index shows. At p
                // = 1, c = 1, e = 2, a is 3.0 and b is 1.8.
                a[p][c][e] = 1.0 + p + 0.5 * c + 0.25 * e;
                b[p][c][e] = 2.0 - 0.1 * e;
            }
    // The steps build (a * b + a) / b in the receiver. For 3.0 and 1.8 that is (5.4 + 3.0) / 1.8,
    // about 4.667.
    r = a;
    r *= b;
    r += a;
    r /= b;
    NodeValues x(a);
    x.exp(a);
    NodeValues pw(2, 2, 4);
    pw.pow(a, b);
    NodeValues rel(2, 2, 4);
    // The code 'g' means greater or equal: 3.0 against 1.8 gives 1, and 1.0 against 2.0 at the
    // first entry gives 0.
    rel.RelOp('g', a, b);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 2; ++c)
            for (int e = 0; e < 4; ++e) {
                double av = a[p][c][e], bv = b[p][c][e];
                EXPECT_DOUBLE_EQ(r[p][c][e], (av * bv + av) / bv);
                EXPECT_DOUBLE_EQ(x[p][c][e], std::exp(av));
                EXPECT_DOUBLE_EQ(pw[p][c][e], std::pow(av, bv));
                EXPECT_EQ(rel[p][c][e], av >= bv ? 1.0 : 0.0);
            }
}

TEST(NodeValues, AssignmentKeepsTheReceiversCounts) {
    NodeValues big(4, 3, 8), small(1, 1, 2);
    big.Set(7.0);
    // Only the node and component the receiver has are copied. Node 1 of small keeps its 0
    // although the source holds 7 there.
    small = big;
    EXPECT_EQ(small.nodes(), 1);
    EXPECT_EQ(small[0].components(), 1);
    EXPECT_EQ(small[0][0].size(), 8);  // the source's size comes along
    EXPECT_EQ(small[1][0].data()[0], 0.0);
}

TEST(NodeValues, TestProbFindsANaNOrInfinityInTheUsedPart) {
    NodeValues nv(3, 2, 6);
    // Very small magnitudes are valid numbers and must pass.
    nv.Set(1e-300);
    EXPECT_NO_THROW(nv.TestProb());
    // The last entry of the last component of the last node, so a loop that stops one short in any
    // direction would miss it.
    nv[2][1][5] = kNaN;
    ExpectFails([&] { nv.TestProb(); });
    nv[2][1][5] = -kInf;
    ExpectFails([&] { nv.TestProb(); });
    // The used part is made finite again, so the bad values planted next lie outside it.
    nv[2][1][5] = 1.0;
    nv[2][1].data()[6] = kNaN;  // past the batch length
    nv[2][2].data()[0] = kNaN;  // past the component count
    nv[3][0].data()[0] = kNaN;  // past the node count
    EXPECT_NO_THROW(nv.TestProb());
    // The two values add up to infinity, so a check that merely summed the entries would fail here
    // although each is finite.
    nv[0][0][0] = 1e308;  // huge but finite: no false alarm
    nv[1][0][0] = 1e308;
    EXPECT_NO_THROW(nv.TestProb());
}

// The finiteness test bounds all entries at once before looking at each:
// one bad entry anywhere in a block of any length (the pairs the bound
// takes together and the odd tail) still fails it, and blocks of the
// largest finite magnitudes, whose bound reaches infinity's pattern, pass.
TEST(Values, OneBadEntryAnywhereInABatchFails) {
    // Mixes signs, both zeros, a tiny value and the largest finite magnitude, none of which may
    // raise a failure.
    const double fine[] = {1.0, -2.5e-300, 1e150, -1.7976931348623157e308, 0.0, -0.0};
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 255, 256})
        for (int at = 0; at < n; at += (n > 16 ? 37 : 1))
            for (double bad : {kNaN, -kNaN, kInf, -kInf}) {
                VectorStatic v(n);
                for (int i = 0; i < n; ++i) v[i] = fine[i % 6];
                EXPECT_NO_THROW(values::TestFinite(v)) << n;
                v[at] = bad;
                ExpectFails([&] { values::TestFinite(v); });
            }
    VectorStatic big(5);
    // The exponent bits of the two values, 0x7FE and 0x3FF, together cover 0x7FF, the exponent of
    // infinity, though both numbers are finite. The odd length also leaves one entry without a
    // partner.
    for (int i = 0; i < 5; ++i) big[i] = i % 2 ? 1.7976931348623157e308 : 1.0000000000000002;
    EXPECT_NO_THROW(values::TestFinite(big));
}

TEST(Values, RelationsAndConditionalTreatNaNAsTheTablesSay) {
    Values a, b, r;
    for (Values* v : {&a, &b, &r}) v->Dimension(1, 3);
    // Entry 0 compares equal numbers, entry 1 two NaNs and entry 2 zero with a NaN, in the order
    // of the expected columns.
    a[0][0] = 1.0, b[0][0] = 1.0;
    a[0][1] = kNaN, b[0][1] = kNaN;
    a[0][2] = 0.0, b[0][2] = kNaN;
    struct Case {
        char op;
        double expect[3];
    } cases[] = {
        {'=', {1, 0, 0}}, {'!', {0, 1, 1}}, {'&', {1, 1, 0}}, {'|', {1, 1, 1}},
        {'<', {0, 0, 0}}, {'g', {1, 0, 0}}, {'l', {1, 0, 0}}, {'>', {0, 0, 0}},
    };
    // Comparisons with NaN are false except '!', while '&' and '|' take NaN as true because it is
    // not zero. So '&' gives 1 for two NaNs but 0 for zero and NaN.
    for (const Case& c : cases) {
        r.RelOp(c.op, a, b);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(r[0][e], c.expect[e]) << c.op << " entry " << e;
    }
    r.Set(5.0);
    r.RelOp('?', a, b);  // not an operator: unchanged
    EXPECT_EQ(r[0][0], 5.0);

    Values cond, t, f;
    for (Values* v : {&cond, &t, &f}) v->Dimension(1, 3);
    // Only a condition equal to 0 selects the second branch; NaN and -2 both count as true.
    cond[0][0] = kNaN, cond[0][1] = 0.0, cond[0][2] = -2.0;
    t.Set(10.0);
    f.Set(20.0);
    r.IFTE(cond, t, f);
    EXPECT_EQ(r[0][0], 10.0);
    EXPECT_EQ(r[0][1], 20.0);
    EXPECT_EQ(r[0][2], 10.0);
}

TEST(Values, TestProbLooksAtUsedComponentsOnly) {
    Values v;
    v.Dimension(1, 4);
    v[1].data()[0] = kNaN;
    EXPECT_NO_THROW(v.TestProb());
    // Dimension changes the counts without clearing the storage, so the NaN left in component 1
    // now belongs to the used part.
    v.Dimension(2, 4);
    ExpectFails([&] { v.TestProb(); });
}

TEST(Values, MultSumAccumulatesWeightedProducts) {
    Values acc, a, b;
    for (Values* v : {&acc, &a, &b}) v->Dimension(2, 3);
    VectorStatic w(3);
    for (int e = 0; e < 3; ++e) {
        w[e] = e + 1.0;
        for (int c = 0; c < 2; ++c) {
            a[c][e] = 2.0 + c;
            b[c][e] = 0.5 * e;
        }
    }
    // Both forms add to what acc already holds. For c = 1, e = 2 the first adds 3 * 3 * 2 = 18 and
    // the second adds 3 * 1 * 3 * -1 = -9, leaving 9.
    acc.MultSum(a, w, 2.0);
    acc.MultSum(a, b, w, -1.0);
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 3; ++e)
            EXPECT_DOUBLE_EQ(acc[c][e], (2.0 + c) * (e + 1.0) * 2.0 - (2.0 + c) * 0.5 * e * (e + 1.0));
}

TEST(Derivs, MultSumWithValuesTouchesTheDiagonalOnly) {
    Derivs d;
    d.Dimension(2, 2);
    Values a;
    a.Dimension(2, 2);
    a.Set(3.0);
    VectorStatic w(2);
    w = 1.0;
    // With two components there are four slots stored by row, so the diagonal is slots 0 and 3,
    // and at(1, 0) is slot 2.
    d.MultSum(a, w, 1.0);
    EXPECT_EQ(d[0][0], 3.0);
    EXPECT_EQ(d[3][1], 3.0);
    EXPECT_EQ(d[1][0], 0.0);
    EXPECT_EQ(d[2][0], 0.0);
    EXPECT_EQ(&d.at(1, 0), &d[2]);

    Derivs full, src;
    full.Dimension(2, 2);
    src.Dimension(2, 2);
    for (int i = 0; i < 4; ++i) src[i] = i + 1.0;
    // With a Derivs factor all four slots are summed, off-diagonal ones included: slot 2 becomes 3
    // * 3 * 0.5 = 4.5.
    full.MultSum(a, src, w, 0.5);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(full[i][1], 1.5 * (i + 1.0));
}

TEST(StaticMatrix, DimensionsBlocksByTheNodeCountInUse) {
    // Four nodes give 4 * 4 = 16 blocks of 2 * 2 slots, each of length 10. Blocks are stored by
    // row, so block(1, 2) is number 1 * 4 + 2 = 6.
    StaticMatrix m(4, 2, 10);
    EXPECT_EQ(m.blocks(), 16);
    EXPECT_EQ(&m.block(1, 2), &m[6]);
    EXPECT_EQ(m[6].used(), 4);
    EXPECT_EQ(&m.block(1, 2).at(1, 0), &m[6][2]);
    EXPECT_EQ(m[6][2].size(), 10);

    StaticMatrix copy(m);
    EXPECT_EQ(copy.blocks(), 16);
    EXPECT_EQ(copy[15][3].size(), 10);
}

TEST(StaticMatrix, ClearingReachesOnlyTheBlocksInUse) {
    StaticMatrix m(4, 1, 3);
    m = 5.0;
    // Shrinking to three nodes leaves the storage alone, so the assignment below clears blocks 0
    // to 8 and block 9 keeps its 5.
    m.Dimension(3, 1, 3);  // block count 9
    m = 0.0;
    EXPECT_EQ(m[8][0][0], 0.0);
    EXPECT_EQ(m[9][0][0], 5.0);
    m[4][0][1] = kNaN;
    ExpectFails([&] { m.TestProb(); });
    m[4][0][1] = 0.0;
    m[12][0][0] = kNaN;  // outside the block count
    EXPECT_NO_THROW(m.TestProb());
}

TEST(StaticMatrix, SumsAndDifferencesAreElementWise) {
    StaticMatrix a(2, 2, 3), b(2, 2, 3);
    // 4, 1.5 and 2.5 are exact in binary, so the sums and differences can be compared for
    // equality.
    a = 4.0;
    b = 1.5;
    a -= b;
    a += b;
    a -= b;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            for (int e = 0; e < 3; ++e) EXPECT_EQ(a[k][i][e], 2.5);
}

}  // namespace
