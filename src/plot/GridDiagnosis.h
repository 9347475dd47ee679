// The plot layer's showing of the grid for the diagnoses of the layers
// below (mesh/DiagnosticPlot.h).
#ifndef TERVAN_PLOT_GRIDDIAGNOSIS_H
#define TERVAN_PLOT_GRIDDIAGNOSIS_H

#include <string>

#include "mesh/DiagnosticPlot.h"

// Shows the grid in the main interpreter: the command "plot.2d" with the
// words "grid" (kFilled) or "grid !fill" (kLinesOnly). The interpreter's
// result and error state are as they were afterwards, so that the command
// that met the state is not affected; a failure of the picture is reported
// on standard error with `reason` and goes no further. Nothing before the
// interpreter exists.
void ShowGridInInterpreter(GridPicture picture, const std::string& reason);

// Installs ShowGridInInterpreter as the mesh layer's DiagnosticPlot hook.
void InstallDiagnosticPlot();

#endif
