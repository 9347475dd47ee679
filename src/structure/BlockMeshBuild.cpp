// Building the block mesh into the current structure.
#include "shell/Error.h"
#include "structure/MixedMesh.h"

void BuildBlockStructure(const BlockMeshLayout&) {
    throw TervanError("mesh finish: building blocks into the structure is not available yet",
                      {"TERVAN", "NOTYET", "mesh"});
}
