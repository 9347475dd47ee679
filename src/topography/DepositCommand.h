// The `deposit` command: a layer of a material grown on the exposed surface
// of the current structure, through a level set and a remeshing in two and
// three dimensions, directly on the column in one.
#ifndef TERVAN_TOPOGRAPHY_DEPOSITCOMMAND_H
#define TERVAN_TOPOGRAPHY_DEPOSITCOMMAND_H

#include "shell/Command.h"

int deplvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
