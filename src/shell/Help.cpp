#include "shell/Help.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/ChildProcess.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Starts the viewer in a grandchild: the child forks once more and ends at
// once, so it can be reaped here straight away and the grandchild, adopted
// by init, never waits on us. Everything the children use is made before
// the fork; after it they only call fork, execv, write and _exit.
void StartDetached(const std::string& viewer, const std::string& page) {
    std::string failure = "help: cannot start the viewer " + viewer + "\n";
    char* const args[] = {const_cast<char*>(viewer.c_str()), const_cast<char*>(page.c_str()), nullptr};

    // The child's status is kept for the wait below even in a process that
    // ignores SIGCHLD.
    ChildStatusKept kept;
    pid_t child = fork();
    if (child < 0)
        throw TervanError(std::string("help: cannot start the viewer: ") + strerror(errno),
                          {"TERVAN", "HELP", "FORK"});
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(args[0], args);
            ssize_t ignored = write(STDERR_FILENO, failure.data(), failure.size());
            (void)ignored;
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        throw TervanError("help: cannot start the viewer: no process available", {"TERVAN", "HELP", "FORK"});
}

}  // namespace

int help_tcl(ClientData, Tcl_Interp* interp, int, const char*[]) {
    // Flags 0: the variables of the scope the command runs in.
    const char* viewer = Tcl_GetVar(interp, "WebViewer", 0);
    const char* page = Tcl_GetVar(interp, "HelpPage", 0);
    if (viewer == nullptr || page == nullptr) {
        out::Write("Help is not available - please check configuration\n");
        return TCL_OK;
    }
    StartDetached(viewer, page);
    Tcl_ResetResult(interp);
    return TCL_OK;
}
