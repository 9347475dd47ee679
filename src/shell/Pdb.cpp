#include "shell/Pdb.h"

int pdbGet_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_ERROR; }
int pdbSet_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_ERROR; }
int pdbExists_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_ERROR; }
int pdbDump_tcl(ClientData, Tcl_Interp*, int, const char*[]) { return TCL_ERROR; }
