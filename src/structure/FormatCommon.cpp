// What the published-format writers share.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "shell/Error.h"
#include "shell/FileReplacement.h"
#include "structure/MeshFormats.h"

namespace {

TervanError OpenFailed(const std::string& path, int error) {
    return TervanError("Could not open file " + path + ": " + std::strerror(error), {"TERVAN", "OPEN", path});
}

TervanError WriteFailed(const std::string& path, int error) {
    return TervanError("writing " + path + " failed: " + std::strerror(error), {"TERVAN", "WRITE", path});
}

// Writes all of text to fd; 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view text) {
    // write() may take only part of the text, so done marks how far it got and the next call goes
    // on from there.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        // A signal came before any byte was written; the same range is tried again.
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        // A return of 0 sets no errno and would keep the loop running without progress, so it is
        // reported as an I/O error.
        if (w == 0) return EIO;
        done += static_cast<size_t>(w);
    }
    return 0;
}

// Writes text into the file that is to replace r's target. The writes go
// through the descriptor so that a failure carries the system's reason.
void WriteInto(FileReplacement& r, std::string_view text) {
    const std::string& path = r.target();
    int e = r.Begin();
    int fd = -1;
    if (e == 0) {
        fd = open(r.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) e = errno;
    }
    if (e != 0) throw OpenFailed(path, e);
    e = WriteAll(fd, text);
    // close() runs even after a failed write, so the descriptor is released, and it may itself
    // report a late write error. The test on e keeps the first error when both fail.
    if (close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        r.Discard();
        throw WriteFailed(path, e);
    }
}

}  // namespace

// The writer callback runs to its end in memory before path is touched, so an exception from it
// leaves an existing file as it was.
void WriteReplacing(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::ostringstream text;
    write(text);
    WriteWholeFile(path, text.str());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    WriteWholeFiles({{path, text}});
}

// The texts are views: the caller's strings must live until this returns.
void WriteWholeFiles(const std::vector<std::pair<std::string, std::string_view>>& files) {
    std::vector<std::unique_ptr<FileReplacement>> written;
    for (const auto& [path, text] : files) {
        written.push_back(std::make_unique<FileReplacement>(path));
        WriteInto(*written.back(), text);
    }
    // What can still fail is done for every file before any is replaced.
    for (auto& r : written)
        if (int e = r->Flush()) throw WriteFailed(r->target(), e);
    // Commits run in list order and stop at the first failure; files committed before it stay
    // replaced.
    for (auto& r : written)
        if (int e = r->Commit()) throw WriteFailed(r->target(), e);
}

// Gives six significant digits: 0.12345678 becomes 0.123457 and 1234567 becomes 1.23457e+06.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Null slots are dropped, so a position in the result may differ from the one in f.coordinates().
// The pointers still belong to the structure.
std::vector<Coordinate*> PointList(FieldServer& f) {
    std::vector<Coordinate*> out;
    for (Coordinate* c : f.coordinates())
        if (c != nullptr) out.push_back(c);
    return out;
}

void CheckWrittenName(const std::string& name, const char* format) {
    try {
        Region::CheckName(name);
    } catch (const TervanError& e) {
        throw TervanError(std::string(format) + ": the name \"" + name + "\" cannot be written: " + e.what(),
                          {"TERVAN", "WRITE"});
    }
}
