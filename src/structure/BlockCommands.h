// The commands of the block-mesh input: `vertex`, `block` and `mesh`.
#ifndef TERVAN_STRUCTURE_BLOCKCOMMANDS_H
#define TERVAN_STRUCTURE_BLOCKCOMMANDS_H

#include <tcl.h>

// `vertex`: a tagged corner with wanted spacings; `dump` lists the vertices.
int VertexCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// `block`: a block of a material between two tagged vertices.
int Block_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// `mesh`: `begin` empties the input, `dimension` sets its dimension,
// `finish` builds it into the current structure.
int Mixed_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
