/*
 * Pairs each doping command's name with its handler in one table that all callers share.
 */
#include "doping/DopingCommands.h"

#include "doping/ImplantCommand.h"

// Declared by hand here: a parameter list that differs from the definition's fails only at link
// time.
int diffstep_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int diffuse_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int furnace_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int rta_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int flash_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

const CommandTable& DopingCommands() {
    // Built on the first call, so even another file's static initialiser can use it.
    static const CommandTable table = {
        {"implant", implant_tcl},
        {"diffuse", diffuse_tcl},
        {"furnace", furnace_tcl},
        {"rta", rta_tcl},
        {"flash", flash_tcl},
        {"diffstep", diffstep_tcl},
    };
    return table;
}
