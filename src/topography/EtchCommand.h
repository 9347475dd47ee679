// The `etch` command: material removed from the current structure, through
// a level set moved by a machine or by an isotropic, anisotropic, polishing
// or plasma speed and a rebuild of the etched region in two and three
// dimensions, directly on the column in one.
#ifndef TERVAN_TOPOGRAPHY_ETCHCOMMAND_H
#define TERVAN_TOPOGRAPHY_ETCHCOMMAND_H

#include "shell/Command.h"

int etchlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
