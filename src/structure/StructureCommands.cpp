#include "structure/StructureCommands.h"

#include "structure/BlockCommands.h"
#include "structure/TensorCommands.h"

const CommandTable& StructureCommands() {
    static const CommandTable table = {
        {"line", LineCommand_tcl},       {"region", RegionCommand_tcl}, {"vertex", VertexCommand_tcl},
        {"block", Block_tcl},            {"mesh", Mixed_tcl},
    };
    return table;
}
