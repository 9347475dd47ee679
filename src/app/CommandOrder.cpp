#include <cstring>
#include <string>
#include <unordered_map>

#include "adapt/AdaptCommands.h"
#include "app/Startup.h"
#include "device/DeviceCommands.h"
#include "doping/DopingCommands.h"
#include "expr/ExprCommands.h"
#include "fields/FieldsCommands.h"
#include "levelset/LevelSetCommands.h"
#include "math/MathCommands.h"
#include "pde/PdeCommands.h"
#include "plot/PlotCommands.h"
#include "shell/ShellCommands.h"
#include "shell/TclInterp.h"
#include "structure/StructureCommands.h"
#include "topography/TopographyCommands.h"

namespace {

// The registration order of the simulator's commands. A name registered
// earlier (plot3d by PLplot, exit by Tcl) is replaced.
const char* const kCommandOrder[] = {
    "init", "build", "fs", "line", "region", "struct", "block", "mesh", "vertex", "mask",
    "pen", "plot1d", "tkplot", "plot2d", "window", "plot3d", "chart", "sel", "select", "distance",
    "interface", "peak", "interpolate", "print1d", "print.1d", "layers", "mater", "profile", "math", "help",
    "exit", "pdbGet", "pdbSet", "pdbDump", "pdbExists", "term", "solution", "Arr", "Arrhenius", "implant",
    "etch", "strip", "deposit", "sputter", "machine", "oxidize", "epi", "anodize", "SPER", "regrow",
    "diffuse", "furnace", "rta", "flash", "diffstep", "refine", "simplex", "vesk_grid", "afm", "AFM",
    "curv", "curvature", "thick", "thickness", "options", "newton", "morvalan", "stats", "parallelSystem", "device",
    "contact", "pod", "schro", "schrodinger", "integrate", "kp", "bdg",
};

// Answers a command whose subsystem is not built yet; an anneal names the
// way to anneal that works already.
int NotYet(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
    TclInterp_cl w(interp);
    w.AppendResult("the command ", argv[0], " is not available yet");
    if (strcmp(argv[0], "diffuse") == 0)
        w.AppendResult(": anneal with diffstep and a Temp solution in degrees C "
                       "(solution name=Temp constant value=1000 add; diffstep time=<s>)");
    w.SetErrorCode({"TERVAN", "NOTYET", argv[0]});
    return TCL_ERROR;
}

}  // namespace

void RegisterAllCommands(Tcl_Interp* interp) {
    std::unordered_map<std::string, CommandHandler> handlers;
    const CommandTable* tables[] = {
        &ShellCommands(), &FieldsCommands(), &ExprCommands(), &MathCommands(), &PdeCommands(),
        &StructureCommands(), &PlotCommands(), &DeviceCommands(), &AdaptCommands(), &DopingCommands(),
        &LevelSetCommands(), &TopographyCommands(),
    };
    for (const CommandTable* t : tables)
        for (const CommandSpec& c : *t) handlers[c.name] = c.handler;
    handlers["exit"] = GlobalExit;
    for (const char* name : kCommandOrder) {
        auto it = handlers.find(name);
        RegisterCommand(interp, name, it != handlers.end() ? it->second : NotYet);
    }
}
