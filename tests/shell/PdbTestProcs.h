// The parameter database reachable from a bare interpreter as the start-up
// scripts make it: the three database commands and the typed readers the
// solvers call, for fixtures and benchmarks that run without start-up.
#ifndef TERVAN_TESTS_SHELL_PDBTESTPROCS_H
#define TERVAN_TESTS_SHELL_PDBTESTPROCS_H

#include <tcl.h>

#include "shell/Command.h"
#include "shell/Pdb.h"

inline void InstallPdbProcs(Tcl_Interp* ti) {
    RegisterCommand(ti, "pdbGet", pdbGet_tcl);
    RegisterCommand(ti, "pdbSet", pdbSet_tcl);
    RegisterCommand(ti, "pdbExists", pdbExists_tcl);
    Tcl_Eval(ti, R"tcl(
        proc pdbIsAvailable {args} { pdbExists {*}$args }
        foreach p {pdbGetDouble pdbGetBoolean pdbGetSwitch pdbGetInt pdbGetString} {
            proc $p {args} { pdbGet {*}$args }
        }
    )tcl");
}

#endif
