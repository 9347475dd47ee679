// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_PLOT_PLOTCOMMANDS_H
#define TERVAN_PLOT_PLOTCOMMANDS_H

#include "shell/Command.h"

const CommandTable& PlotCommands();

#endif
