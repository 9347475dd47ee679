// The k.p plot window of the `kp` command: an E-k diagram drawn by PLplot
// into a photo image and the constant-energy surfaces of the LH, HH and SO
// bands as clouds of circles on three Tk canvases, turned by dragging.
#ifndef TERVAN_DEVICE_KPPLOT_H
#define TERVAN_DEVICE_KPPLOT_H

#include <string>

#include <tcl.h>

class KP;

// Builds the window ".kp" on the first call for this object and adds the
// circles of the three surfaces Vt above each band edge for kp.plotStrain,
// turned by phi and theta (degrees). `material` is what the window's drag
// binding names when it redraws. Refused with TervanError: no Tk (the
// shell was not started with -gui), no PLplot Tcl commands, a failing
// drawing command.
void tkplotBandPlot(Tcl_Interp* interp, KP& kp, const std::string& material, double Vt, double phi, double theta);

#endif
