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
#include "shell/Container.h"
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
        // Every name in the order has a handler in some table; a missing one
        // is a build fault, not something a script can cause.
        if (it == handlers.end()) VESK_panic(std::string("no handler registered for the command ") + name);
        RegisterCommand(interp, name, it->second);
    }
}
