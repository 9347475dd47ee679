#include "pde/PdeCommands.h"

int newton_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

const CommandTable& PdeCommands() {
    static const CommandTable table = {
        {"newton", newton_tcl},
    };
    return table;
}
