// The `tkplot` command: the triangles of the current structure as filled
// polygons on a Tk canvas that the user drags with the mouse.
#ifndef TERVAN_PLOT_TKPLOT_H
#define TERVAN_PLOT_TKPLOT_H

#include <tcl.h>

// The canvas scale factor: (scale / 11 + 1) x 600.
double TkPlotFactor(double scale);

int tkplot_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
