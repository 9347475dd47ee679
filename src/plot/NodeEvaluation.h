// Evaluating an expression at the nodes of a mesh into a real node field,
// as `select` fills the plot variable.
#ifndef TERVAN_PLOT_NODEEVALUATION_H
#define TERVAN_PLOT_NODEEVALUATION_H

#include <string>

class Mesh;
class RealData;
class TclInterp_cl;

// Sets field at every node of mesh to the value of `text` compiled on the
// mesh as the plot variable. An expression that needs the inside of
// elements (a quadrature-point factor or a flux term) is evaluated at the
// node's position in each cell of the mesh around the node and averaged;
// otherwise it is evaluated at the node. Refused with TervanError, the
// field unchanged on this mesh: a text that does not compile (the parser's
// reasons), a value that is not finite (naming the node), a value that
// is not a scalar ("using a scalar return on
// function that did not compute a scalar"), an evaluation error.
// With `finite` false a value that is not finite is kept (the plot
// variable, whose graphs leave such values out).
void EvaluateAtNodes(TclInterp_cl& interp, const std::string& text, Mesh& mesh, RealData& field, bool finite = true);

#endif
