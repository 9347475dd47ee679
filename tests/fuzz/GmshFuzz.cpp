// The Gmsh MSH 2.2 and 3 readers on any bytes: a new structure or a
// TervanError, nothing else; the materials a refused file names are not
// kept.
#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Interp();
    out::Capture quiet;
    RegionMark regions;
    try {
        ReadResult r = GmshReadText(TextFile(std::string(reinterpret_cast<const char*>(data), size), "fuzz.msh"), *fs);
        r.fresh->Compute(1);
        r.fresh->md5_hash();
    } catch (const TervanError&) {
    }
    return 0;
}
