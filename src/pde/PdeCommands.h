// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_PDE_PDECOMMANDS_H
#define TERVAN_PDE_PDECOMMANDS_H

#include "shell/Command.h"

const CommandTable& PdeCommands();

// The handlers.
int solution_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int term_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int morvalan_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int newton_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
