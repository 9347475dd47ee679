// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_EXPR_EXPRCOMMANDS_H
#define TERVAN_EXPR_EXPRCOMMANDS_H

#include "shell/Command.h"

const CommandTable& ExprCommands();

#endif
