// Measurements of the last level-set step of the current structure, read
// from its level structure: the curvature along the middle grid line
// (`curvature`), the thickness of the layer between the surfaces before and
// after the step (`thickness`), and the height profile of the moved surface
// (`afm`).
#ifndef TERVAN_TOPOGRAPHY_LEVELMEASURE_H
#define TERVAN_TOPOGRAPHY_LEVELMEASURE_H

#include <vector>

#include "mesh/ValueSeq.h"
#include "shell/Command.h"

// Heights of the contour points in nanometres below the highest one (the
// point of smallest x).
std::vector<double> AfmHeights(const LocationSeq& points);

int curvature_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int thickness_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int afm_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
