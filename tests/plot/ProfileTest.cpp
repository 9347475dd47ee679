/*
 * Checks how profile text becomes a table that can be asked for a value at a position. Read turns
 * a string into points under the source name "f.dat", ProfileTable takes those points with a
 * ProfileOptions, and the tests query At or inspect X and Y. Input positions are scaled by 1e-4,
 * so a point given at 1 is looked up at 1e-4. Refused input arrives as a TervanError whose text
 * names the source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "plot/Profile.h"
#include "shell/Error.h"

namespace {

std::vector<ProfilePoint> Read(const std::string& text) {
    std::istringstream in(text);
    return ReadProfilePoints(in, "f.dat");
}

// An empty result means the table was built; otherwise the text is the message of the error thrown
// by reading or by construction.
std::string Refusal(const std::string& text, ProfileOptions o = {}) {
    try {
        ProfileTable t(Read(text), o, "f.dat");
    } catch (const TervanError& e) {
        return e.what();
    }
    return "";
}

TEST(Profile, LinesThatGiveNoTwoNumbersAreSkipped) {
    std::string longLine = "3 4 " + std::string(2000, ' ') + "\n";
    auto p = Read("# comment 1 2\ndepth B11 (atoms/cc)\n\n  +0.5\t1e18 trailing\nx= -1 2\n7 text 8\n" + longLine);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].x, 0.5);
    EXPECT_EQ(p[0].y, 1e18);
    EXPECT_EQ(p[0].line, 4);
    EXPECT_EQ(p[1].x, -1);
    EXPECT_EQ(p[2].line, 7);
}

TEST(Profile, NonFiniteNumbersAreRefusedWithTheLine) {
    // The fault sits on the second line, in either column; 1e999 and -1e400 are too large for a
    // double, so they count as not finite.
    for (const char* bad : {"0 1\n1 nan\n", "0 1\n1 inf\n", "0 1\n1 1e999\n", "0 1\n-1e400 1\n"}) {
        SCOPED_TRACE(bad);
        try {
            Read(bad);
            ADD_FAILURE() << "accepted";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), "Profile: a number that is not finite in f.dat line 2");
        }
    }
    EXPECT_EQ(Read("0 1e-400\n").size(), 1u) << "an underflow is a small finite number";
}

TEST(Profile, LogarithmicAndLinearInterpolation) {
    ProfileOptions o;
    o.ymin = 1e-20;
    ProfileTable logs(Read("0 1e18\n1 1e16\n"), o, "f.dat");
    // Halfway between 1e18 and 1e16 in logarithms is the geometric mean, 1e17; the linear table
    // below gives (1e18 + 1e16) / 2 = 5.05e17 at the same place.
    EXPECT_NEAR(logs.At(0.5e-4), 1e17, 1e17 * 1e-12);
    EXPECT_EQ(logs.At(-1e-9), 1e-20);
    EXPECT_EQ(logs.At(2e-4), 1e-20);
    o.linear = true;
    ProfileTable lin(Read("0 1e18\n1 1e16\n"), o, "f.dat");
    EXPECT_NEAR(lin.At(0.5e-4), 5.05e17, 5.05e17 * 1e-12);
    // offset and xscale: a point given at 0.6 lies at (0.6 - 0.1) * 2 = 1.
    o.offset = 0.1;
    o.xscale = 2.0;
    ProfileTable moved(Read("0.1 1\n0.6 3\n"), o, "f.dat");
    EXPECT_NEAR(moved.X()[1], 1e-4, 1e-18);
    EXPECT_NEAR(moved.At(0.5e-4), 2.0, 1e-12);
}

TEST(Profile, ValuesAtOrBelowYminInLogarithms) {
    ProfileOptions o;
    o.ymin = 1e-20;
    ProfileTable t(Read("0 0\n1 -5\n2 1e10\n"), o, "f.dat");
    // Y holds natural logarithms here, so 0 and -5 must be raised to ymin before the logarithm is
    // taken.
    EXPECT_NEAR(t.Y()[0], std::log(1e-20), 1e-12);
    EXPECT_NEAR(t.Y()[1], std::log(1e-20), 1e-12);
    // A ymin of 0 with logarithms: no NaN, the profile falls to 0.
    o.ymin = 0.0;
    ProfileTable z(Read("0 0\n1 1e10\n"), o, "f.dat");
    EXPECT_EQ(z.At(0.5e-4), 0.0);
    EXPECT_NEAR(z.At(1e-4), 1e10, 1e-2);
}

TEST(Profile, OrderAndDuplicates) {
    ProfileOptions o;
    o.linear = true;
    o.order = true;
    ProfileTable sorted(Read("2 20\n0 0\n1 10\n"), o, "f.dat");
    EXPECT_EQ(sorted.X(), (std::vector<double>{0, 1e-4, 2e-4}));
    EXPECT_NEAR(sorted.At(1.5e-4), 15.0, 1e-12);
    // Any number of points sorts.
    std::string many;
    for (int i = 6000; i > 0; --i) many += std::to_string(i) + " " + std::to_string(i) + "\n";
    ProfileTable big(Read(many), o, "f.dat");
    EXPECT_EQ(big.X().size(), 6000u);
    EXPECT_NEAR(big.At(2500.5e-4), 2500.5, 1e-9);
    // Equal positions: the later point.
    o.order = false;
    ProfileTable dup(Read("0 0\n1 10\n1 30\n2 30\n"), o, "f.dat");
    EXPECT_EQ(dup.X().size(), 3u);
    EXPECT_EQ(dup.At(1e-4), 30.0);
    // Between 0 and the kept value 30 the middle is 15; had the earlier point been kept it would
    // be 5.
    EXPECT_NEAR(dup.At(0.5e-4), 15.0, 1e-12);
}

TEST(Profile, Refusals) {
    EXPECT_EQ(Refusal("0 1\n2 1\n1 1\n"), "Profile: a position below the one before (give orderData to sort) in f.dat line 3");
    EXPECT_EQ(Refusal("0 1\n"), "There must be more than one data point" "f.dat");
    EXPECT_EQ(Refusal("header only\n"), "There must be more than one data point" "f.dat");
    // Two points at one position merge into one, so the count has to be checked after merging.
    EXPECT_EQ(Refusal("1 1\n1 2\n"), "There must be more than one data point" "f.dat");
    ProfileOptions sorted;
    sorted.order = true;
    EXPECT_EQ(Refusal("0 1\n2 1\n1 1\n", sorted), "");
}

}  // namespace
