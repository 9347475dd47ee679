// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_DOPING_DOPINGCOMMANDS_H
#define TERVAN_DOPING_DOPINGCOMMANDS_H

#include "shell/Command.h"

const CommandTable& DopingCommands();

#endif
