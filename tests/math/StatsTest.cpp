/*
 * Checks both directions between number vectors and text: the statistics summary written from a
 * vector, and the reading of a Tcl list into one. The summary is compared as literal text, so the
 * order, labels and number format are part of the contract.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/MathCommands.h"
#include "math/Stats.h"
#include "shell/Command.h"
#include "shell/Error.h"

TEST(Stats, DictionaryText) {
    struct Case {
        std::vector<double> values;
        const char* text;
    } cases[] = {
        {{1, 2, 3, 4}, "min 1 max 4 avg 2.5 sd 1.11803 sa 1 skew 0 exkurt -1.36 rms 2.73861"},
        {{-2e-5, 3e6, 1}, "min -2e-05 max 3e+06 avg 1e+06 sd 1.41421e+06 sa 1154.7 skew 0.707107 exkurt -1.5 "
                          "rms 1.73205e+06"},
    };
    // For 1 2 3 4 the squared deviations sum to 5, so sd is sqrt(5 / 4), dividing by n. sa is the
    // square root of the mean absolute deviation: sqrt(4 / 4) = 1.
    for (const Case& c : cases) EXPECT_EQ(StatsDictFromVectorDouble(c.values), c.text);
    // One value: no spread, so skew and kurtosis are undefined.
    std::string one = StatsDictFromVectorDouble({5});
    EXPECT_EQ(one.rfind("min 5 max 5 avg 5 sd 0 sa 0 skew ", 0), 0u) << one;
    // Searching from "nan" accepts a printed "-nan" as well.
    EXPECT_NE(one.find("nan exkurt "), std::string::npos) << one;
    EXPECT_EQ(StatsDictFromVectorDouble({}).rfind("min inf max -inf avg ", 0), 0u);
}

TEST(Stats, ListReadingRefusesWhatIsNotANumberList) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    // Braces group a word and are stripped, and 0x10 is read as hexadecimal.
    EXPECT_EQ(TclListToVectorDouble(" 1 2.5e3 {-4} 0x10 ", interp), (std::vector<double>{1, 2500, -4, 16}));
    for (const char* bad : {"", "   ", "1 {2", "{1 2"}) EXPECT_THROW(TclListToVectorDouble(bad, interp), BadList) << bad;
    try {
        TclListToVectorDouble("1 x 3", interp);
        FAIL();
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Error parsing list: \"x\" is not a number");
    }
    EXPECT_THROW(TclListToVectorDouble("1 3abc", interp), TervanError);
    // A list word is never evaluated.
    EXPECT_THROW(TclListToVectorDouble("1 [set ::hit 1]", interp), TervanError);
    // The unset variable proves that the bracketed command did not run.
    EXPECT_EQ(Tcl_GetVar(interp, "::hit", TCL_GLOBAL_ONLY), nullptr);
    Tcl_DeleteInterp(interp);
}
