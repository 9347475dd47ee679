// The TDR reader on any bytes, through the installation's extraction
// procedures and their text stand-in: the bytes are written to a private
// temporary file, which the procedures read and which is removed after. A
// new structure or a TervanError, nothing else.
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
    TclInterp_cl ti(fuzz::Interp());
    out::Capture quiet;
    RegionMark regions;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tervan-fuzz-XXXXXX.tdr";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) std::abort();
        done += static_cast<size_t>(w);
    }
    close(fd);
    try {
        std::string report;
        MeshDraft d = TdrDraft(ti, path, report);
        std::unique_ptr<FieldServer> f = BuildDraft(d, *fs, TextFile("", path));
        f->Compute(1);
        f->md5_hash();
    } catch (const TervanError&) {
    }
    unlink(path.c_str());
    return 0;
}
