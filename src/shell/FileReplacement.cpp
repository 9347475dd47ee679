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

// Copies the whole contents of one open file into another, from their
// starts. Returns 0 or an errno.
int CopyContents(int from, int to) {
    if (lseek(from, 0, SEEK_SET) < 0 || lseek(to, 0, SEEK_SET) < 0) return errno;
    char buf[65536];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += w;
        }
    }
    if (ftruncate(to, lseek(to, 0, SEEK_CUR)) != 0) return errno;
    return fsync(to) != 0 ? errno : 0;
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
    // The new file carries the older one's owner and group where the
    // process may give them (the group alone where the owner cannot be
    // given); where it still differs, a rename would change them, and a
    // sticky directory would refuse it: the file is written in place, the
    // temporary holding a copy of its contents meanwhile.
    if (existed_) {
        struct stat made;
        if (fstat(fd, &made) == 0 && (made.st_uid != owner_ || made.st_gid != group_)) {
            if (fchown(fd, owner_, group_) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), group_);
        }
        if (fstat(fd, &made) != 0 || made.st_uid != owner_ || made.st_gid != group_) {
            int e = 0;
            int older = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
            if (older < 0) {
                e = errno;
            } else {
                e = CopyContents(older, fd);
                close(older);
            }
            close(fd);
            if (e != 0) {
                unlink(temporary.c_str());
                return e;
            }
            copy_ = temporary;
            direct_ = true;
            return 0;
        }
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
    if (!copy_.empty()) {
        int e = 0;
        int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fsync(fd) != 0) e = errno;
        if (fd >= 0) close(fd);
        if (e != 0) {
            Discard();
            return e;
        }
        unlink(copy_.c_str());
        copy_.clear();
        return 0;
    }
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
    if (!copy_.empty()) {
        // The copy stays where it could not be put back, so that the older
        // contents are not lost.
        int from = open(copy_.c_str(), O_RDONLY | O_CLOEXEC);
        int to = open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        const bool back = from >= 0 && to >= 0 && CopyContents(from, to) == 0;
        if (from >= 0) close(from);
        if (to >= 0) close(to);
        if (back) unlink(copy_.c_str());
        copy_.clear();
    }
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    temporary_.clear();
}
