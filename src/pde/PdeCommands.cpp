/*
 * Builds the table that maps this subsystem's command names to their handlers.
 */
#include "pde/PdeCommands.h"

const CommandTable& PdeCommands() {
    static const CommandTable table = {
        {"solution", solution_tcl},
        {"term", term_tcl},
        {"morvalan", morvalan_tcl},
        {"newton", newton_tcl},
    };
    return table;
}
