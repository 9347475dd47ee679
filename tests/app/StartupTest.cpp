#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
// answers the probes after the executable's own tree; the cases that need
// no tree found at all need a machine without one.
static bool Installed() {
    return fileExists("/usr/share/tervan/src/plplot.tcl") || fileExists("/usr/local/share/tervan/src/plplot.tcl");
}

// A scratch prefix DIR with DIR/bin/tervan and, when asked, the two probe
// files of DIR/share/tervan/src.
class ScratchPrefix {
public:
    explicit ScratchPrefix(bool withTree) {
        char pattern[] = "/tmp/tervan-prefix-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directories(dir_ / "bin");
        Touch(dir_ / "bin" / "tervan");
        if (withTree) {
            std::filesystem::create_directories(dir_ / "share" / "tervan" / "src");
            Touch(dir_ / "share" / "tervan" / "src" / "plplot.tcl");
            Touch(dir_ / "share" / "tervan" / "src" / "TERVAN.models");
        }
    }
    ~ScratchPrefix() { std::filesystem::remove_all(dir_); }
    std::string Exe() const { return (dir_ / "bin" / "tervan").string(); }
    std::string Tree() const { return (dir_ / "share" / "tervan").string(); }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    static void Touch(const std::filesystem::path& p) { std::ofstream(p) << "\n"; }
    std::filesystem::path dir_;
};

TEST_F(InstallationPaths, CandidatesStartBesideTheExecutable) {
    ScratchPrefix prefix(true);
    std::filesystem::path link = prefix.Dir() / "elsewhere" / "bin" / "tervan";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(prefix.Exe(), link);
    EXPECT_EQ(InstallationCandidates(link.string()),
              (std::vector<std::string>{(prefix.Dir() / "elsewhere" / "share" / "tervan").string(), prefix.Tree(),
                                        "/usr/share/tervan", "/usr/local/share/tervan"}));
    EXPECT_EQ(InstallationCandidates(""), (std::vector<std::string>{"/usr/share/tervan", "/usr/local/share/tervan"}));
}

// TRVNHOME and PL_LIBRARY as settled from an executable in a prefix with
// its tree, with either variable set beforehand or neither.
TEST_F(InstallationPaths, TreeBesideTheExecutableAndVariablesAlreadySet) {
    ScratchPrefix prefix(true);
    struct Case {
        const char* home;
        const char* plLibrary;
        std::string wantHome, wantPl;
    } cases[] = {
        {nullptr, nullptr, prefix.Tree(), prefix.Tree() + "/src/"},
        {nullptr, "/somewhere/", prefix.Tree(), "/somewhere/"},
        {"/opt/tv", nullptr, "/opt/tv", "/opt/tv/src/"},
        {"/opt/tv", "/somewhere/", "/opt/tv", "/somewhere/"},
    };
    for (const Case& c : cases) {
        unsetenv("TRVNHOME");
        unsetenv("PL_LIBRARY");
        if (c.home != nullptr) setenv("TRVNHOME", c.home, 1);
        if (c.plLibrary != nullptr) setenv("PL_LIBRARY", c.plLibrary, 1);
        std::string error;
        ASSERT_TRUE(SettleInstallationPaths(prefix.Exe(), error)) << error;
        EXPECT_EQ(std::string(getenv("TRVNHOME")), c.wantHome);
        EXPECT_EQ(std::string(getenv("PL_LIBRARY")), c.wantPl);
    }
}

TEST_F(InstallationPaths, NoTreeAndNoTrvnhomeIsAnErrorEvenWithPlLibrary) {
    if (Installed()) GTEST_SKIP() << "an installation answers the probes";
    ScratchPrefix prefix(false);
    for (const char* plLibrary : {static_cast<const char*>(nullptr), "/somewhere/"}) {
        if (plLibrary != nullptr) setenv("PL_LIBRARY", plLibrary, 1);
        std::string error;
        EXPECT_FALSE(SettleInstallationPaths(prefix.Exe(), error));
        EXPECT_EQ(error, "TRVNHOME Environment Variable Not Set");
        EXPECT_EQ(getenv("TRVNHOME"), nullptr);
        if (plLibrary != nullptr) {
            EXPECT_STREQ(getenv("PL_LIBRARY"), plLibrary);
        }
    }
}
