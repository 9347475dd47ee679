// Steps that advance a level set without rebuilding the structure: `epi`
// (faceted epitaxial growth drawn on the level grid) and the regrowth of
// amorphised layers, `SPER` and `regrow` (inside an anneal).
#ifndef TERVAN_TOPOGRAPHY_REGROWTHCOMMANDS_H
#define TERVAN_TOPOGRAPHY_REGROWTHCOMMANDS_H

#include "shell/Command.h"

int epilvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int Sperlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int regrow_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
