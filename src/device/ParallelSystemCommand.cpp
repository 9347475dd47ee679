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
#include <cstdio>
#include <string>
#include <vector>

#include "shell/ChildProcess.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

int Fail(TclInterp_cl& ti, const char* message) {
    ti.ResetResult();
    ti.AppendResult(message);
    ti.SetErrorCode({"TERVAN", "PARALLELSYSTEM"});
    return TCL_ERROR;
}

// Starts "/bin/sh -c line"; the child's id, or -1 when it could not start.
pid_t StartJob(const std::string& line) {
    int error = 0;
    return StartProgram({"/bin/sh", "-c", line}, "", error);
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
    // The jobs' exit status stays to be waited for even in a process that
    // ignores SIGCHLD.
    ChildStatusKept kept;
    for (const std::string& line : lines) jobs.push_back(StartJob(line));

    // A job that could not start, or whose end could not be waited for, is
    // named in the error; the others ran as asked.
    std::string failed;
    int notRun = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const char* why = jobs[i] < 0 ? "could not be started" : !AwaitProgram(jobs[i]).waited ? "could not be waited for" : nullptr;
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
