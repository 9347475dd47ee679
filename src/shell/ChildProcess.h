// Running external programs: one way for every command that starts one
// (the meshers, ncgen, the shell lines of parallelSystem, the help viewer),
// so that each keeps the exit status of what it ran.
#ifndef TERVAN_SHELL_CHILDPROCESS_H
#define TERVAN_SHELL_CHILDPROCESS_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

// While it lives, the children of the process keep their exit status until
// they are waited for. A process that ignores SIGCHLD (or asked for
// SA_NOCLDWAIT, as an embedding program or a parent may) has the system
// reap its children, so that waitpid fails with ECHILD and a program that
// ran is taken as lost. The disposition before is restored at the end.
// Not copyable.
class ChildStatusKept {
public:
    ChildStatusKept();
    ~ChildStatusKept();
    ChildStatusKept(const ChildStatusKept&) = delete;
    ChildStatusKept& operator=(const ChildStatusKept&) = delete;

private:
    struct sigaction before_ = {};
    bool changed_ = false;
};

// How a program ended. `started` false: it could not be started, `error`
// the errno. `waited` false: its end could not be awaited, `error` the
// errno of waitpid. Otherwise `status` is waitpid's status.
struct ProgramEnd {
    bool started = false;
    bool waited = false;
    int status = 0;
    int error = 0;

    bool Succeeded() const { return started && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // "exited with status 2", "died of signal 9", "could not be started:
    // No such file or directory", "could not be awaited: ...".
    std::string Describe() const;
};

// Starts argv (argv[0] a path, or a name looked up on PATH), without a
// shell. When `log` is not empty the program's standard output and error
// go to that file (made or emptied) and its standard input is /dev/null.
// Answers the child's id, or -1 with `error` set to the errno.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& log, int& error);

// Waits for a child started by StartProgram (EINTR retried) under a
// ChildStatusKept the caller holds from before the start.
ProgramEnd AwaitProgram(pid_t pid);

// Starts argv as StartProgram does and waits for it, its exit status kept
// whatever the process's SIGCHLD disposition.
ProgramEnd RunProgramToEnd(const std::vector<std::string>& argv, const std::string& log);

// RunProgramToEnd with the program's standard output and error read
// through a pipe into `output` (its last `keep` bytes), standard input
// /dev/null: for a program whose own words say why it failed, which a log
// file on a full disk could not hold.
ProgramEnd RunProgramCaptured(const std::vector<std::string>& argv, std::string& output, size_t keep = 4096);

#endif
