/*
 * Maps the command words of this subsystem to their handlers in one table, which a caller fetches
 * through a single function.
 */
#include "topography/TopographyCommands.h"

#include "topography/AnodizeCommand.h"
#include "topography/DepositCommand.h"
#include "topography/Distance.h"
#include "topography/EtchCommand.h"
#include "topography/GrowthCommands.h"
#include "topography/LevelMeasure.h"
#include "topography/MachineCommand.h"
#include "topography/Mask.h"
#include "topography/RegrowthCommands.h"
#include "topography/Strip.h"

const CommandTable& TopographyCommands() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Some handlers stand in two rows, such as "afm" and "AFM" or "curv" and "curvature",
    // and replacing one means changing both rows.
    static const CommandTable table = {
        {"mask", mask_tcl},
        {"distance", distance_tcl},
        {"etch", etchlvl_tcl},
        {"strip", strip_tcl},
        {"deposit", deplvl_tcl},
        {"machine", machine_tcl},
        {"sputter", sputterlvl_tcl},
        {"oxidize", oxidlvl_tcl},
        {"epi", epilvl_tcl},
        {"anodize", anodization_tcl},
        {"SPER", Sperlvl_tcl},
        {"regrow", regrow_tcl},
        {"afm", afm_tcl},
        {"AFM", afm_tcl},
        {"curv", curvature_tcl},
        {"curvature", curvature_tcl},
        {"thick", thickness_tcl},
        {"thickness", thickness_tcl},
    };
    return table;
}
