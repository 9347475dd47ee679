/*
 * Binds each Tcl command name of the device subsystem to its handler, in one table handed out by
 * reference.
 */
#include "device/DeviceCommands.h"

// The handlers are defined in other source files; a parameter list that differs from the
// definition's shows up only at link time.
int integrate_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int contact_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int device_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int schrodinger_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pod_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int kp_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int bdg_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int parallelSystem_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

const CommandTable& DeviceCommands() {
    // Built once, on the first call, so the returned reference stays valid afterwards; schro and
    // schrodinger run the same handler.
    static const CommandTable table = {
        {"integrate", integrate_tcl},
        {"contact", contact_tcl},
        {"parallelSystem", parallelSystem_tcl},
        {"device", device_tcl},
        {"pod", pod_tcl},
        {"schro", schrodinger_tcl},
        {"kp", kp_tcl},
        {"bdg", bdg_tcl},
        {"schrodinger", schrodinger_tcl},
    };
    return table;
}
