// The `init` and `build` commands.
#ifndef TERVAN_STRUCTURE_INITCOMMANDS_H
#define TERVAN_STRUCTURE_INITCOMMANDS_H

#include <tcl.h>

// `init`: makes the current structure anew from the line and region input
// or from a structure file (infile).
int initialize_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// `build`: accepts a dimension choice and does nothing else.
int Build_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
