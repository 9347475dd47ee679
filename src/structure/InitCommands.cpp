// The `init` and `build` commands: parse, check, build or read, finish.
#include "structure/InitCommands.h"

#include <string>

#include "fields/FieldServer.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TensorProduct.h"

namespace {

int Given(const UserParam* p) { return p->IsSpecified() && p->BoolValue() ? 1 : 0; }

FieldServer& Current(const char* command) {
    if (fs == nullptr) throw TervanError(std::string(command) + ": there is no current structure", {"TERVAN", "FS"});
    return *fs;
}

}  // namespace

// The file is read into a new structure, which replaces the current one only
// when it is whole; the line input is checked before the solver state is
// dropped. A build that fails on the way leaves an empty structure and
// consumes the input.
int initialize_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "initialize");
    UserParamList& list = parse.List();
    auto* infile = new UserParamFile("infile", nullptr, "read standard file format", 0, list, 1);
    auto* nogas = new UserParamBool("nogas", 0, "do not make a gas grid", 0, list);
    auto* quad = new UserParamBool("quad", 0, "generate quads", 0, list);
    auto* cylindrical = new UserParamBool("cylindrical", 0, "use cylindrical coordinates", 0, list);
    auto* quiet = new UserParamBool("quiet", 0, "suppress verbosity", 0, list);
    auto* radius = new UserParamBool("radius", 0, nullptr, 0, list);
    auto* top = new UserParamBool("top", 1, nullptr, 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "initialize");
    if (code != 0) return code;

    FieldServer& f = Current("init");
    StructureHold::Refuse(&f, "init");
    // The flag is taken over only when given, with either value.
    int cyl = cylindrical->IsSpecified() ? (cylindrical->BoolValue() ? 1 : 0) : -1;
    if (infile->IsSpecified() && infile->StringValue() != nullptr) {
        ReadStructureFile(f, infile->StringValue(), cyl);
        return TCL_OK;
    }

    int withTop = top->BoolValue() ? 1 : 0;
    TensorInit.Check();
    TensorInit.CheckBuild(Given(nogas), Given(radius), withTop, Given(quad));
    f.SetQuadFlag(Given(quad));
    SimulatorSpecificClear();
    int quietFlag = simopts.verbosity <= 1 ? 1 : Given(quiet);
    TensorInit.Expand(quietFlag);
    try {
        TensorInit.MakeAll(f, Given(nogas), Given(radius), withTop);
    } catch (...) {
        f.clear();
        TensorInit.clear();
        throw;
    }
    TensorInit.clear();
    f.SetStale();
    CleanandRepair(f, true);
    if (cyl >= 0) f.SetCylindrical(cyl);
    f.Compute(1);
    return TCL_OK;
}

int Build_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The switch's choices live here and outlive the parser that holds them.
    UserParamList choices(3);
    ParamParse parse(ti, "line");
    new UserParamBool("1dim", 0, "one dimensional", 0, choices);
    new UserParamBool("2dim", 0, "two dimensional", 0, choices);
    new UserParamBool("3dim", 0, "three dimensional", 0, choices);
    new UserParamSwitch("dir", choices, "which direction?", 0, parse.List());
    parse.Clear();
    return parse.Parser(argc, argv, "build");
}
