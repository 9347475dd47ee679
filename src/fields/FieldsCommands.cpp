#include "fields/FieldsCommands.h"

const CommandTable& FieldsCommands() {
    static const CommandTable table = {};
    return table;
}
