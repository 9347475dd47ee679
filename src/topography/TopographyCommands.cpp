#include "topography/TopographyCommands.h"

#include "topography/Mask.h"

const CommandTable& TopographyCommands() {
    static const CommandTable table = {
        {"mask", mask_tcl},
    };
    return table;
}
