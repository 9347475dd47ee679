// The node-data reader on any bytes, into a fresh copy of the small
// structure: values put in or a TervanError.
#include <sstream>

#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/NodeDataFile.h"
#include "structure/StructureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Interp();
    out::Capture quiet;
    RegionMark regions;
    std::istringstream structure(fuzz::SmallStructure());
    std::unique_ptr<FieldServer> f = ReadStructure(structure, "small.str", *fs);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        ReadNodeData(*f, in, "fuzz.dat");
        f->md5_hash();
    } catch (const TervanError&) {
    }
    return 0;
}
