#include "device/DeviceCommands.h"

int parallelSystem_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

const CommandTable& DeviceCommands() {
    static const CommandTable table = {
        {"parallelSystem", parallelSystem_tcl},
    };
    return table;
}
