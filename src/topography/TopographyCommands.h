// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_TOPOGRAPHY_TOPOGRAPHYCOMMANDS_H
#define TERVAN_TOPOGRAPHY_TOPOGRAPHYCOMMANDS_H

#include "shell/Command.h"

const CommandTable& TopographyCommands();

#endif
