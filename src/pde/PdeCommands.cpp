#include "pde/PdeCommands.h"

#include "pde/SolutionCommand.h"

const CommandTable& PdeCommands() {
    static const CommandTable table = {
        {"solution", solution_tcl},
    };
    return table;
}
