// The `struct` command: `infile` before everything else, otherwise the
// first option given in the fixed order below; the rest of the call is
// ignored.
#include "structure/StructCommand.h"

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
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"
#include "structure/FieldDump.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/NodeDataFile.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TextFile.h"
#include "structure/VtkWriter.h"

namespace {

// The options in declaration order (also the "-help" order): name, whether
// a file name (else a boolean), its default, help text and dialog flag.
struct OptionRow {
    const char* name;
    bool file;
    int def;
    const char* help;
    int dialog;
};

const OptionRow kOptions[] = {
    {"infile", true, 0, "file to read", 0},
    {"nodedataout", true, 0, "file to write only fields to", 1},
    {"nodedatain", true, 0, "file to read only fields to", 1},
    {"outfile", true, 0, "file to write", 1},
    {"cylindrical", false, 1, "use cylindrical coordinates", 0},
    {"tet", true, 0, "tetgen file name", 0},
    {"tri", true, 0, "tri file name", 0},
    {"avs", true, 0, "avs file name", 0},
    {"tech", true, 0, "tech file name", 0},
    {"dfise", true, 0, "ise file name", 0},
    {"geom", true, 0, "geom file name", 0},
    {"tri_write", true, 0, "tri output file (.poly)", 0},
    {"json_write", true, 0, "json output file (.json)", 0},
    {"cout_write", true, 0, "cout output file (.txt)", 0},
    {"gmsh_read", true, 0, "read gmsh file name (.msh)", 0},
    {"tif", true, 0, "read tif file name (.tif)", 0},
    {"gmsh_write", true, 0, "gmsh output file name (.msh)", 0},
    {"gmsh_geo_contour_write", true, 0, "gmsh output file name (.geo)", 0},
    {"flip", false, 0, "flip x and y output for contour write", 1},
    {"gmsh_geo_write", true, 0, "gmsh output file name (.geo)", 0},
    {"vtk", true, 0, "output vtk file name", 0},
    {"Volume", false, 0, "bool output VTK whole volume, not just skeleton", 1},
    {"dump", false, 0, "Dump space delimited x y z select_value to stdout", 1},
    {"dumpele", false, 0, "Dump space delimited element with value select_value to stdout", 1},
    {"clear", false, 0, "clear any previous structure", 0},
    {"tdr", true, 0, "tdr file to read", 0},
    {"exo", true, 0, "output exo file name", 0},
};

// Without infile: the actions in the order in which the first one given
// is served.
const char* const kOrder[] = {"outfile", "nodedataout", "nodedatain", "avs", "tech", "dfise", "geom", "exo",
                              "vtk", "gmsh_write", "gmsh_geo_write", "gmsh_geo_contour_write", "gmsh_read", "tif",
                              "tdr", "clear", "dump", "dumpele", "tet", "tri", "tri_write", "cout_write",
                              "json_write"};

FieldServer& Current() {
    if (fs == nullptr) throw TervanError("struct: there is no current structure", {"TERVAN", "FS"});
    return *fs;
}

TervanError CouldNotOpen(const std::string& name) {
    return TervanError("Could not open file " + name, {"TERVAN", "OPEN", name});
}

// Writes through `write` into the file, truncating it; an unopenable file
// and a failed write are errors.
template <class Write>
void WriteFile(const std::string& name, Write write) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) throw CouldNotOpen(name);
    write(out);
    out.close();
    if (!out) throw TervanError("writing " + name + " failed", {"TERVAN", "WRITE", name});
}

}  // namespace

int structure_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "structure");
    UserParamList& list = parse.List();
    for (const OptionRow& o : kOptions) {
        if (o.file)
            new UserParamFile(o.name, nullptr, o.help, o.dialog, list);
        else
            new UserParamBool(o.name, o.def, o.help, o.dialog, list);
    }
    parse.AddAllBulkMaterials(1);
    parse.Clear();
    int code = parse.Parser(argc, argv, "structure");
    if (code != 0) return code;

    auto option = [&](const char* name) { return parse.Declared(name); };
    // A file option is given with a name; a boolean only when true.
    auto given = [&](const char* name) {
        UserParam* p = option(name);
        if (!p->IsSpecified()) return false;
        return p->Type() == kParamFile ? p->StringValue() != nullptr : p->BoolValue() != 0;
    };
    auto file = [&](const char* name) { return std::string(option(name)->StringValue()); };

    if (given("infile")) {
        UserParam* cylindrical = option("cylindrical");
        int cyl = cylindrical->IsSpecified() ? (cylindrical->BoolValue() ? 1 : 0) : -1;
        StructureHold::Refuse(fs, "struct infile");
        ReadStructureFile(Current(), file("infile"), cyl);
        return TCL_OK;
    }

    const char* action = nullptr;
    for (const char* name : kOrder)
        if (given(name)) {
            action = name;
            break;
        }
    if (action == nullptr) return TCL_OK;

    std::string what = action;
    // Everything but the readers and clear works on a structure already
    // built: before init a writer would write a file of headers only.
    static const std::set<std::string> kWithoutStructure = {"clear", "gmsh_read", "tif", "tdr", "tet", "tri"};
    if (kWithoutStructure.count(what) == 0) BuiltStructure("struct " + what);
    FieldServer& f = Current();
    // Reading node data and clearing change what a running command may
    // hold; the writers evaluate the plot variable's text, whose Tcl parts
    // must not change the structure under them nor run the same writer.
    // The readers that replace the structure or add meshes to it are
    // refused as well; a replacing reader holds the structure only while
    // its own Tcl (the TDR extraction procedures) runs.
    static const std::set<std::string> kChanging = {"nodedatain", "clear", "gmsh_read", "tif", "tdr", "tet", "tri"};
    if (kChanging.count(what) != 0) StructureHold::Refuse(&f, "struct " + what);
    StructureHold hold(&f, f.name(), "struct " + what);
    // The writers of field names check them all before the file is opened.
    static const std::set<std::string> kFieldWriters = {"outfile", "nodedataout", "avs", "tech", "dfise"};
    if (kFieldWriters.count(what) != 0)
        for (int type : {Element::kNode, Element::kEdge, Element::kFace, Element::kVolume}) StoredFields(f, type);
    if (what == "outfile") {
        // Read back before the file is touched: a structure the reader
        // would refuse is not saved (an older file of that name stays).
        const std::string name = file("outfile");
        const std::string text = StructureText(f);
        try {
            CheckStructureText(text, name, f);
        } catch (const TervanError& e) {
            throw TervanError(std::string("struct outfile: not written, the structure would not read back: ") +
                                  e.what(),
                              {"TERVAN", "WRITE", name});
        }
        WriteFile(name, [&](std::ostream& out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        });
    } else if (what == "nodedataout") {
        WriteFile(file("nodedataout"), [&](std::ostream& out) { WriteNodeData(f, out); });
    } else if (what == "nodedatain") {
        std::string name = file("nodedatain");
        CheckInputFile(name);
        std::ifstream in(name, std::ios::binary);
        if (!in) throw CouldNotOpen(name);
        ReadNodeData(f, in, name);
    } else if (what == "clear") {
        f.clear();
        f.SetStale();
    } else if (what == "vtk") {
        WriteVtkFile(ti, f, option("Volume")->BoolValue() != 0, file("vtk"));
    } else if (what == "dump" || what == "dumpele") {
        ti.AppendResult(FieldDump(ti, f, parse.MaterParse(), what == "dumpele"));
    } else if (what == "gmsh_read" || what == "tif" || what == "tdr") {
        // Read and checked into a new structure; the solver state is
        // dropped only when it replaces the current one.
        ReadResult r;
        if (what == "tdr") {
            // The extraction procedures run Tcl: the structure to replace is
            // the one current once they are done.
            MeshDraft d = TdrDraft(ti, file(action), r.report);
            r.fresh = BuildDraft(d, Current(), TextFile("", file(action)));
        } else {
            r = what == "gmsh_read" ? GmshRead(file(action), f) : TifRead(file(action), f);
        }
        hold.Release();
        SimulatorSpecificClear();
        InstallStructure(Current(), std::move(r.fresh));
        ti.AppendResult(r.report);
    } else if (what == "tet") {
        ReadTetGen(f, file("tet"));
        CleanandRepair(f);
        f.Compute(1);
        f.SetStale();
    } else if (what == "tri") {
        Region* m = parse.MaterParse();
        if (m == nullptr || m->type() != kBulkMaterial)
            throw TervanError("A material must be specified", {"TERVAN", "TRI"});
        Material* gas = MatchMaterial("gas");
        if (gas != nullptr && *m == *gas) {
            out::Write("Found gas...\n");
            Mesh* made = f.gasMesh() == nullptr ? &f.MakeGas(static_cast<Material&>(*m)) : nullptr;
            try {
                ReadGasTri(f, file("tri"));
            } catch (...) {
                if (made != nullptr) f.MeshDelete(*made);
                throw;
            }
        } else {
            out::Write("Found something other than gas...\n");
            ReadTri(f, file("tri"), static_cast<Material&>(*m));
        }
        out::Write("Start clean \n");
        CleanandRepair(f);
        out::Write("Finish clean \n");
        f.Compute(1);
        f.SetStale();
    } else if (what == "gmsh_write") {
        GmshWrite(f, file(action));
    } else if (what == "gmsh_geo_write") {
        GmshGeoWrite(f, file(action));
    } else if (what == "gmsh_geo_contour_write") {
        GmshGeoContourWrite(f, file(action), option("flip")->BoolValue() != 0);
    } else if (what == "tri_write") {
        TriWrite(f, file(action), option("Volume")->BoolValue() != 0);
    } else if (what == "avs") {
        AvsWrite(f, file(action));
    } else if (what == "tech") {
        TecplotWrite(f, file(action));
    } else if (what == "dfise") {
        DfiseWrite(f, file(action));
    } else if (what == "geom") {
        GeomWrite(f, file(action));
    } else if (what == "exo") {
        ExoWrite(f, file(action), false);
    } else if (what == "json_write") {
        JsonWrite(f, file(action));
    } else if (what == "cout_write") {
        CoutWrite(f, file(action));
    }
    return TCL_OK;
}
