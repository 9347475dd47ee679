#include "shell/Help.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "shell/Output.h"

namespace {

class Help : public ::testing::Test {
protected:
    void SetUp() override { interp_ = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp_); }

    int Run() {
        const char* argv[] = {"help", "ignored", nullptr};
        return help_tcl(nullptr, interp_, 2, argv);
    }

    // True when this process has no child at all, not even a zombie.
    static bool NoChildren() {
        int status;
        return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
    }

    Tcl_Interp* interp_ = nullptr;
};

// The viewer runs detached: when help returns, the process has no child
// left to reap, whether the viewer started or could not be started.
TEST_F(Help, LeavesNoChildBehind) {
    const char* viewers[] = {"/bin/true", "/nonexistent/viewer", "true"};
    Tcl_SetVar(interp_, "HelpPage", "index.html", 0);
    for (const char* viewer : viewers) {
        Tcl_SetVar(interp_, "WebViewer", viewer, 0);
        EXPECT_EQ(Run(), TCL_OK) << viewer;
        EXPECT_STREQ(Tcl_GetStringResult(interp_), "") << viewer;
        EXPECT_TRUE(NoChildren()) << viewer;
    }
}

TEST_F(Help, UnsetVariablesOnlyPrint) {
    const char* set[][2] = {{nullptr, nullptr}, {"WebViewer", "/bin/true"}, {"HelpPage", "index.html"}};
    for (const auto& var : set) {
        Tcl_UnsetVar(interp_, "WebViewer", 0);
        Tcl_UnsetVar(interp_, "HelpPage", 0);
        if (var[0] != nullptr) Tcl_SetVar(interp_, var[0], var[1], 0);
        out::Capture capture;
        EXPECT_EQ(Run(), TCL_OK);
        EXPECT_EQ(capture.out, "Help is not available - please check configuration\n");
    }
}

}  // namespace
