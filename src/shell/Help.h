// The `help` command: starts the viewer named by the Tcl variable
// "WebViewer" on the page named by "HelpPage".
#ifndef TERVAN_SHELL_HELP_H
#define TERVAN_SHELL_HELP_H

#include <tcl.h>

int help_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
