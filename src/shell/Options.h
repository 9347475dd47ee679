// The process-wide option record `simopts`: verbosity, echo, the user length
// unit with its scale to centimetres and axis labels, and the grid flags.
// The `options` command changes it.
#ifndef TERVAN_SHELL_OPTIONS_H
#define TERVAN_SHELL_OPTIONS_H

#include <tcl.h>

#include <functional>

extern const char* const cmstr;
extern const char* const umstr;
extern const char* const nmstr;

class Options {
public:
    Options();

    int verbosity = 1;          // 0 quiet, 1 chat, 2 barf, 3 debug
    int echo = 0;               // non-zero: every command prints its words
    int smooth[3] = {0, 1, 1};  // grid smoothing flags; strip reads smooth[1]
    int adapt[3] = {1, 0, 0};   // grid adaptation flags
    double lengthScale = 1e-4;  // centimetres per user length unit
    const char* unitName = umstr;
    const char* depthLabel = "Depth (#gmm)";
    const char* lateralLabel = "Lateral (#gmm)";
    const char* thirdLabel = "Depth (#gmm)";

    void SetCentimeters();
    void SetMicrons();
    void SetNanometers();

    // Sets the point tolerance from a minimum grid spacing (cm); installed
    // at start-up once the current structure exists, so that a unit change
    // reaches the mesh code. Unset: units change no tolerance.
    static std::function<void(double)> setMinGridSp;
};

extern Options simopts;

// The `options` command.
int options_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
