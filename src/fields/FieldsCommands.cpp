/*
 * Builds the command table once, on the first call.
 */
#include "fields/FieldsCommands.h"

const CommandTable& FieldsCommands() {
    static const CommandTable table = {
        {"mater", mater_tcl},
    };
    return table;
}
