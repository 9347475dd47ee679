#include "topography/TopographyCommands.h"

const CommandTable& TopographyCommands() {
    static const CommandTable table = {};
    return table;
}
