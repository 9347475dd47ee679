// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_FIELDS_FIELDSCOMMANDS_H
#define TERVAN_FIELDS_FIELDSCOMMANDS_H

#include "shell/Command.h"

const CommandTable& FieldsCommands();

#endif
