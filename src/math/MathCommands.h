// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_MATH_MATHCOMMANDS_H
#define TERVAN_MATH_MATHCOMMANDS_H

#include "shell/Command.h"

const CommandTable& MathCommands();

#endif
