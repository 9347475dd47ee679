// The Triangle reader on any bytes: the node file, a line "===" and the
// element file. The mesh is added to a fresh copy of the small structure
// (its points shared where they coincide) and the structure repaired, or
// the files are refused with a TervanError and nothing is added.
#include <sstream>

#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Interp();
    out::Capture quiet;
    RegionMark regions;
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find("\n===\n");
    if (cut == std::string::npos) return 0;
    std::istringstream structure(fuzz::SmallStructure());
    std::unique_ptr<FieldServer> f = ReadStructure(structure, "small.str", *fs);
    const std::string before = f->md5_hash();
    TextFile node(text.substr(0, cut + 1), "fuzz.node"), ele(text.substr(cut + 5), "fuzz.ele");
    try {
        MeshDraft d = TriangleDraft(node, ele, "Silicon");
        AddDraftRegion(*f, d, 0, true, nullptr, ele);
    } catch (const TervanError&) {
        if (f->md5_hash() != before) __builtin_trap();
        return 0;
    }
    try {
        CleanandRepair(*f);
        f->Compute(1);
        f->md5_hash();
    } catch (const TervanError&) {
    }
    return 0;
}
