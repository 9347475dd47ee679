// The commands of the command shell.
#ifndef TERVAN_SHELL_SHELLCOMMANDS_H
#define TERVAN_SHELL_SHELLCOMMANDS_H

#include "shell/Command.h"

const CommandTable& ShellCommands();

#endif
