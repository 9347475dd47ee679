/*
 * Starts other programs with posix_spawnp, waits for them and words how they ended.
 * RunProgramToEnd joins StartProgram and AwaitProgram, while RunProgramCaptured spawns by itself
 * because it drains the child's output through a pipe before waiting. Both hold a ChildStatusKept
 * throughout, since an ignored SIGCHLD would lose the exit status; a caller pairing StartProgram
 * with AwaitProgram must see to that itself.
 */
#include "shell/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

ChildStatusKept::ChildStatusKept() {
    if (sigaction(SIGCHLD, nullptr, &before_) != 0) return;
    // With SIGCHLD ignored or SA_NOCLDWAIT set, the kernel discards a child's status and waitpid
    // fails with ECHILD; any other disposition is left alone.
    if (before_.sa_handler != SIG_IGN && (before_.sa_flags & SA_NOCLDWAIT) == 0) return;
    struct sigaction keep = {};
    keep.sa_handler = SIG_DFL;
    sigemptyset(&keep.sa_mask);
    changed_ = sigaction(SIGCHLD, &keep, nullptr) == 0;
}

ChildStatusKept::~ChildStatusKept() {
    if (changed_) sigaction(SIGCHLD, &before_, nullptr);
}

std::string ProgramEnd::Describe() const {
    if (!started) return std::string("could not be started: ") + std::strerror(error);
    if (!waited) return std::string("could not be awaited: ") + std::strerror(error);
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "died of signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

pid_t StartProgram(const std::vector<std::string>& args, const std::string& log, int& error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Must follow the open of stdout: stderr then shares the log's file offset, so the two
        // streams don't overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawnp returns its error number rather than setting errno; an empty list gives EINVAL
    // without a spawn.
    error = args.empty() ? EINVAL : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

ProgramEnd AwaitProgram(pid_t pid) {
    ProgramEnd end;
    end.started = true;
    while (waitpid(pid, &end.status, 0) < 0) {
        if (errno == EINTR) continue;
        end.error = errno;
        return end;
    }
    end.waited = true;
    return end;
}

ProgramEnd RunProgramToEnd(const std::vector<std::string>& argv, const std::string& log) {
    ChildStatusKept kept;
    ProgramEnd end;
    const pid_t pid = StartProgram(argv, log, end.error);
    if (pid < 0) return end;
    return AwaitProgram(pid);
}

ProgramEnd RunProgramCaptured(const std::vector<std::string>& args, std::string& output, size_t keep) {
    ChildStatusKept kept;
    ProgramEnd end;
    output.clear();
    int ends[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies made by adddup2
    // don't carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        end.error = errno;
        return end;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    end.error = args.empty() ? EINVAL : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, or the read loop would never see end of file.
    close(ends[1]);
    if (end.error != 0) {
        close(ends[0]);
        return end;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
        // Keeps only the tail: with keep 1000, 900 bytes held and 300 read make 1200, so the first
        // 200 go.
        if (output.size() > keep) output.erase(0, output.size() - keep);
    }
    close(ends[0]);
    return AwaitProgram(pid);
}
