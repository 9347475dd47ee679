// The `profile` command: adds a one-dimensional profile read from a text
// file to a node field of the current structure.
#ifndef TERVAN_PLOT_PROFILECOMMAND_H
#define TERVAN_PLOT_PROFILECOMMAND_H

#include <tcl.h>

int profile_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
