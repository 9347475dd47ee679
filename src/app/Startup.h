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

// The installation trees tried, in order, when TRVNHOME is unset: the
// tree beside the executable (DIR/share/tervan for DIR/bin/tervan, first by
// the path it was started under, then with links resolved), then
// /usr/share/tervan and /usr/local/share/tervan. Without duplicates.
std::vector<std::string> InstallationCandidates(const std::string& executable);

// Settles TRVNHOME and PL_LIBRARY. An unset TRVNHOME becomes the first
// candidate tree that holds the start-up and PLplot scripts; an unset
// PL_LIBRARY becomes TRVNHOME's "/src/". A variable already set is never
// changed. False (with the message in `error`) when TRVNHOME is unset and
// no tree is found.
bool SettleInstallationPaths(const std::string& executable, std::string& error);

// Registers every command in the system's registration order.
void RegisterAllCommands(Tcl_Interp* interp);

// The `exit` command.
int GlobalExit(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

// The exit status an `exit` word gives.
int ExitStatusOf(const char* word);

#endif
