/*
 * Evaluates the selected expression element by element and gathers the results as text. FieldDump
 * compiles SelectBuf anew for each bulk mesh it keeps, walks that mesh's elements and hands each
 * to DumpLine or TriangleLine, which append one line to a shared string and take the value from
 * ScalarAt. A refusal on the way is thrown as a TervanError, so the caller gets either the whole
 * text or none of it.
 */
#include "structure/FieldDump.h"

#include <cstdio>
#include <memory>

#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"

namespace {

TervanError DumpError(const std::string& message) { return TervanError(message, {"TERVAN", "DUMP"}); }

void AppendE(std::string& out, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " %e ", v);
    out += buf;
}

double ScalarAt(PartialDiffEq& eq, Location at, Element& e) {
    SelRet r = eq.Compute(at, e);
    if (r.kind != 0) throw DumpError("using a scalar return on function that did not compute a scalar");
    return r.v[0];
}

void DumpLine(std::string& out, PartialDiffEq& eq, Element& e, int dim) {
    Location p = e.position();
    AppendE(out, p.x);
    if (dim >= 2) AppendE(out, p.y);
    if (dim >= 3) AppendE(out, p.z);
    AppendE(out, ScalarAt(eq, p, e));
    out += "\n";
}

void TriangleLine(std::string& out, PartialDiffEq& eq, Element& e, int dim) {
    if (dim >= 3) throw DumpError("No element option for 3D");
    if (dim <= 1) throw DumpError("No element option for 1D");
    NodeSeq nodes(4);
    e.nodes(nodes);
    // Checked before the first AppendE, so a refused element leaves no partial line in out.
    if (nodes.count() != 3) throw DumpError("Only triangles are currently supported");
    for (Node* n : nodes) {
        Location p = n->position();
        AppendE(out, p.x);
        AppendE(out, p.y);
    }
    AppendE(out, ScalarAt(eq, e.position(), e));
    out += "\n";
}

}  // namespace

std::string FieldDump(TclInterp_cl& interp, FieldServer& f, const Region* material, bool perElement) {
    int dim = f.dimension();
    if (dim > 3) throw DumpError("Somehow your simulation is 4D");
    if (SelectBuf.empty()) throw DumpError("There is nothing in your select buffer");
    std::string text;
    for (Mesh* m : f.bulkMeshes()) {
        // Regions are compared by value, not by address; a null material lets every bulk mesh
        // through.
        if (material != nullptr && !(FieldServer::RegionOf(*m) == *material)) continue;
        std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(interp, SelectBuf, *m);
        GlobalExpr.ClearCache();
        ElementIter it = m->elements();
        // The iterator starts ahead of the first element: ++it both advances and tests, so
        // current() is used only inside the body.
        while (++it) {
            Element& e = *it.current();
            if (perElement)
                TriangleLine(text, *eq, e, dim);
            else
                DumpLine(text, *eq, e, dim);
        }
    }
    return text;
}
