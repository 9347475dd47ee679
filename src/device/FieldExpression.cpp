/*
 * Evaluates an expression mesh by mesh into an unnamed scratch field, then copies the result to
 * the named field in one assignment, so a failed evaluation leaves that field as it was.
 */
#include "device/FieldExpression.h"

#include "expr/ExprStore.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "plot/NodeEvaluation.h"
#include "shell/Error.h"

void makeFieldFromExpression(TclInterp_cl& interp, FieldServer& f, const std::string& name,
                             const std::string& expression) {
    RealData* target = f.RealFindMatch(name);
    if (target != nullptr && !target->DefinedOn(Element::kNode))
        throw TervanError("the field " + name + " has no node values", {"TERVAN", "FIELD", name});
    auto* values = new RealData(f, Element::kNode, nullptr);
    try {
        *values = 0.0;
        for (Mesh* m : f.meshes()) {
            // Nodes that lie only on skipped meshes keep the zero set above.
            if (m->kind() == Mesh::kInterface || m->kind() == Mesh::kGas) continue;
            EvaluateAtNodes(interp, expression, *m, *values);
        }
    } catch (...) {
        f.DataDelete(*values);
        GlobalExpr.Compact();
        throw;
    }
    // A missing field is made only after every mesh has passed, so a refused expression leaves no
    // new field behind.
    if (target == nullptr) target = new RealData(f, Element::kNode, name.c_str());
    *target = *values;
    f.DataDelete(*values);
    GlobalExpr.Compact();
}
