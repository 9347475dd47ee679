/*
 * Shows the grid by running the plot.2d command in the main interpreter, reached from the mesh
 * layer through the hook that InstallDiagnosticPlot sets.
 */
#include "plot/GridDiagnosis.h"

#include <tcl.h>

#include <vector>

#include "shell/Shell.h"
#include "shell/TclInterp.h"

void ShowGridInInterpreter(GridPicture picture, const std::string& reason) {
    if (tcl_interp == nullptr) return;
    Tcl_Interp* interp = tcl_interp->interp();
    std::vector<std::string> words = {"plot.2d", "grid"};
    if (picture == GridPicture::kLinesOnly) words.push_back("!fill");
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    if (tcl_interp->EvalObjv(words, TCL_EVAL_GLOBAL) != TCL_OK)
        PrintError("no grid picture for the " + reason + ": " + tcl_interp->Result());
    // Comes after the error report, which still needs the failed command's result.
    Tcl_RestoreInterpState(interp, saved);
}

void InstallDiagnosticPlot() { DiagnosticPlot() = ShowGridInInterpreter; }
