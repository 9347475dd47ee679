#include "pde/PdeCommands.h"

const CommandTable& PdeCommands() {
    static const CommandTable table = {};
    return table;
}
