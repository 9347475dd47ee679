/*
 * Builds the table on the first call and returns that same one afterwards.
 */
#include "math/MathCommands.h"

const CommandTable& MathCommands() {
    static const CommandTable table = {
        {"math", math_tcl},
        {"stats", stats_tcl},
    };
    return table;
}
