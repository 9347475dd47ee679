// Point and interface queries of the plot variable: `interface` (where a
// cut line crosses the interface of two materials, or the value there),
// `interpolate` (the value at a point, or the depths where a value is
// reached along a cut line) and `peak` (the largest value in a box).
#ifndef TERVAN_PLOT_QUERYCOMMANDS_H
#define TERVAN_PLOT_QUERYCOMMANDS_H

#include <tcl.h>

int interface_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int interpolate_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int peak_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
