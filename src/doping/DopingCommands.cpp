#include "doping/DopingCommands.h"

const CommandTable& DopingCommands() {
    static const CommandTable table = {};
    return table;
}
