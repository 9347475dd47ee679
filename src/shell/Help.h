// The `help` command: starts the viewer named by the Tcl variable
// "WebViewer" on the page named by "HelpPage".
#ifndef TERVAN_SHELL_HELP_H
#define TERVAN_SHELL_HELP_H

#include <tcl.h>

// `help`, any words ignored. Reads "WebViewer" and "HelpPage" in the scope
// the command runs in; with either unset, prints that help is not
// available. Otherwise starts the viewer (the path taken literally, no
// search, no shell) with the page as its only argument and returns at once
// with an empty result. The viewer runs detached: nothing waits for it and
// it leaves no zombie. A viewer that cannot be started is reported on
// standard error by the child, which then ends with status 127.
int help_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
