/*
 * Pins down the sizing, copying and arithmetic rules that a vector with fixed room and one with
 * allocated storage are expected to follow. Each test builds its own vectors, so none depends on
 * another having run. Results simple enough to be exact in binary are compared with plain
 * equality, and the exp, sin, cos and log results with a tolerance of a few rounding steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "math/Vector.h"
#include "shell/Error.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The list's array dies with the caller's full expression, so the tests rely on the constructor
// copying the values.
VectorDynamic Make(std::initializer_list<double> v) {
    return VectorDynamic(std::data(v), static_cast<int>(v.size()));
}

}  // namespace

TEST(Vector, StaticCapacityIs256) {
    VectorStatic full(256);
    EXPECT_EQ(full.size(), 256);
    double values[257] = {};
    EXPECT_THROW(VectorStatic big(257), TervanError);
    EXPECT_THROW(VectorStatic big(values, 257), TervanError);
    EXPECT_THROW(full.ReSize(257), TervanError);
    // A refused ReSize leaves the old size in place.
    EXPECT_EQ(full.size(), 256);
}

TEST(Vector, DynamicStorageGrowsAndNeverShrinks) {
    VectorDynamic v(0);
    EXPECT_EQ(v.data(), nullptr);
    v.ReSize(5);
    EXPECT_EQ(v.capacity(), 5);
    for (int i = 0; i < 5; ++i) v[i] = i + 1;
    const double* storage = v.data();
    // The unchanged pointer shows that shrinking moves only the size, which is why elements 0 to 2
    // survive.
    v.ReSize(3);
    EXPECT_EQ(v.capacity(), 5);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_THROW(VectorDynamic(nullptr, -1), std::bad_array_new_length);
}

TEST(Vector, AssignmentAcrossKindsTakesSizeKeepsCapacity) {
    VectorDynamic ten(10);
    for (int i = 0; i < 10; ++i) ten[i] = i * 1.5;
    VectorStatic s(0);
    s = ten;
    ASSERT_EQ(s.size(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s[i], i * 1.5);
    VectorStatic three(3);
    three = 7.0;
    ten = three;
    EXPECT_EQ(ten.size(), 3);
    EXPECT_EQ(ten.capacity(), 10);
    EXPECT_EQ(ten[2], 7.0);
    VectorDynamic copy(ten);
    copy[0] = -1;
    EXPECT_EQ(ten[0], 7.0);  // copies never share storage
}

TEST(Vector, ArithmeticFollowsTheFormulas) {
    VectorDynamic a = Make({1, 2, 3}), b = Make({4, 5, 6}), c = Make({2, 2, 2});
    VectorDynamic x = Make({1, 1, 1});
    // x[2] runs through 1 + 3 = 4, then 4 - 6 = -2, then -2 * 3 = -6.
    x += a;
    EXPECT_EQ(x[2], 4);
    x -= b;
    EXPECT_EQ(x[2], -2);
    x *= 3.0;
    EXPECT_EQ(x[2], -6);
    x.MultSum(a, b, c);  // -6 + 3*6*2
    EXPECT_EQ(x[2], 30);
    x.aypx(a, 2.0);  // 30*2 + 3
    EXPECT_EQ(x[2], 63);
    x.wpax(a, b, 0.5);  // 6*0.5 + 3
    EXPECT_EQ(x[2], 6);
    x.Average(a, b);
    EXPECT_EQ(x[1], 3.5);
    x.MultScale(a, b, 2.0);
    EXPECT_EQ(x[0], 8);
    x.Div(b, c);
    EXPECT_EQ(x[1], 2.5);
}

TEST(Vector, NormAndSpecialElementRules) {
    // The NaN is passed over, leaving the larger of 1 and |-3|.
    EXPECT_EQ(Make({1, kNaN, -3}).normI(), 3);
    EXPECT_EQ(VectorDynamic(0).normI(), 0);

    // Zero of either sign gives 0, while NaN ends up as -1.
    VectorDynamic s = Make({2, -0.0, -5, kNaN});
    s.sign();
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], -1);
    EXPECT_EQ(s[3], -1);

    // rexp stops growing at argument 0, so 4 gives exp(0) = 1; rexp2 below stops at 3, so 10 gives
    // exp(3).
    VectorDynamic r = Make({-1, 0, 4});
    r.rexp();
    EXPECT_DOUBLE_EQ(r[0], std::exp(-1.0));
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 1);
    VectorDynamic r2 = Make({2, 3, 10});
    r2.rexp2();
    EXPECT_DOUBLE_EQ(r2[0], std::exp(2.0));
    EXPECT_DOUBLE_EQ(r2[1], std::exp(3.0));
    EXPECT_DOUBLE_EQ(r2[2], std::exp(3.0));
}

TEST(Vector, FunctionsFromAnotherVectorUseTheirOwnSizeRule) {
    VectorDynamic a = Make({0.1, 0.2, 0.3, 0.4});
    VectorDynamic dst(4);
    dst.ReSize(2);
    dst.sin(a);  // takes the argument's size
    ASSERT_EQ(dst.size(), 4);
    EXPECT_DOUBLE_EQ(dst[3], std::sin(0.4));
    dst.ReSize(2);
    // Index 2 lies past the size of 2 but within the capacity of 4, so this marker shows whether
    // log writes beyond the size.
    dst[2] = 99;
    dst.log(a);  // keeps its own size
    EXPECT_EQ(dst.size(), 2);
    EXPECT_DOUBLE_EQ(dst[1], std::log(0.2));
    EXPECT_EQ(dst[2], 99);

    VectorStatic small(1);
    small.exp(a);  // storage of 256 holds it; a dynamic one would grow
    EXPECT_EQ(small.size(), 4);
    VectorDynamic tiny(1);
    tiny.cos(a);
    EXPECT_EQ(tiny.size(), 4);
    EXPECT_DOUBLE_EQ(tiny[3], std::cos(0.4));
}

TEST(Vector, EmptyVectorsAreLeftAlone) {
    VectorDynamic a = Make({1, 2});
    VectorDynamic e(2);
    e[0] = 5;
    // Size 0 keeps the storage, so the 5 stays behind as a marker. Growing back to 2 reuses that
    // storage and shows that none of the calls in between wrote to it.
    e.ReSize(0);
    e += a;
    e *= a;
    e.log();
    e.abs(a);
    e = 3.0;
    e.ReSize(2);
    EXPECT_EQ(e[0], 5);
}

TEST(Vector, PrintsOneLinePerValue) {
    std::ostringstream os;
    os << Make({1.5, -2});
    EXPECT_EQ(os.str(), "Vector[0] = 1.5\nVector[1] = -2\n");
    std::ostringstream none;
    none << VectorDynamic(0);
    EXPECT_EQ(none.str(), "");
}
