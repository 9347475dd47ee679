// Integrals of expressions of the equation language over a structure: the
// expression is compiled per bulk mesh as the area term of an equation of
// the auxiliary variable "DomainIntegral" and assembled over element
// batches; the sum of every node's share is the integral (cm^dimension
// times the expression's unit). Gas, interface and invisible meshes take
// no part.
#ifndef TERVAN_PDE_INTEGRATION_H
#define TERVAN_PDE_INTEGRATION_H

#include <string>
#include <vector>

class FieldServer;
class Mesh;
class TclInterp_cl;

// The integral over every bulk mesh of f; 0 for an empty text. A text that
// does not parse or split for some mesh throws TervanError with the
// parser's reasons and nothing changes.
double DomainIntegration(TclInterp_cl& interp, FieldServer& f, const std::string& text);
// The integral over one mesh.
double MeshIntegration(TclInterp_cl& interp, Mesh& m, const std::string& text);
// Every node's share of the integral over one mesh (its box integral),
// indexed by nodal index (shares sized to the mesh's DataSize), with the
// text compiled as an equation of the auxiliary variable `variable`.
// Refused as DomainIntegration; shares is then all zero.
void NodeIntegrals(TclInterp_cl& interp, Mesh& m, const std::string& text, const char* variable,
                   std::vector<double>& shares);

#endif
