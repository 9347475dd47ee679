// The `struct` command: one action per call on the current structure.
#ifndef TERVAN_STRUCTURE_STRUCTCOMMAND_H
#define TERVAN_STRUCTURE_STRUCTCOMMAND_H

#include <tcl.h>

int structure_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
