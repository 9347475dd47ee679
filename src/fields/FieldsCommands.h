// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_FIELDS_FIELDSCOMMANDS_H
#define TERVAN_FIELDS_FIELDSCOMMANDS_H

#include "shell/Command.h"

const CommandTable& FieldsCommands();

// `mater`: lists regions and materials, creates a material, sets its colour
// and adds aliases.
int mater_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
