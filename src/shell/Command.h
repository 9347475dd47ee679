// Command registration. Every command goes through one wrapper that runs the
// handler inside try, turns any exception into TCL_ERROR with its message,
// and answers the parser's "help printed" with TCL_OK. The parser's answer
// for help is the number 2, which Tcl reads as TCL_RETURN (it would silently
// end a script); the parser also notes that it printed the table, and only
// that note turns the 2 into TCL_OK, so a TCL_RETURN that a handler relays
// from a script it evaluated passes through unchanged.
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
// Flushes the simulator's output at the end of the command.
int RunHandler(CommandHandler handler, Tcl_Interp* interp, int argc, const char* argv[]);

// Notes that the running command printed its option table for "-help"; the
// wrapper then answers the handler's 2 with TCL_OK. Each wrapper run has a
// note of its own (a command run from inside another does not set the
// outer one's).
void NoteHelpPrinted();

#endif
