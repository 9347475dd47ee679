// The `machine` command: defines, lists and clears etch and deposit
// machines and their per-material rates.
#ifndef TERVAN_TOPOGRAPHY_MACHINECOMMAND_H
#define TERVAN_TOPOGRAPHY_MACHINECOMMAND_H

#include "shell/Command.h"

int machine_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
