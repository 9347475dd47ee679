#include "shell/Md5.h"

extern "C" int Md5_Init(Tcl_Interp*) { return TCL_OK; }
