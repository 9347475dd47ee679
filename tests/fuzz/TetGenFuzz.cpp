// The TetGen reader on any bytes: the node file, a line "===" and the
// element file. The mesh is added to an empty structure and repaired, or
// the files are refused with a TervanError and nothing is added.
#include "FuzzSupport.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/StructureRepair.h"
#include "structure/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Interp();
    out::Capture quiet;
    RegionMark regions;
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find("\n===\n");
    if (cut == std::string::npos) return 0;
    FieldServer f("TetGen");
    TextFile node(text.substr(0, cut + 1), "fuzz.node"), ele(text.substr(cut + 5), "fuzz.ele");
    try {
        MeshDraft d = TetGenDraft(node, ele);
        AddDraftRegion(f, d, 0, false, nullptr, ele);
    } catch (const TervanError&) {
        if (f.meshes().Length() != 0 || f.coordinates().Length() != 0) __builtin_trap();
        return 0;
    }
    try {
        CleanandRepair(f);
        f.Compute(1);
        f.md5_hash();
    } catch (const TervanError&) {
    }
    return 0;
}
