// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_ADAPT_ADAPTCOMMANDS_H
#define TERVAN_ADAPT_ADAPTCOMMANDS_H

#include "shell/Command.h"

const CommandTable& AdaptCommands();

#endif
