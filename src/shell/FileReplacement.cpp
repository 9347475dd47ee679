#include "shell/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// The directory part of a path and its last name.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links of path to the name of the file they lead
// to, which need not exist. Returns 0 or an errno (ELOOP after as many
// links as the system itself follows). `opened` tells whether a link of the
// chain is one of the process file system's (/dev/stdout, /proc/self/fd/1):
// those name a file some process has open, which must be written where it
// is, not replaced by another of its name.
int FollowLinks(std::string& path, bool& opened) {
    opened = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat s;
        if (lstat(path.c_str(), &s) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(s.st_mode)) return 0;
        if (path.compare(0, 6, "/proc/") == 0) {
            opened = true;
            return 0;
        }
        std::vector<char> buf(static_cast<size_t>(s.st_size > 0 ? s.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return errno;
        // A link that grew since lstat is read again.
        if (static_cast<size_t>(n) == buf.size()) continue;
        std::string to(buf.data(), static_cast<size_t>(n));
        if (to.empty()) return ENOENT;
        path = to.front() == '/' || path.find('/') == std::string::npos ? to : DirectoryOf(path) + "/" + to;
    }
    return ELOOP;
}

// The permissions open() gives a new file. The mask is read where the
// system shows it, so that it is never changed, even for a moment, under
// another thread that makes files.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            unsigned mask = 0;
            if (status >> std::oct >> mask) return 0666 & ~static_cast<mode_t>(mask);
            break;
        }
        status.ignore(4096, '\n');
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target) : target_(target) {}

FileReplacement::~FileReplacement() { Discard(); }

int FileReplacement::Begin() {
    Discard();
    direct_ = false;
    flushed_ = false;
    existed_ = false;
    file_ = target_;
    if (target_.empty()) return ENOENT;
    bool opened = false;
    if (int e = FollowLinks(file_, opened)) return e;
    struct stat s;
    if (opened) {
        direct_ = true;
        return 0;
    }
    if (stat(file_.c_str(), &s) == 0) {
        if (!S_ISREG(s.st_mode)) {
            direct_ = true;
            return 0;
        }
        // Replacing by rename needs only the directory's permission: a file
        // the user may not write is refused as a write into it would be.
        if (faccessat(AT_FDCWD, file_.c_str(), W_OK, AT_EACCESS) != 0) return errno;
        existed_ = true;
        mode_ = s.st_mode & 07777;
        owner_ = s.st_uid;
        group_ = s.st_gid;
    } else {
        mode_ = NewFileMode();
    }
    // Kept short of the longest name a directory takes, the suffix added.
    std::string name = NameOf(file_).substr(0, 200);
    std::string temporary = DirectoryOf(file_) + "/." + name + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (existed_ && (e == EACCES || e == EPERM) && access(file_.c_str(), W_OK) == 0) {
            direct_ = true;
            return 0;
        }
        return e;
    }
    close(fd);
    temporary_ = temporary;
    return 0;
}

int FileReplacement::Flush() {
    if (direct_ || temporary_.empty() || flushed_) return 0;
    int e = 0;
    int fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        e = errno;
    } else {
        // Ownership can be kept only by a process that may give it away;
        // elsewhere the new file is the writer's, as any new file.
        if (existed_ && (owner_ != geteuid() || group_ != getegid())) (void)!fchown(fd, owner_, group_);
        if (fchmod(fd, mode_) != 0 || fsync(fd) != 0) e = errno;
        if (close(fd) != 0 && e == 0) e = errno;
    }
    if (e != 0) {
        Discard();
        return e;
    }
    flushed_ = true;
    return 0;
}

int FileReplacement::Commit() {
    if (direct_ || temporary_.empty()) return 0;
    if (int e = Flush()) return e;
    if (rename(temporary_.c_str(), file_.c_str()) != 0) {
        int e = errno;
        Discard();
        return e;
    }
    temporary_.clear();
    return 0;
}

void FileReplacement::Discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    temporary_.clear();
}
