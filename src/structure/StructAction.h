// The actions of the `struct` command on a structure other than reading a
// structure file: writing it in one of the formats, reading node data or a
// mesh into it, clearing it and dumping a field.
#ifndef TERVAN_STRUCTURE_STRUCTACTION_H
#define TERVAN_STRUCTURE_STRUCTACTION_H

#include <string>

class FieldServer;
class Region;
class StructureHold;
class TclInterp_cl;

// What an action reads besides its name.
struct StructActionArgs {
    std::string file;             // the action's file name (file actions only)
    bool volume = false;          // "Volume": VTK and tri writers write the whole volume
    bool flip = false;            // "flip": the contour writer swaps x and y
    Region* material = nullptr;   // the material of dump, dumpele and tri
};

// The current structure. Refused with TervanError: there is none.
FieldServer& StructCurrent();

// Runs action `what` (an option name of the command: "outfile", "vtk",
// "gmsh_read", ...) on f, which `hold` holds for the command. The writers
// of field names check every stored field before the file is opened; the
// readers that replace the structure release the hold and install the new
// one. Returns the text for the command's result (a dump, a reader's
// report; else empty). Refused with TervanError: a file that cannot be
// opened or written, a structure the reader would not read back, a file the
// reader refuses.
std::string RunStructAction(TclInterp_cl& ti, FieldServer& f, const std::string& what, const StructActionArgs& args,
                            StructureHold& hold);

#endif
