#include "topography/WorkDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "shell/ChildProcess.h"
#include "shell/Error.h"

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

// The program's own error lines (those that begin with "Error", as Gmsh
// writes them; the first `n`), then the last `n` lines of the log that are
// not among them: what the program said of why it stopped.
std::string ProgramSaid(const std::string& log, size_t n) {
    std::ifstream in(log);
    std::vector<std::string> errors;
    std::deque<std::string> last;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "Error") == 0) {
            if (errors.size() < n) errors.push_back(line);
            continue;
        }
        last.push_back(line);
        if (last.size() > n) last.pop_front();
    }
    std::string out;
    for (const std::string& l : errors) out += "\n  " + l;
    for (const std::string& l : last) out += "\n  " + l;
    return out;
}

}  // namespace

void RunProgram(const std::vector<std::string>& args, const std::string& log) {
    const std::string& name = args[0];
    const ProgramEnd end = RunProgramToEnd(args, log);
    if (end.Succeeded()) return;
    if (!end.started) throw TervanError("cannot run \"" + name + "\": " + std::strerror(end.error), {"TERVAN", "REMESH", name});
    if (!end.waited) throw TervanError("lost the process of \"" + name + "\"", {"TERVAN", "REMESH", name});
    // posix_spawnp reports a program not found on PATH through the child's
    // exit status 127.
    throw TervanError("\"" + name + "\" " + end.Describe() + ProgramSaid(log, 5), {"TERVAN", "REMESH", name});
}
