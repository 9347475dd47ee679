#include "pde/Integration.h"

#include <memory>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "pde/AssemblyInfo.h"
#include "pde/PartialDiffEq.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

namespace {

std::unique_ptr<PartialDiffEq> Compile(TclInterp_cl& interp, Mesh& m, const std::string& text) {
    SolutionID& id = AddNewSolID("DomainIntegral");
    auto& structure = static_cast<FieldServer&>(m.server());
    const std::string before = interp.Result();
    interp.ResetResult();
    Expr* e = ParseEqn(interp, structure, text, kParseCommand, FieldServer::RegionOf(m));
    std::unique_ptr<PartialDiffEq> eq;
    int failed = 1;
    if (e != nullptr) {
        try {
            eq = std::make_unique<PartialDiffEq>(*e, id, m, interp);
            failed = eq->SplitTerms();
        } catch (...) {
            e->Deref();
            interp.ResetResult();
            interp.AppendResult(before);
            throw;
        }
        e->Deref();
    }
    if (!failed) {
        interp.ResetResult();
        interp.AppendResult(before);
        return eq;
    }
    std::string why = interp.Result();
    interp.ResetResult();
    interp.AppendResult(before);
    throw TervanError("unable to integrate \"" + text + "\" on " + FieldServer::RegionOf(m).pdbName() +
                          (why.empty() ? std::string() : ": " + why),
                      {"TERVAN", "EXPRESSION"});
}

double Sum(const NodeValues& R, int np, int nc, int n) {
    double s = 0.0;
    for (int a = 0; a < np; ++a)
        for (int c = 0; c < nc; ++c)
            for (int e = 0; e < n; ++e) s += R[a][c][e];
    return s;
}

double Integrate(PartialDiffEq& eq, Mesh& m) {
    m.SetNodalIndices();
    {
        NodeInfo nodes;
        ElementQueue q(m.Nodes().count() + 2);
        for (Node* n : m.Nodes())
            if (n != nullptr) q.Build(*n);
        while (nodes.Set(m, q, kSteady) > 0) eq.PreCompute(nodes);
    }
    ElementQueue first(24), second(24);
    if (m.dim() < 1 || m.dim() > 3) return 0.0;
    QueueCells(m, first, second);
    double total = 0.0;
    for (ElementQueue* q : {&first, &second}) {
        AssemblyInfo info;
        for (;;) {
            const int got = info.Set(m, *q, kSteady);
            if (got == 0) break;
            const int np = info.nodesPerElement, nc = eq.components();
            NodeValues R(np, nc, got);
            eq.Assemble(info, R, 0);
            total += Sum(R, np, nc, got);
        }
    }
    GlobalExpr.ClearCache();
    return total;
}

}  // namespace

double MeshIntegration(TclInterp_cl& interp, Mesh& m, const std::string& text) {
    if (text.empty()) return 0.0;
    std::unique_ptr<PartialDiffEq> eq = Compile(interp, m, text);
    try {
        return Integrate(*eq, m);
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
}

double DomainIntegration(TclInterp_cl& interp, FieldServer& f, const std::string& text) {
    if (text.empty()) return 0.0;
    std::vector<Mesh*> meshes;
    for (Mesh* m : f.bulkMeshes())
        if (m != nullptr && m->kind() == Mesh::kBulk) meshes.push_back(m);
    // Compile everywhere first, so that a text one region refuses changes
    // nothing.
    std::vector<std::unique_ptr<PartialDiffEq>> eqs;
    for (Mesh* m : meshes) eqs.push_back(Compile(interp, *m, text));
    double total = 0.0;
    try {
        for (size_t i = 0; i < meshes.size(); ++i) total += Integrate(*eqs[i], *meshes[i]);
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    return total;
}
