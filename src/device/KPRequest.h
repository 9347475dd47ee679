// The work of the `kp` command on its one k.p object (KP.h): made from a
// material's k.p keys in the parameter database, asked for band tables or
// valley parameters, plotted (KPPlot.h), cleared.
#ifndef TERVAN_DEVICE_KPREQUEST_H
#define TERVAN_DEVICE_KPREQUEST_H

#include <string>

#include <tcl.h>

#include "device/KP.h"

// One call of the command.
struct KPRequest {
    std::string material;      // the parameter-database name of the keys
    std::string plotMaterial;  // the name the plot window's redraw uses
    double Vt = 0.025;         // thermal voltage
    std::string miller;        // Miller text of the effective masses
    std::string solver;        // band model
    int width = 600, height = 600;  // plot window size
    bool init = false;         // make a new object
    bool clear = false;        // drop the object
    bool silent = false;       // no progress output
    bool bands = false;        // answer the band tables
    bool params = false;       // answer the valley parameters
    bool plot = false;         // plot, making the object if needed
    bool update = false;       // redraw the existing object's plot
    VoigtStrain strain;
    bool axial = false;        // an axial strain component was given
    double phi = 0.0, theta = 0.0;  // plot rotation (degrees)
};

// Reads the material's k.p keys, then does what r asks on the command's
// object and prints the time taken by a request for tables or parameters.
// A new object replaces the old one only once complete. Returns a Tcl code;
// on TCL_ERROR the interpreter's result says why (a missing key, parameters
// asked without axial strain). Refused with TervanError: KP's and the plot's
// refusals, an update without an object.
int RunKP(Tcl_Interp* interp, const KPRequest& r);

#endif
