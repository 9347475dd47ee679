// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_PDE_PDECOMMANDS_H
#define TERVAN_PDE_PDECOMMANDS_H

#include "shell/Command.h"

const CommandTable& PdeCommands();

#endif
