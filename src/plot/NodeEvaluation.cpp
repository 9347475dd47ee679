/*
 * Evaluates an expression at each node of a mesh and writes the results into a field, all or
 * nothing. The compiled expression decides once, for the whole mesh, whether it is computed at the
 * node itself or averaged over the cells around it. Results wait in a list beside their nodes and
 * reach the field only after the last one has passed.
 */
#include "plot/NodeEvaluation.h"

#include <cmath>
#include <memory>
#include <vector>

#include "expr/ExprStore.h"
#include "fields/DataFields.h"
#include "fields/FiniteValues.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"

namespace {

double Scalar(const SelRet& r) {
    if (r.kind != 0)
        throw TervanError("using a scalar return on function that did not compute a scalar", {"TERVAN", "SELECT"});
    return r.v[0];
}

// The mean over the cells around the node (boundary shells left out); 0
// for a node that no cell holds.
double CellAverage(PartialDiffEq& eq, Node& n) {
    // The place stays the node's own while the cell changes, so a quantity that jumps between
    // cells is averaged: 2 in one cell and 4 in the other give 3.
    Location at = n.position();
    double sum = 0.0;
    int count = 0;
    ElementIter it = n.elements();
    while (++it) {
        Element& cell = *it.current();
        if (cell.HasMark(Element::kOnBoundary)) continue;
        sum += Scalar(eq.Compute(at, cell));
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

}  // namespace

void EvaluateAtNodes(TclInterp_cl& interp, const std::string& text, Mesh& mesh, RealData& field, bool finite) {
    std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(interp, text, mesh);
    // Terms of these kinds need an element to be computed in, which a bare node cannot supply.
    bool inCells = eq->HasQuadArea() || eq->SpatialCount() > 0;
    GlobalExpr.ClearCache();
    std::vector<Node*> nodes;
    std::vector<double> values;
    for (Node* n : mesh.Nodes()) {
        if (n == nullptr) continue;
        nodes.push_back(n);
        values.push_back(inCells ? CellAverage(*eq, *n) : Scalar(eq->Compute(*n)));
        // Refused here, where the expression and the place are known,
        // rather than carried into anneals and files.
        if (finite && !std::isfinite(values.back()))
            throw TervanError("the expression " + text + " is " + NonFiniteText(values.back()) + " at " +
                                  ElementPlace(*n) +
                              ": no field was changed; give an expression that is finite at every node (such as "
                              "log10(Boron+1) for log10(Boron))",
                              {"TERVAN", "SELECT", "FINITE"});
    }
    // Everything that can throw an evaluation error lies above, so a refused expression leaves the
    // old values standing.
    for (size_t i = 0; i < nodes.size(); ++i) field[*nodes[i]] = values[i];
}
