#include "structure/StructAction.h"

#include <fstream>
#include <set>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/InputFile.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "structure/FieldDump.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/NodeDataFile.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TextFile.h"
#include "structure/VtkWriter.h"

namespace {

TervanError CouldNotOpen(const std::string& name) {
    return TervanError("Could not open file " + name, {"TERVAN", "OPEN", name});
}

// Saves f as a structure file, read back before the file is touched: a
// structure the reader would refuse is not saved (an older file of that
// name stays).
void WriteStructure(FieldServer& f, const std::string& name) {
    const std::string text = StructureText(f);
    std::string folds;
    try {
        CheckStructureText(text, name, f, &folds);
    } catch (const TervanError& e) {
        throw TervanError(std::string("struct outfile: not written, the structure would not read back: ") + e.what(),
                          {"TERVAN", "WRITE", name});
    }
    WriteWholeFile(name, text);
    // Cells a step folded over others are the structure's own: the file
    // keeps them, and says that reading it will refuse them.
    if (!folds.empty())
        PrintError("Warning: struct outfile: " + folds + "; the file is written as the structure stands, but reading "
                   "it back is refused");
}

// Reads a mesh file into a new structure that replaces f; the solver state
// is dropped only then. Returns the reader's report.
std::string ReadReplacing(TclInterp_cl& ti, FieldServer& f, const std::string& what, const std::string& file,
                          StructureHold& hold) {
    ReadResult r;
    if (what == "tdr") {
        // The extraction procedures run Tcl: the structure to replace is
        // the one current once they are done.
        MeshDraft d = TdrDraft(ti, file, r.report);
        r.fresh = BuildDraft(d, StructCurrent(), TextFile("", file));
    } else {
        r = what == "gmsh_read" ? GmshRead(file, f) : TifRead(file, f);
    }
    hold.Release();
    SimulatorSpecificClear();
    InstallStructure(StructCurrent(), std::move(r.fresh));
    return r.report;
}

// Reads a triangle mesh of material m into f, the gas mesh made when m is
// gas and f has none.
void ReadTriangle(FieldServer& f, const std::string& file, Region* m) {
    if (m == nullptr || m->type() != kBulkMaterial) throw TervanError("A material must be specified", {"TERVAN", "TRI"});
    Material* gas = MatchMaterial("gas");
    if (gas != nullptr && *m == *gas) {
        out::Write("Found gas...\n");
        Mesh* made = f.gasMesh() == nullptr ? &f.MakeGas(static_cast<Material&>(*m)) : nullptr;
        try {
            ReadGasTri(f, file);
        } catch (...) {
            if (made != nullptr) f.MeshDelete(*made);
            throw;
        }
    } else {
        out::Write("Found something other than gas...\n");
        ReadTri(f, file, static_cast<Material&>(*m));
    }
    out::Write("Start clean \n");
    CleanandRepair(f);
    out::Write("Finish clean \n");
    f.Compute(1);
    f.SetStale();
}

// The writers that take only the structure and the file name.
struct PlainWriter {
    const char* name;
    void (*write)(FieldServer&, const std::string&);
};

const PlainWriter kPlainWriters[] = {
    {"gmsh_write", GmshWrite}, {"gmsh_geo_write", GmshGeoWrite}, {"avs", AvsWrite},
    {"tech", TecplotWrite},    {"dfise", DfiseWrite},            {"geom", GeomWrite},
    {"json_write", JsonWrite}, {"cout_write", CoutWrite},
};

}  // namespace

FieldServer& StructCurrent() {
    if (fs == nullptr) throw TervanError("struct: there is no current structure", {"TERVAN", "FS"});
    return *fs;
}

std::string RunStructAction(TclInterp_cl& ti, FieldServer& f, const std::string& what, const StructActionArgs& args,
                            StructureHold& hold) {
    const std::string& file = args.file;
    // The writers of field names check them all before the file is opened.
    static const std::set<std::string> kFieldWriters = {"outfile", "nodedataout", "avs", "tech", "dfise"};
    if (kFieldWriters.count(what) != 0) {
        for (int type : {Element::kNode, Element::kEdge, Element::kFace, Element::kVolume}) StoredFields(f, type);
        // A value that is not finite makes a file no reader takes.
        try {
            CheckFiniteStructure(f);
        } catch (const TervanError& e) {
            throw TervanError("struct " + what + ": not written, " + e.what(), e.Code());
        }
    }
    if (what == "outfile") {
        WriteStructure(f, file);
    } else if (what == "nodedataout") {
        WriteReplacing(file, [&](std::ostream& out) { WriteNodeData(f, out); });
    } else if (what == "nodedatain") {
        CheckInputFile(file);
        std::ifstream in(file, std::ios::binary);
        if (!in) throw CouldNotOpen(file);
        ReadNodeData(f, in, file);
    } else if (what == "clear") {
        f.clear();
        f.SetStale();
    } else if (what == "vtk") {
        WriteVtkFile(ti, f, args.volume, file);
    } else if (what == "dump" || what == "dumpele") {
        return FieldDump(ti, f, args.material, what == "dumpele");
    } else if (what == "gmsh_read" || what == "tif" || what == "tdr") {
        return ReadReplacing(ti, f, what, file, hold);
    } else if (what == "tet") {
        ReadTetGen(f, file);
        CleanandRepair(f);
        f.Compute(1);
        f.SetStale();
    } else if (what == "tri") {
        ReadTriangle(f, file, args.material);
    } else if (what == "gmsh_geo_contour_write") {
        GmshGeoContourWrite(f, file, args.flip);
    } else if (what == "tri_write") {
        TriWrite(f, file, args.volume);
    } else if (what == "exo") {
        ExoWrite(f, file, false);
    } else {
        for (const PlainWriter& w : kPlainWriters)
            if (what == w.name) w.write(f, file);
    }
    return std::string();
}
