// The `implant` command: per-material implant tables (`table`), the range
// and spread of a profile model (`query`), and implants into the current
// structure (`work`, the default).
#ifndef TERVAN_DOPING_IMPLANTCOMMAND_H
#define TERVAN_DOPING_IMPLANTCOMMAND_H

#include "shell/Command.h"

int implant_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
