// Command registration. Every command goes through one wrapper that runs the
// handler inside try, turns any exception into TCL_ERROR with its message,
// and answers the parser's "help printed" code 2 with TCL_OK (code 2 is
// TCL_RETURN to Tcl and would silently end a script).
#ifndef TERVAN_SHELL_COMMAND_H
#define TERVAN_SHELL_COMMAND_H

#include <tcl.h>

#include <vector>

// The handler signature of every command: client data (always null), the
// interpreter, the word count and the words.
using CommandHandler = int (*)(ClientData, Tcl_Interp*, int, const char*[]);

// One row of a subsystem's command table.
struct CommandSpec {
    const char* name;
    CommandHandler handler;
};

// A subsystem's command table.
using CommandTable = std::vector<CommandSpec>;

// Registers `handler` as the command `name` through the wrapper.
void RegisterCommand(Tcl_Interp* interp, const char* name, CommandHandler handler);

// The wrapper itself: runs the handler and converts exceptions and codes.
int RunHandler(CommandHandler handler, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
