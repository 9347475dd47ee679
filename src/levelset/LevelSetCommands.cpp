/*
 * Hands out one shared static command table that has no rows.
 */
#include "levelset/LevelSetCommands.h"

const CommandTable& LevelSetCommands() {
    static const CommandTable table = {};
    return table;
}
