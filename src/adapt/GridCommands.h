// The grid commands: `vesk_grid` (quality report, smoothing, shift in y),
// `refine` (split the edges on which an expression holds) and `simplex`
// (triangulate a two-dimensional structure).
#ifndef TERVAN_ADAPT_GRIDCOMMANDS_H
#define TERVAN_ADAPT_GRIDCOMMANDS_H

#include <tcl.h>

int grid_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int refine_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int simplex_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
