// The `strip` command: every exposed region of a material turned into gas
// at once, regions laid bare by the stripping included.
#ifndef TERVAN_TOPOGRAPHY_STRIP_H
#define TERVAN_TOPOGRAPHY_STRIP_H

#include <functional>
#include <vector>

#include "shell/Command.h"

class FieldServer;
class Material;
class Mesh;

// Glues every exposed region of the material into the gas mesh, again and
// again while stripping lays others bare; the number of regions stripped.
// With none exposed nothing changes; a structure with no region of another
// material is refused (TervanError) before anything changes.
int StripMaterial(FieldServer& f, const Material& m);

// Glues the bulk meshes that next() hands out, until it hands out null,
// into the gas mesh (each glue deletes its mesh), then updates the grid;
// the number glued. The structure must have a gas mesh.
int GlueIntoGas(FieldServer& f, const std::function<Mesh*()>& next);
// The same for the meshes listed.
int GlueIntoGas(FieldServer& f, const std::vector<Mesh*>& meshes);

int strip_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
