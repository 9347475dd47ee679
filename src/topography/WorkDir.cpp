#include "topography/WorkDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "shell/Error.h"

extern char** environ;

WorkDir::WorkDir(bool debug) : debug_(debug) {
    if (debug_) {
        dir_ = ".";
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : P_tmpdir;
    std::string templ = base + "/tervan-remesh-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw TervanError("cannot make a work directory in \"" + base + "\": " + std::strerror(errno),
                          {"TERVAN", "REMESH"});
    }
    dir_ = buf.data();
}

WorkDir::~WorkDir() {
    if (debug_) return;
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") unlink((dir_ + "/" + n).c_str());
        }
        closedir(d);
    }
    rmdir(dir_.c_str());
}

std::string WorkDir::Path(const std::string& name) const { return dir_ + "/" + name; }

namespace {

std::string LastLines(const std::string& log, size_t n) {
    std::ifstream in(log);
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > n) lines.pop_front();
    }
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

}  // namespace

void RunProgram(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    const std::string& name = args[0];
    if (rc != 0) {
        throw TervanError("cannot run \"" + name + "\": " + std::strerror(rc), {"TERVAN", "REMESH", name});
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw TervanError("lost the process of \"" + name + "\"", {"TERVAN", "REMESH", name});
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::string what = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                       : WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                                             : "stopped";
    // posix_spawnp reports a program not found on PATH through the child's
    // exit status 127.
    throw TervanError("\"" + name + "\" " + what + LastLines(log, 5), {"TERVAN", "REMESH", name});
}
