// The `strip` command: every exposed region of a material turned into gas
// at once, regions laid bare by the stripping included.
#ifndef TERVAN_TOPOGRAPHY_STRIP_H
#define TERVAN_TOPOGRAPHY_STRIP_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mesh/Location.h"
#include "shell/Command.h"

class Element;
class FieldServer;
class Material;
class Mesh;

// A piece of a two-dimensional bulk region (its cells joined through
// sides) that nothing holds: it neither reaches the structure's bottom
// (the largest x of the bulk regions' nodes) nor shares a side with a held
// piece of another region. `whole`: it is its region's only piece.
struct HeldPiece {
    Mesh* region = nullptr;
    std::vector<Element*> cells;
    bool whole = false;
    double area = 0.0;  // the structure's length unit squared
    Location at;        // a corner of it, the one nearest the top
};
// The pieces nothing holds; none in other dimensions. A piece that touches
// another piece of its region at a corner only is not listed (it cannot be
// split off alone).
std::vector<HeldPiece> PiecesHeldByNothing(FieldServer& f);

// Glues every exposed region of the material into the gas mesh, again and
// again while stripping lays others bare, then, in two dimensions, each
// piece of another material that the stripped regions alone held
// (PiecesHeldByNothing, but those held by nothing before), its area in
// um2 added to `carried` by material; the number of meshes glued. With
// none exposed nothing changes; a structure with no region of another
// material is refused (TervanError) before anything changes.
int StripMaterial(FieldServer& f, const Material& m, std::map<std::string, double>* carried = nullptr);

// Glues the bulk meshes that next() hands out, until it hands out null,
// into the gas mesh (each glue deletes its mesh), then updates the grid;
// the number glued. The structure must have a gas mesh.
int GlueIntoGas(FieldServer& f, const std::function<Mesh*()>& next);
// The same for the meshes listed.
int GlueIntoGas(FieldServer& f, const std::vector<Mesh*>& meshes);

int strip_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
