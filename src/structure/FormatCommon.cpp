// What the published-format writers share.
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "shell/Error.h"
#include "shell/FileReplacement.h"
#include "structure/MeshFormats.h"

namespace {

TervanError WriteFailed(const std::string& path) {
    return TervanError("writing " + path + " failed", {"TERVAN", "WRITE", path});
}

// Writes through `write` into the file that is to replace r's target.
void WriteInto(FileReplacement& r, const std::function<void(std::ostream&)>& write) {
    const std::string& path = r.target();
    std::ofstream out;
    if (r.Begin() == 0) out.open(r.path(), std::ios::binary | std::ios::trunc);
    if (!out.is_open()) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    write(out);
    out.close();
    if (!out) throw WriteFailed(path);
}

}  // namespace

void WriteReplacing(const std::string& path, const std::function<void(std::ostream&)>& write) {
    FileReplacement r(path);
    WriteInto(r, write);
    if (r.Commit() != 0) throw WriteFailed(path);
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    WriteWholeFiles({{path, text}});
}

void WriteWholeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::unique_ptr<FileReplacement>> written;
    for (const auto& [path, text] : files) {
        written.push_back(std::make_unique<FileReplacement>(path));
        WriteInto(*written.back(), [&text = text](std::ostream& out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        });
    }
    // What can still fail is done for every file before any is replaced.
    for (auto& r : written)
        if (r->Flush() != 0) throw WriteFailed(r->target());
    for (auto& r : written)
        if (r->Commit() != 0) throw WriteFailed(r->target());
}

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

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
