#include "topography/TopographyCommands.h"

#include "topography/Distance.h"
#include "topography/Mask.h"

const CommandTable& TopographyCommands() {
    static const CommandTable table = {
        {"mask", mask_tcl},
        {"distance", distance_tcl},
    };
    return table;
}
