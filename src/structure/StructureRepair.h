// The repair pass with which building a structure and reading one end.
#ifndef TERVAN_STRUCTURE_STRUCTUREREPAIR_H
#define TERVAN_STRUCTURE_STRUCTUREREPAIR_H

#include <functional>

class FieldServer;

// The full repair pass (entities reduced to valid shapes, detached meshes
// turned into gas, touching meshes glued, interfaces, reflecting sides),
// installed by the mesh adaptation library. Empty until then.
extern std::function<void(FieldServer&)> repairPass;

// Runs repairPass when installed; otherwise builds the missing interface
// meshes (TervanError for borders that do not fit; skipped when the caller
// has just built them), recomputes the reflecting sides and drops the oct
// tree.
void CleanandRepair(FieldServer& f, bool interfacesBuilt = false);

#endif
