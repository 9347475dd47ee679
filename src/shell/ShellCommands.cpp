/*
 * Maps command words to their Tcl handlers in one table, built on the first call and shared after;
 * Arr and Arrhenius share a handler.
 */
#include "shell/ShellCommands.h"

#include "shell/ExprFuncs.h"
#include "shell/Help.h"
#include "shell/Options.h"
#include "shell/Pdb.h"

const CommandTable& ShellCommands() {
    static const CommandTable table = {
        {"help", help_tcl},
        {"pdbGet", pdbGet_tcl},
        {"pdbSet", pdbSet_tcl},
        {"pdbDump", pdbDump_tcl},
        {"pdbExists", pdbExists_tcl},
        {"Arr", Arrhenius_tcl},
        {"Arrhenius", Arrhenius_tcl},
        {"options", options_tcl},
    };
    return table;
}
