// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_LEVELSET_LEVELSETCOMMANDS_H
#define TERVAN_LEVELSET_LEVELSETCOMMANDS_H

#include "shell/Command.h"

const CommandTable& LevelSetCommands();

#endif
