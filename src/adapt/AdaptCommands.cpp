/*
 * Pairs each command name with its handler in one table.
 */
#include "adapt/AdaptCommands.h"

#include "adapt/GridCommands.h"

const CommandTable& AdaptCommands() {
    // Static, so the reference returned below outlives the call.
    static const CommandTable table = {
        {"refine", refine_tcl},
        {"simplex", simplex_tcl},
        {"vesk_grid", grid_tcl},
    };
    return table;
}
