/*
 * Puts a custom stdio stream in front of the real file, so that write and close errors are
 * recorded even if the writer ignores them. Bytes go from stream_ through Write into file_, and
 * closing stream_ runs Close, which flushes and closes file_. Fail keeps the first reason, and
 * Finish reads it to choose between committing and discarding the replacement.
 */
#include "plot/PlotFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/Error.h"

PlotFile::PlotFile(const std::string& name) : name_(name), replacement_(name) {
    if (int e = replacement_.Begin()) {
        Fail(e);
    } else {
        file_ = std::fopen(replacement_.path().c_str(), "wb");
        if (file_ == nullptr) Fail(errno);
    }
    // A full device accepts the open and refuses the first byte.
    if (file_ != nullptr && (std::fputc(0, file_) == EOF || std::fflush(file_) != 0)) Fail(errno);
    // Takes the probe byte back out. EINVAL is let pass because a device cannot be truncated.
    if (file_ != nullptr && failure_.empty()) {
        std::rewind(file_);
        if (ftruncate(fileno(file_), 0) != 0 && errno != EINVAL) Fail(errno);
    }
    if (failure_.empty()) {
        cookie_io_functions_t io = {nullptr, &PlotFile::Write, nullptr, &PlotFile::Close};
        stream_ = fopencookie(this, "wb", io);
        if (stream_ == nullptr) Fail(errno);
    }
    // A constructor that throws never gets its destructor run, so file_ has to be closed here.
    if (!failure_.empty()) {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        throw TervanError(Message(), {"TERVAN", "PLOT", "FILE"});
    }
}

PlotFile::~PlotFile() {
    if (stream_ != nullptr) std::fclose(stream_);
}

void PlotFile::Finish() {
    // Closing first pushes the buffered bytes through Write and Close, which may still record a
    // failure; failure_ is therefore tested only afterwards.
    if (stream_ != nullptr) std::fclose(stream_);
    // The picture replaces the older file only when complete.
    if (!failure_.empty()) {
        replacement_.Discard();
    } else if (int e = replacement_.Commit()) {
        Fail(e);
    }
}

std::string PlotFile::Message() const { return "cannot write the plot file " + name_ + ": " + failure_; }

void PlotFile::Fail(int error) {
    if (failure_.empty()) failure_ = std::strerror(error != 0 ? error : EIO);
}

ssize_t PlotFile::Write(void* self, const char* data, size_t size) {
    PlotFile& f = *static_cast<PlotFile*>(self);
    if (f.file_ == nullptr || std::fwrite(data, 1, size, f.file_) != size) {
        f.Fail(errno);
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int PlotFile::Close(void* self) {
    PlotFile& f = *static_cast<PlotFile*>(self);
    // Cleared first, so that neither Finish nor the destructor closes the stream a second time.
    f.stream_ = nullptr;
    if (f.file_ == nullptr) return 0;
    // Keeps an older error from being reported as this one; Fail turns a zero into EIO.
    errno = 0;
    if (std::fflush(f.file_) != 0) f.Fail(errno);
    if (std::fclose(f.file_) != 0) f.Fail(errno);
    f.file_ = nullptr;
    return f.failure_.empty() ? 0 : -1;
}
