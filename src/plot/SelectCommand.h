// The `sel` and `select` commands: choose the plot variable (an expression
// of the equation language), evaluate it at every node of the current
// structure into the field "Z_Plot_Var" and optionally copy it into a
// field of another name; without an expression, list the stored node
// fields.
#ifndef TERVAN_PLOT_SELECTCOMMAND_H
#define TERVAN_PLOT_SELECTCOMMAND_H

#include <tcl.h>

// The name of the plot-variable field.
extern const char* const def_name;

int sel_var_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
