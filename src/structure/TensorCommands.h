// The commands of the tensor-product grid input: `line` and `region`.
#ifndef TERVAN_STRUCTURE_TENSORCOMMANDS_H
#define TERVAN_STRUCTURE_TENSORCOMMANDS_H

#include <tcl.h>

// `line`: a grid line at constant x, y or z, appended to TensorInit.
int LineCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// `region`: a material region between tagged lines, appended to TensorInit.
int RegionCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
