#include "structure/RecordReader.h"
#include "structure/StructureFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace {

// The words of a one-line record.
struct OneLine {
    explicit OneLine(const std::string& text) : in(text), reader(in, "test.str") { EXPECT_TRUE(reader.Next()); }
    std::istringstream in;
    RecordReader reader;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Whatever form a number takes, a word is read as strtod reads it whole, to
// the bit: the plain decimals the writers write, and the signs, hexadecimal
// numbers, subnormals, overflows and names of infinity and NaN that a file
// written by hand may hold.
TEST(RecordReader, RealReadsAWholeWordAsStrtodDoes) {
    const char* const words[] = {
        "0",        "-0",        "1.5",         "4.78e-07",    "1.4489309366368733e-06", "-3.130769230769231e-05",
        "1e22",     "9.999999999999999e22", "2.2250738585072011e-308", "4.9e-324", "1e-400", "1e400",
        "-1e400",   "+3",        "+.5",         "0x1p3",       "0X1.8p-1",   ".5",        "5.",     "1E5",
        "inf",      "-Infinity", "nan",         "-nan",        "00012",      "1e+05",     "123456789012345678901234567890",
    };
    for (const char* w : words) {
        SCOPED_TRACE(w);
        OneLine l(std::string("c ") + w + "\n");
        const double got = l.reader.Real(1, "value");
        char* stop = nullptr;
        const double want = std::strtod(w, &stop);
        ASSERT_EQ(*stop, '\0');
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got) && std::signbit(got) == std::signbit(want));
        else
            EXPECT_TRUE(SameBits(got, want)) << got << " against " << want;
    }
}

// The values of a copy kept to be put back (kExactDigits, hexadecimal)
// read back to the bit: signs, zeros of both signs, subnormals, the
// extremes, and values that no short decimal writes exactly; finite ones
// are written as "%a" writes them.
TEST(RecordReader, ExactDigitsReadBackToTheBit) {
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             1.0 / 3.0,
                             1.5,
                             1.0 + std::numeric_limits<double>::epsilon(),
                             -2.5e300,
                             1.4489309366368733e-06,
                             -3.130769230769231e-05,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) {
        std::string word;
        AppendNumber(word, v, kExactDigits);
        SCOPED_TRACE(word);
        if (std::isfinite(v)) {
            // The C library's hexadecimal form, which drops the fraction's
            // trailing zeros as well.
            char printed[64];
            std::snprintf(printed, sizeof printed, "%a", v);
            EXPECT_EQ(word, printed);
        }
        OneLine l("c " + word + "\n");
        const double got = l.reader.Real(1, "value");
        if (std::isnan(v))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_TRUE(SameBits(got, v)) << got << " against " << v;
    }
}

// A word that is not a number whole is refused with its line and text.
TEST(RecordReader, RealRefusesAWordThatIsNotANumberWhole) {
    for (const char* w : {"1.5x", "1e", "--1", "0x", "1,5", "abc", "1.5.2"}) {
        SCOPED_TRACE(w);
        OneLine l(std::string("c ") + w + "\n");
        try {
            l.reader.Real(1, "value");
            ADD_FAILURE() << "read as a number";
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("test.str line 1: the value \"") + w + "\" is not a number");
        }
    }
}
