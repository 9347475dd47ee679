// What the published-format writers share.
#include <cstdio>
#include <fstream>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw TervanError("writing " + path + " failed", {"TERVAN", "WRITE", path});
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
