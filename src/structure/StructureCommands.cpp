#include "structure/StructureCommands.h"

const CommandTable& StructureCommands() {
    static const CommandTable table = {};
    return table;
}
