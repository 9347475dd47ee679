// Programs run from a process that ignores SIGCHLD: the system would reap
// them, and their exit status would be lost.
#include "shell/ChildProcess.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// SIGCHLD ignored for the test's length, the disposition restored after.
class ChildProcess : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before_), 0);
    }
    void TearDown() override { sigaction(SIGCHLD, &before_, nullptr); }

    static bool Ignored() {
        struct sigaction now = {};
        sigaction(SIGCHLD, nullptr, &now);
        return now.sa_handler == SIG_IGN;
    }

    struct sigaction before_ = {};
};

TEST_F(ChildProcess, TheExitStatusIsReadAndTheDispositionRestored) {
    ProgramEnd ok = RunProgramToEnd({"/bin/sh", "-c", "exit 0"}, "");
    EXPECT_TRUE(ok.Succeeded()) << ok.Describe();
    ProgramEnd three = RunProgramToEnd({"sh", "-c", "exit 3"}, "");
    EXPECT_FALSE(three.Succeeded());
    EXPECT_EQ(three.Describe(), "exited with status 3");
    ProgramEnd killed = RunProgramToEnd({"/bin/sh", "-c", "kill -9 $$"}, "");
    EXPECT_EQ(killed.Describe(), "died of signal 9");
    EXPECT_TRUE(Ignored());
}

TEST_F(ChildProcess, JobsStartedUnderOneKeeperAreAllAwaited) {
    ChildStatusKept kept;
    int error = 0;
    const pid_t a = StartProgram({"/bin/sh", "-c", "exit 4"}, "", error);
    const pid_t b = StartProgram({"/bin/sh", "-c", "exit 0"}, "", error);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(AwaitProgram(a).Describe(), "exited with status 4");
    EXPECT_TRUE(AwaitProgram(b).Succeeded());
}

}  // namespace
