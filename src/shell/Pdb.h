// The parameter database: a tree of named values addressed by a path of key
// words, read and written by pdbGet, pdbSet, pdbExists and pdbDump.
#ifndef TERVAN_SHELL_PDB_H
#define TERVAN_SHELL_PDB_H

#include <tcl.h>

int pdbGet_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbSet_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbExists_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbDump_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
