// The `fs` command, which adds, lists, deletes, selects, compares and
// digests the named structures, and the lookup of a structure by name.
#ifndef TERVAN_STRUCTURE_FSCOMMAND_H
#define TERVAN_STRUCTURE_FSCOMMAND_H

#include <tcl.h>

#include <string>

class FieldServer;

// The first structure of fslist bearing the name exactly; null when none.
FieldServer* findfs(const std::string& name);

int fs_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
