#include "math/MathCommands.h"

const CommandTable& MathCommands() {
    static const CommandTable table = {};
    return table;
}
