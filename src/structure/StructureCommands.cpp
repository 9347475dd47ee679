/*
 * Ties each structure command name to its handler, in one table handed out by reference.
 */
#include "structure/StructureCommands.h"

#include "structure/BlockCommands.h"
#include "structure/FsCommand.h"
#include "structure/InitCommands.h"
#include "structure/StructCommand.h"
#include "structure/TensorCommands.h"

const CommandTable& StructureCommands() {
    // Built on the first call and kept, so the returned reference outlives the call.
    static const CommandTable table = {
        {"init", initialize_tcl}, {"build", Build_tcl}, {"fs", fs_tcl},       {"line", LineCommand_tcl},
        {"region", RegionCommand_tcl}, {"struct", structure_tcl}, {"block", Block_tcl}, {"mesh", Mixed_tcl},
        {"vertex", VertexCommand_tcl},
    };
    return table;
}
