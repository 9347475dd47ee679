/*
 * Holds one process-wide hook, created on first use and never destroyed, and calls it when set.
 */
#include "mesh/DiagnosticPlot.h"

DiagnosticPlotHook& DiagnosticPlot() {
    static DiagnosticPlotHook* hook = new DiagnosticPlotHook();
    return *hook;
}

void ShowGridForDiagnosis(GridPicture picture, const std::string& reason) {
    const DiagnosticPlotHook& hook = DiagnosticPlot();
    if (hook) hook(picture, reason);
}
