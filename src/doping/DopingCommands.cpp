#include "doping/DopingCommands.h"

#include "doping/ImplantCommand.h"

int diffstep_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

const CommandTable& DopingCommands() {
    static const CommandTable table = {
        {"implant", implant_tcl},
        {"diffstep", diffstep_tcl},
    };
    return table;
}
