// The `struct` command: `infile` before everything else, otherwise the
// first option given in the fixed order below; the rest of the call is
// ignored.
#include "structure/StructCommand.h"

#include <set>
#include <string>

#include "fields/FieldServer.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "structure/StructAction.h"
#include "structure/StructureFile.h"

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
        ReadStructureFile(StructCurrent(), file("infile"), cyl);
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
    FieldServer& f = StructCurrent();
    // Reading node data and clearing change what a running command may
    // hold; the writers evaluate the plot variable's text, whose Tcl parts
    // must not change the structure under them nor run the same writer.
    // The readers that replace the structure or add meshes to it are
    // refused as well; a replacing reader holds the structure only while
    // its own Tcl (the TDR extraction procedures) runs.
    static const std::set<std::string> kChanging = {"nodedatain", "clear", "gmsh_read", "tif", "tdr", "tet", "tri"};
    if (kChanging.count(what) != 0) StructureHold::Refuse(&f, "struct " + what);
    StructureHold hold(&f, f.name(), "struct " + what);
    StructActionArgs args;
    if (option(action)->Type() == kParamFile) args.file = file(action);
    args.volume = option("Volume")->BoolValue() != 0;
    args.flip = option("flip")->BoolValue() != 0;
    if (what == "dump" || what == "dumpele" || what == "tri") args.material = parse.MaterParse();
    ti.AppendResult(RunStructAction(ti, f, what, args, hold));
    return TCL_OK;
}
