// The `solution` command, in the part the implant needs: variables made by
// name, with aliases, the implantable flag and the atomic mass, and the
// list of every variable.
#ifndef TERVAN_PDE_SOLUTIONCOMMAND_H
#define TERVAN_PDE_SOLUTIONCOMMAND_H

#include "shell/Command.h"

int solution_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
