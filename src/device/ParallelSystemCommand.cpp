// The `parallelSystem` command: runs the shell command lines of a Tcl list
// at the same time and waits for all of them.
//
// The list is split by Tcl's own list parser, never evaluated, so no element
// can run Tcl. Each line is started as the argument vector
// {"/bin/sh", "-c", line}: the line is the shell's program text, which is
// what the user asks for, and nothing of it passes through another shell.
// The jobs are child processes started one after another and waited for in
// list order; a job whose shell could not be started makes the command fail
// once every started job has been waited for, and the error names each
// such job. A job that ran and exited with a non-zero status does not make
// the command fail.
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

extern char** environ;

namespace {

int Fail(TclInterp_cl& ti, const char* message) {
    ti.ResetResult();
    ti.AppendResult(message);
    ti.SetErrorCode({"TERVAN", "PARALLELSYSTEM"});
    return TCL_ERROR;
}

// Starts "/bin/sh -c line"; the child's id, or -1 when it could not start.
pid_t StartJob(const std::string& line) {
    std::string sh = "/bin/sh", dashC = "-c", text = line;
    char* argv[] = {sh.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// Waits for the child; false when the wait itself failed.
bool WaitJob(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int parallelSystem_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "run system commands in parallel");
    auto* cmdList = new UserParamString("cmdList", nullptr, "list of system commands to run in parallel", 0, parse.List());
    parse.Clear();
    if (int r = parse.Parser(argc, argv, "parallelSystem")) return r;
    if (cmdList->IsSpecified() == 0 || cmdList->StringValue() == nullptr) return Fail(ti, "\ncmdList required\n");

    int n = 0;
    const char** elements = nullptr;
    if (Tcl_SplitList(nullptr, cmdList->StringValue(), &n, &elements) != TCL_OK)
        return Fail(ti, "\nunable to parse cmdList\n");
    std::vector<std::string> lines(elements, elements + n);
    Tcl_Free(reinterpret_cast<char*>(elements));
    if (lines.empty()) return Fail(ti, "\ncmdList is empty\n");

    // Every "Running " line goes out before the first job can write.
    std::vector<pid_t> jobs;
    jobs.reserve(lines.size());
    for (const std::string& line : lines) out::Write("Running " + line + "\n");
    out::Flush();
    std::fflush(stdout);
    for (const std::string& line : lines) jobs.push_back(StartJob(line));

    // A job that could not start, or whose end could not be waited for, is
    // named in the error; the others ran as asked.
    std::string failed;
    int notRun = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const char* why = jobs[i] < 0 ? "could not be started" : !WaitJob(jobs[i]) ? "could not be waited for" : nullptr;
        if (why == nullptr) continue;
        ++notRun;
        failed += "job " + std::to_string(i + 1) + " " + why + ": " + lines[i] + "\n";
    }

    ti.ResetResult();
    if (notRun != 0) {
        ti.AppendResult("\nparallelSystem: ", std::to_string(notRun), " of ", std::to_string(jobs.size()),
                        " jobs failed\n", failed);
        ti.SetErrorCode({"TERVAN", "PARALLELSYSTEM"});
        return TCL_ERROR;
    }
    ti.AppendResult("\ndone\n");
    return TCL_OK;
}
