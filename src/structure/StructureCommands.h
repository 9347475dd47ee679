// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_STRUCTURE_STRUCTURECOMMANDS_H
#define TERVAN_STRUCTURE_STRUCTURECOMMANDS_H

#include "shell/Command.h"

const CommandTable& StructureCommands();

#endif
