// The anodisation of a bulk material in two dimensions: an anodic oxide
// grows between two level-set fronts, the metal consumed (top) and the
// oxide growing into the ambient (bottom), moved at a rate taken from a
// user expression of the potential "DevPsi", which is solved on the
// level-set grid at every step; the structure is then etched along the top
// front and the oxide deposited up to the bottom one.
#ifndef TERVAN_TOPOGRAPHY_ANODIZATION_H
#define TERVAN_TOPOGRAPHY_ANODIZATION_H

#include <string>

class FieldServer;
class Material;
class TclInterp_cl;

// What an anodisation does.
struct AnodizeStep {
    double time = 1.0;     // minutes; finite
    double voltage = 10.0; // volts at the top side of the grid; finite
    // The rate expression of "DevPsi" (cm/s), compiled on the level grid;
    // not empty.
    std::string rateFunction;
    double expansion = 2.5;  // oxide volume per consumed volume; positive
};

// Anodises the material m of f, the two-dimensional current structure that
// the caller holds; the oxide is the material "<m>Oxide", made when there
// is none (its name checked by the caller). Sets the parameter-database
// entries of "DevPsi" (adding the solution when it is missing) and prints
// the steps' profile lines. TervanError for a structure without an exposed
// surface, a rate expression that does not compile or gives no scalar, a
// field solve that cannot be set up or fails down to the smallest step, and
// a structure that cannot be remeshed.
void Anodize(TclInterp_cl& ti, FieldServer& f, const Material& m, const AnodizeStep& step);

#endif
