#include "shell/Options.h"

const char* const cmstr = "centimeters";
const char* const umstr = "microns";
const char* const nmstr = "nanometers";

std::function<void(double)> Options::setMinGridSp;
Options simopts;

Options::Options() {}
void Options::SetCentimeters() {}
void Options::SetMicrons() {}
void Options::SetNanometers() {}

int options_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_OK; }
