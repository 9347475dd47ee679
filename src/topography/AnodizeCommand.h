// The `anodize` step: an anodic oxide grown on a bulk material, its two
// fronts (the metal consumed and the oxide growing into the ambient) moved
// at a rate taken from a user expression of the potential "DevPsi", which
// is solved on the level-set grid at every step.
#ifndef TERVAN_TOPOGRAPHY_ANODIZECOMMAND_H
#define TERVAN_TOPOGRAPHY_ANODIZECOMMAND_H

#include "shell/Command.h"

int anodization_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
