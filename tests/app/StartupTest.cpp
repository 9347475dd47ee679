#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "app/Startup.h"
#include "shell/Shell.h"

// One pass per word; each pass carries the first "-" word it meets to the
// end. After one pass per "-" word they stand last in their given order,
// and each of the remaining passes (one per other word) turns them by one:
// the "-" words end rotated left by the number of other words.
TEST(ReorderWords, DashWordsGoLastRotatedByTheCountOfTheOthers) {
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"tervan"}, {"tervan"}},
        {{"tervan", "run.tcl", "-noplot"}, {"tervan", "run.tcl", "-noplot"}},
        {{"tervan", "-noplot", "run.tcl"}, {"tervan", "run.tcl", "-noplot"}},
        // Three other words, two "-" words: rotated by one.
        {{"tervan", "-gui", "-noplot", "a.tcl", "b"}, {"tervan", "a.tcl", "b", "-noplot", "-gui"}},
        // Two other words: rotated by two, the given order again.
        {{"tervan", "-gui", "-noplot", "a.tcl"}, {"tervan", "a.tcl", "-gui", "-noplot"}},
        // One other word, three "-" words: rotated by one.
        {{"tervan", "-a", "-b", "-c"}, {"tervan", "-b", "-c", "-a"}},
    };
    for (Case& c : cases) {
        ReorderWords(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(ExitStatusOf, ReadsLeadingDecimalIntegerWithLimits) {
    struct Case {
        const char* word;
        int status;
    } cases[] = {
        {"3", 3},       {"  42", 42},    {"-1", -1},          {"+7", 7},
        {"12abc", 12},  {"abc", 0},      {"", 10},            {"   ", 10},
        {"-", 0},       {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ExitStatusOf(c.word), c.status) << "word '" << c.word << "'";
}

class InstallationPaths : public ::testing::Test {
protected:
    void SetUp() override {
        Save("PL_LIBRARY", plLibrary_);
        Save("TRVNHOME", home_);
        unsetenv("PL_LIBRARY");
        unsetenv("TRVNHOME");
    }
    void TearDown() override {
        Restore("PL_LIBRARY", plLibrary_);
        Restore("TRVNHOME", home_);
    }
    static void Save(const char* n, std::pair<bool, std::string>& v) {
        const char* s = getenv(n);
        v = {s != nullptr, s != nullptr ? s : ""};
    }
    static void Restore(const char* n, const std::pair<bool, std::string>& v) {
        if (v.first) setenv(n, v.second.c_str(), 1);
        else unsetenv(n);
    }
    std::pair<bool, std::string> plLibrary_, home_;
};

// An installation under /usr/share/tervan or /usr/local/share/tervan
// answers the probes first; these cases need a machine without one.
static bool Installed() {
    return fileExists("/usr/share/tervan/src/plplot.tcl") || fileExists("/usr/local/share/tervan/src/plplot.tcl");
}

TEST_F(InstallationPaths, UserHomeGivesPlLibraryBelowIt) {
    if (Installed()) GTEST_SKIP() << "an installation answers the probes";
    setenv("TRVNHOME", "/opt/tv", 1);
    std::string error;
    ASSERT_TRUE(SettleInstallationPaths(error));
    EXPECT_STREQ(getenv("PL_LIBRARY"), "/opt/tv/src/");
    EXPECT_STREQ(getenv("TRVNHOME"), "/opt/tv");
}

TEST_F(InstallationPaths, NothingSetIsAnError) {
    if (Installed()) GTEST_SKIP() << "an installation answers the probes";
    std::string error;
    EXPECT_FALSE(SettleInstallationPaths(error));
    EXPECT_EQ(error, "TRVNHOME Environment Variable Not Set");
}

TEST_F(InstallationPaths, PlLibraryAlreadySetIsNeverTouched) {
    setenv("PL_LIBRARY", "/somewhere/", 1);
    std::string error;
    ASSERT_TRUE(SettleInstallationPaths(error));
    EXPECT_STREQ(getenv("PL_LIBRARY"), "/somewhere/");
    EXPECT_EQ(getenv("TRVNHOME"), nullptr);
}
