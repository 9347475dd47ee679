// Process entry and application initialisation of the tervan shell.
#ifndef TERVAN_APP_STARTUP_H
#define TERVAN_APP_STARTUP_H

#include <tcl.h>

#include <string>
#include <vector>

extern "C" {
// The application initialisation handed to the Tcl or Tk main loop.
int InitZOLK(Tcl_Interp* interp);
}

// Moves every word beginning with "-" behind the others, the others keeping
// their order (argc bubble passes, as the command line has always been
// reordered).
void ReorderWords(std::vector<std::string>& words);

// Settles PL_LIBRARY and TRVNHOME from the installation probes; false (with
// the message in `error`) when TRVNHOME cannot be settled.
bool SettleInstallationPaths(std::string& error);

// Registers every command in the system's registration order.
void RegisterAllCommands(Tcl_Interp* interp);

// The `exit` command.
int GlobalExit(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

// The exit status an `exit` word gives.
int ExitStatusOf(const char* word);

#endif
