#include "plot/PlotCommands.h"

#include "plot/PrintCommands.h"
#include "plot/ProfileCommand.h"
#include "plot/QueryCommands.h"
#include "plot/SelectCommand.h"

const CommandTable& PlotCommands() {
    static const CommandTable table = {
        {"sel", sel_var_tcl},
        {"select", sel_var_tcl},
        {"profile", profile_tcl},
        {"print1d", print1d_tcl},
        {"print.1d", print1d_tcl},
        {"layers", layers_tcl},
        {"interface", interface_tcl},
        {"interpolate", interpolate_tcl},
        {"peak", peak_tcl},
    };
    return table;
}
