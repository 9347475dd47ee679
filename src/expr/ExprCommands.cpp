/*
 * Hands out one static command table that holds no rows.
 */
#include "expr/ExprCommands.h"

const CommandTable& ExprCommands() {
    static const CommandTable table = {};
    return table;
}
