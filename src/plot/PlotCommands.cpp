/*
 * Gathers the handlers of the plotting commands into a single table of names.
 */
#include "plot/PlotCommands.h"

#include "plot/G1D.h"
#include "plot/Pen.h"
#include "plot/SurfacePlot.h"
#include "plot/PlotWindow.h"
#include "plot/PrintCommands.h"
#include "plot/ProfileCommand.h"
#include "plot/QueryCommands.h"
#include "plot/SelectCommand.h"
#include "plot/TkPlot.h"
#include "plot/XSection.h"

const CommandTable& PlotCommands() {
    // Built on the first call and kept, so the returned reference stays valid. Two handlers answer
    // to two names each: sel and select, print1d and print.1d.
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
        {"pen", pen_tcl},
        {"window", window_tcl},
        {"plot1d", plot1d_tcl},
        {"chart", chart_tcl},
        {"plot2d", plot2d_tcl},
        {"plot3d", plot3d_tcl},
        {"tkplot", tkplot_tcl},
    };
    return table;
}
