#include "plot/PlotCommands.h"

const CommandTable& PlotCommands() {
    static const CommandTable table = {};
    return table;
}
