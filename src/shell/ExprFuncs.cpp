#include "shell/ExprFuncs.h"

extern "C" int AddMathFuncs(Tcl_Interp*) { return TCL_OK; }
int Arrhenius_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_ERROR; }
