// Growth steps with their own speed models: `sputter` (sputter deposition
// with shadowing and re-emission) and `oxidize` (a metal's oxide growing at
// a rate that decays with its thickness).
#ifndef TERVAN_TOPOGRAPHY_GROWTHCOMMANDS_H
#define TERVAN_TOPOGRAPHY_GROWTHCOMMANDS_H

#include "shell/Command.h"

// The oxide thickness (cm) the oxidation model grows on a flat metal in
// `time` minutes at the pressure (Pa) and temperature (K), lengths scaled
// by `scale`; a and b := the model's prefactor (cm/min) and decay (1/cm).
double OxideThickness(double time, double pressure, double temperature, double scale, double& a, double& b);

int sputterlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int oxidlvl_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
