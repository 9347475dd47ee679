/*
 * An installed repair pass replaces the built-in steps entirely, and interfacesBuilt then has no
 * effect.
 */
#include "structure/StructureRepair.h"

#include "fields/FieldServer.h"

std::function<void(FieldServer&)> repairPass;

void CleanandRepair(FieldServer& f, bool interfacesBuilt) {
    if (repairPass) {
        repairPass(f);
        return;
    }
    if (!interfacesBuilt) f.MakeInterfaces();
    f.BuildReflectInfo();
    f.DestroyOctTree();
}
