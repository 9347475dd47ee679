// A picture of the grid for diagnosis, asked for by the mesh and by the
// mesh-editing code above it where they meet a state worth seeing (a
// boundary loop of two nodes, an edge that cannot be shrunk, a cavity that
// falls apart). How the grid is shown belongs to the plot layer, which
// installs the hook at start-up; without one (unit tests, a library user)
// nothing is shown. Showing never changes a mesh and never fails the
// caller: the hook reports its own failure and returns.
#ifndef TERVAN_MESH_DIAGNOSTICPLOT_H
#define TERVAN_MESH_DIAGNOSTICPLOT_H

#include <functional>
#include <string>

enum class GridPicture {
    kFilled,     // the grid with its regions filled
    kLinesOnly,  // the grid lines alone
};

// The installed showing, given the picture wanted and what it is for (a
// short text such as "boundary loop of two nodes in region Silicon").
// Must not throw.
using DiagnosticPlotHook = std::function<void(GridPicture picture, const std::string& reason)>;
DiagnosticPlotHook& DiagnosticPlot();

// Shows the grid through the installed hook; nothing without one.
void ShowGridForDiagnosis(GridPicture picture, const std::string& reason);

#endif
