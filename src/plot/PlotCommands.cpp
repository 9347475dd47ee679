#include "plot/PlotCommands.h"

#include "plot/SelectCommand.h"

const CommandTable& PlotCommands() {
    static const CommandTable table = {
        {"sel", sel_var_tcl},
        {"select", sel_var_tcl},
    };
    return table;
}
