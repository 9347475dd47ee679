// The cut-line tables as commands: `print1d` (also `print.1d`) and
// `layers`.
#ifndef TERVAN_PLOT_PRINTCOMMANDS_H
#define TERVAN_PLOT_PRINTCOMMANDS_H

#include <tcl.h>

int print1d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int layers_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
