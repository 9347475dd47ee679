#include "shell/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/replace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string At(const std::string& name) const { return dir_ + "/" + name; }

    static void Put(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static mode_t Mode(const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
    }
    // The names in a directory, temporaries included.
    static std::set<std::string> Names(const std::string& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    std::string dir_;
};

// The older file stays as it was until Commit, which puts the new data in
// with the older permissions and leaves no temporary; the temporary is
// private until flushed.
TEST_F(FileReplacementTest, OlderFileStaysUntilCommit) {
    const std::string target = At("t.str");
    Put(target, "older");
    chmod(target.c_str(), 0640);
    FileReplacement r(target);
    ASSERT_EQ(r.Begin(), 0);
    EXPECT_FALSE(r.direct());
    EXPECT_NE(r.path(), target);
    EXPECT_EQ(fs::path(r.path()).parent_path(), fs::path(dir_));
    Put(r.path(), "newer");
    EXPECT_EQ(Mode(r.path()), 0600u);
    ASSERT_EQ(r.Flush(), 0);
    EXPECT_EQ(Mode(r.path()), 0640u);
    EXPECT_EQ(Get(target), "older");
    ASSERT_EQ(r.Commit(), 0);
    EXPECT_EQ(Get(target), "newer");
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Names(dir_), std::set<std::string>{"t.str"});
}

// Without Commit, or when the rename fails, the temporary goes and the
// older file (or its absence) stays.
TEST_F(FileReplacementTest, FailedOrAbandonedWriteLeavesOlderFile) {
    const std::string target = At("t.str");
    Put(target, "older");
    {
        FileReplacement r(target);
        ASSERT_EQ(r.Begin(), 0);
        Put(r.path(), "part");
    }
    EXPECT_EQ(Get(target), "older");
    {
        FileReplacement r(At("new.str"));
        ASSERT_EQ(r.Begin(), 0);
        Put(r.path(), "part");
        r.Discard();
    }
    EXPECT_EQ(Names(dir_), std::set<std::string>{"t.str"});

    // A directory put where the file was cannot be renamed over.
    const std::string moved = At("gone");
    FileReplacement r(moved);
    Put(moved, "older");
    ASSERT_EQ(r.Begin(), 0);
    Put(r.path(), "newer");
    ASSERT_EQ(unlink(moved.c_str()), 0);
    ASSERT_EQ(mkdir(moved.c_str(), 0755), 0);
    EXPECT_EQ(r.Commit(), EISDIR);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"gone", "t.str"}));
}

// A new file gets the permissions the process gives new files.
TEST_F(FileReplacementTest, NewFileTakesUmask) {
    mode_t before = umask(027);
    FileReplacement r(At("n.str"));
    int begun = r.Begin();
    if (begun == 0) Put(r.path(), "x");
    int committed = r.Commit();
    umask(before);
    ASSERT_EQ(begun, 0);
    ASSERT_EQ(committed, 0);
    EXPECT_EQ(Mode(At("n.str")), 0640u);
}

// Through a chain of relative links the file at the end is replaced (its
// temporary made beside it) and every link stays; a dangling link makes
// the file it names.
TEST_F(FileReplacementTest, SymbolicLinksStay) {
    fs::create_directories(At("sub"));
    fs::create_directories(At("real"));
    Put(At("real/c"), "older");
    chmod(At("real/c").c_str(), 0600);
    fs::create_symlink("../real/c", At("sub/b"));
    fs::create_symlink("sub/b", At("a"));
    FileReplacement r(At("a"));
    ASSERT_EQ(r.Begin(), 0);
    EXPECT_EQ(fs::path(r.path()).parent_path(), fs::path(At("sub/../real")));
    Put(r.path(), "newer");
    ASSERT_EQ(r.Commit(), 0);
    EXPECT_TRUE(fs::is_symlink(At("a")));
    EXPECT_TRUE(fs::is_symlink(At("sub/b")));
    EXPECT_EQ(Get(At("real/c")), "newer");
    EXPECT_EQ(Mode(At("real/c")), 0600u);
    EXPECT_EQ(Names(At("real")), std::set<std::string>{"c"});

    fs::create_symlink("real/d", At("dangling"));
    FileReplacement d(At("dangling"));
    ASSERT_EQ(d.Begin(), 0);
    Put(d.path(), "made");
    ASSERT_EQ(d.Commit(), 0);
    EXPECT_TRUE(fs::is_symlink(At("dangling")));
    EXPECT_EQ(Get(At("real/d")), "made");
}

// What is not a regular file is written directly, under its own name;
// so is a file reached through the process file system, which a process
// has open.
TEST_F(FileReplacementTest, NonRegularTargetsAreWrittenDirectly) {
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    fs::create_directories(At("d"));
    Put(At("open"), "older");
    int fd = open(At("open").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
    for (const std::string& target : {std::string("/dev/null"), At("fifo"), At("d"), viaProc}) {
        FileReplacement r(target);
        ASSERT_EQ(r.Begin(), 0) << target;
        EXPECT_TRUE(r.direct()) << target;
        EXPECT_EQ(r.path(), target);
        EXPECT_EQ(r.Commit(), 0) << target;
    }
    close(fd);
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"d", "fifo", "open"}));
}

// A place no file can be made is an errno from Begin, nothing made.
TEST_F(FileReplacementTest, BeginReportsWhyNoFileCanBeMade) {
    Put(At("plain"), "x");
    fs::create_symlink("loop-b", At("loop-a"));
    fs::create_symlink("loop-a", At("loop-b"));
    const struct {
        std::string target;
        int error;
    } cases[] = {
        {"", ENOENT},
        {At("no-dir/x.str"), ENOENT},
        {At("plain/x.str"), ENOTDIR},
        {At("loop-a"), ELOOP},
    };
    for (const auto& c : cases) {
        FileReplacement r(c.target);
        EXPECT_EQ(r.Begin(), c.error) << c.target;
    }
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"loop-a", "loop-b", "plain"}));
}

// The older file's owner stays where the process may give files away.
TEST_F(FileReplacementTest, OwnerKeptWhereAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can keep another owner";
    const std::string target = At("owned");
    Put(target, "older");
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
    FileReplacement r(target);
    ASSERT_EQ(r.Begin(), 0);
    Put(r.path(), "newer");
    ASSERT_EQ(r.Commit(), 0);
    struct stat s;
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, 4321u);
    EXPECT_EQ(s.st_gid, 4322u);
}

// A directory that takes no new file leaves a writable older file to be
// written directly, as before; a new file there is refused.
TEST_F(FileReplacementTest, ClosedDirectoryWritesInPlace) {
    if (geteuid() == 0) GTEST_SKIP() << "a privileged process writes into any directory";
    Put(At("kept"), "older");
    chmod(dir_.c_str(), 0555);
    FileReplacement r(At("kept"));
    FileReplacement n(At("new"));
    int kept = r.Begin(), made = n.Begin();
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(r.direct());
    EXPECT_EQ(made, EACCES);
}

}  // namespace
