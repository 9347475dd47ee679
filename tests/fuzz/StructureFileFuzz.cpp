// The structure-file reader on any bytes: a structure or a TervanError,
// nothing else; the materials a refused file names are not kept.
#include <sstream>

#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/StructureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Interp();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    out::Capture quiet;
    RegionMark regions;
    try {
        std::unique_ptr<FieldServer> f = ReadStructure(in, "fuzz.str", *fs);
        f->Compute(1);
        f->md5_hash();
    } catch (const TervanError&) {
    }
    return 0;
}
