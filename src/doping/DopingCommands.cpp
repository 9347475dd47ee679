#include "doping/DopingCommands.h"

#include "doping/ImplantCommand.h"

const CommandTable& DopingCommands() {
    static const CommandTable table = {
        {"implant", implant_tcl},
    };
    return table;
}
