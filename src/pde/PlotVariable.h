// The plot variable: the expression text last given to `select`, and its
// compilation on one mesh into an equation of the solution variable
// "PlotVariable" that the plots, the field dumps, the published-format
// writers and the contact supplies evaluate pointwise.
//
// Kept with the equations (not with the plots) so that every user, from
// the solver's contact command up, can link it.
#ifndef TERVAN_PDE_PLOTVARIABLE_H
#define TERVAN_PDE_PLOTVARIABLE_H

#include <memory>
#include <string>

class Mesh;
class PartialDiffEq;
class SolutionID;
class TclInterp_cl;

// The text of the last `select` expression; empty before the first.
extern std::string SelectBuf;

// Throws TervanError, saying how to select one, when no plot variable is
// selected (SelectBuf empty).
void RequireSelection();

// The solution variable "PlotVariable", registered on first use.
SolutionID& PlotVariableID();

// Compiles `text` on `mesh`: parses it for the mesh's region (command
// purpose), builds the equation of "PlotVariable" on the mesh and splits
// it. Appends the expression's canonical text to `canonical` when given.
// Returns the equation (owned by the caller), or null with the reasons
// appended to the interpreter result: the parser's, then "Unable to parse
// expression " and the text; or the split's, then "equation won't split!"
// and the text. Clears the expression caches on success.
std::unique_ptr<PartialDiffEq> BuildPDE(TclInterp_cl& interp, const std::string& text, Mesh& mesh,
                                        std::string* canonical = nullptr);

// BuildPDE for callers that report by exception: a failure throws
// TervanError with the reasons BuildPDE gave, and the interpreter result is
// left as it was before the call.
std::unique_ptr<PartialDiffEq> CompilePlotVariable(TclInterp_cl& interp, const std::string& text, Mesh& mesh);

#endif
