#include "shell/Help.h"

int help_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_OK; }
