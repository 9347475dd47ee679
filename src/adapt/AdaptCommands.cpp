#include "adapt/AdaptCommands.h"

const CommandTable& AdaptCommands() {
    static const CommandTable table = {};
    return table;
}
