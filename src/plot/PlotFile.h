// The file a file device of the plotting window writes. PLplot writes
// through a stream this class hands it and never reports a failed write or
// close; the class keeps the first failure, so that the window can name
// the file and the reason when the picture could not be written. The
// picture goes into the temporary of a FileReplacement, which replaces an
// older file of the name when Finish finds that the stream closed without
// a failure.
#ifndef TERVAN_PLOT_PLOTFILE_H
#define TERVAN_PLOT_PLOTFILE_H

#include <cstdio>
#include <string>

#include "shell/FileReplacement.h"

class PlotFile {
public:
    // Opens the file (the temporary beside it, or a device itself) and
    // writes a probe byte through to it, so that a file that cannot take
    // data (a full device, a missing directory, no permission) is refused
    // here: TervanError naming the file and the reason.
    explicit PlotFile(const std::string& name);
    // Closes the stream if PLplot has not; an older file is kept unless
    // Finish replaced it.
    ~PlotFile();
    PlotFile(const PlotFile&) = delete;
    PlotFile& operator=(const PlotFile&) = delete;

    // The stream for PLplot (`plsfile`); PLplot closes it when its stream
    // ends. Owned by this object until then.
    FILE* stream() const { return stream_; }
    const std::string& name() const { return name_; }
    // The file written into (the temporary, or the device itself): the
    // name for a driver that writes its file by name.
    const std::string& path() const { return replacement_.path(); }
    // Closes the stream if PLplot has not, keeping a failure; without one
    // the picture replaces the older file (a failure of that is kept too).
    void Finish();
    // Empty while every write, flush and the close succeeded; else the
    // reason of the first failure.
    const std::string& failure() const { return failure_; }
    // "cannot write the plot file <name>: <reason>".
    std::string Message() const;

private:
    static ssize_t Write(void* self, const char* data, size_t size);
    static int Close(void* self);
    void Fail(int error);

    std::string name_;
    std::string failure_;
    FileReplacement replacement_;
    FILE* file_ = nullptr;    // the file itself
    FILE* stream_ = nullptr;  // the stream PLplot writes through
};

#endif
