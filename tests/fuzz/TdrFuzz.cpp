// The TDR reader on any bytes, through the installation's extraction
// procedures and their text stand-in: the bytes are written to a private
// file, a new name each time, which the procedures read. A new structure or
// a TervanError, nothing else.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tervan-fuzz-tdr-XXXXXX";
        if (mkdtemp(d.data()) == nullptr) std::abort();
        return d;
    }();
    static long count = 0;
    TclInterp_cl ti(fuzz::Interp());
    out::Capture quiet;
    RegionMark regions;
    const std::string path = dir + "/" + std::to_string(++count) + ".tdr";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        std::string report;
        MeshDraft d = TdrDraft(ti, path, report);
        std::unique_ptr<FieldServer> f = BuildDraft(d, *fs, TextFile("", path));
        f->Compute(1);
        f->md5_hash();
    } catch (const TervanError&) {
    }
    std::remove(path.c_str());
    return 0;
}
