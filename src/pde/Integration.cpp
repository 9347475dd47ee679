/*
 * Turns an expression into a number by compiling it, mesh by mesh, into an equation whose
 * assembled residual holds each node's share of the integral. Compile builds the equation,
 * Assemble walks the mesh in batches and hands each batch of shares to a sink, and the sink either
 * sums them or files them by node. The entry points share the structure's "Weight" field, guarded
 * by ScratchWeight, and the expression cache, which has to be cleared after a run whether it ends
 * normally or by an exception.
 */
#include "pde/Integration.h"

#include <memory>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "fields/DataFields.h"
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

FieldServer& StructureOf(Mesh& m) { return static_cast<FieldServer&>(m.server()); }

// Returns a split equation or throws; a null pointer never comes back. The interpreter's earlier
// result is set aside so that what the parser writes can be read alone as the reason for a
// refusal, then put back, so a caller sees its own result unchanged.
std::unique_ptr<PartialDiffEq> Compile(TclInterp_cl& interp, Mesh& m, const std::string& text,
                                       const char* variable = "DomainIntegral") {
    SolutionID& id = AddNewSolID(variable);
    FieldServer& structure = StructureOf(m);
    const std::string before = interp.Result();
    interp.ResetResult();
    Expr* e = ParseEqn(interp, structure, text, kParseCommand, FieldServer::RegionOf(m));
    std::unique_ptr<PartialDiffEq> eq;
    // Starts as failure, so a text that did not parse (null tree) reaches the throw below without
    // a case of its own.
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
    // The reason has to be copied before the reset, which would wipe it.
    std::string why = interp.Result();
    interp.ResetResult();
    interp.AppendResult(before);
    throw TervanError("unable to integrate \"" + text + "\" on " + FieldServer::RegionOf(m).pdbName() +
                          (why.empty() ? std::string() : ": " + why),
                      {"TERVAN", "EXPRESSION"});
}

// R is indexed by node of the cell, component, then cell of the batch: 3 nodes, 1 component and 24
// cells add 72 entries.
double Sum(const NodeValues& R, int np, int nc, int n) {
    double s = 0.0;
    for (int a = 0; a < np; ++a)
        for (int c = 0; c < nc; ++c)
            for (int e = 0; e < n; ++e) s += R[a][c][e];
    return s;
}

// Assembles the equation over every cell of the mesh; each node's share of
// each cell goes to sink(nodal index, share).
template <class Sink>
void Assemble(PartialDiffEq& eq, Mesh& m, Sink sink) {
    m.SetNodalIndices();
    {
        // Nodal quantities are computed for the whole mesh before the cell pass below. The queue
        // is drained batch by batch until Set returns 0.
        NodeInfo nodes;
        ElementQueue q(m.Nodes().count() + 2);
        for (Node* n : m.Nodes())
            if (n != nullptr) q.Build(*n);
        while (nodes.Set(m, q, kSteady) > 0) eq.PreCompute(nodes);
    }
    ElementQueue first(24), second(24);
    // Any other dimension ends here with the sink never called, so the integral stays 0.
    if (m.dim() < 1 || m.dim() > 3) return;
    QueueCells(m, first, second);
    for (ElementQueue* q : {&first, &second}) {
        auto info = std::make_unique<AssemblyInfo>();
        for (;;) {
            const int got = info->Set(m, *q, kSteady);
            if (got == 0) break;
            // Read after Set, because the node count per cell belongs to the batch just loaded,
            // and R is sized from it.
            const int np = info->nodesPerElement, nc = eq.components();
            NodeValues R(np, nc, got);
            eq.Assemble(*info, R, 0);
            sink(*info, R, np, nc, got);
        }
    }
    GlobalExpr.ClearCache();
}

double Integrate(PartialDiffEq& eq, Mesh& m) {
    double total = 0.0;
    Assemble(eq, m, [&total](AssemblyInfo&, const NodeValues& R, int np, int nc, int n) {
        total += Sum(R, np, nc, n);
    });
    return total;
}

// An integral is a question about the structure: the equations it compiles
// sum their node weights into the field "Weight", made when there is none.
// The guard gives the field back as it was (or removes it) when the integral
// is done or has failed. Declare it before the equations that use the field.
class ScratchWeight {
public:
    // A null kept_ records that no "Weight" existed, which tells the destructor to delete the
    // field rather than restore it.
    explicit ScratchWeight(FieldServer& f) : structure_(f) {
        if (RealData* w = f.RealFindMatch("Weight")) {
            kept_ = new RealData(f, Element::kNode, nullptr);
            *kept_ = *w;
        }
    }
    ~ScratchWeight() {
        RealData* w = structure_.RealFindMatch("Weight");
        if (kept_ == nullptr) {
            if (w != nullptr) structure_.DataDelete(*w);
            return;
        }
        if (w != nullptr) *w = *kept_;
        structure_.DataDelete(*kept_);
    }
    // A copy would delete the same kept field a second time.
    ScratchWeight(const ScratchWeight&) = delete;
    ScratchWeight& operator=(const ScratchWeight&) = delete;

private:
    FieldServer& structure_;
    RealData* kept_ = nullptr;
};

}  // namespace

double MeshIntegration(TclInterp_cl& interp, Mesh& m, const std::string& text) {
    if (text.empty()) return 0.0;
    ScratchWeight scratch(StructureOf(m));
    std::unique_ptr<PartialDiffEq> eq = Compile(interp, m, text);
    try {
        return Integrate(*eq, m);
    } catch (...) {
        // Assemble clears the cache only when it reaches its end, so an exception has to clear it
        // here.
        GlobalExpr.ClearCache();
        throw;
    }
}

void NodeIntegrals(TclInterp_cl& interp, Mesh& m, const std::string& text, const char* variable,
                   std::vector<double>& shares) {
    m.SetNodalIndices();
    // Sized and zeroed before anything can return or throw, which is what leaves all zeros for an
    // empty or refused text.
    shares.assign(m.DataSize(), 0.0);
    if (text.empty()) return;
    ScratchWeight scratch(StructureOf(m));
    std::unique_ptr<PartialDiffEq> eq = Compile(interp, m, text, variable);
    try {
        Assemble(*eq, m, [&shares](AssemblyInfo& info, const NodeValues& R, int np, int nc, int n) {
            int index[ElementInfo::kEntries];
            for (int a = 0; a < np; ++a) {
                // Fills index with the nodal index of corner a in each cell of the batch.
                info.GlobalIndices(a, index);
                // Adds rather than assigns, since neighbouring cells share nodes: a node touched
                // by six triangles collects six shares, and components are summed together.
                for (int c = 0; c < nc; ++c)
                    for (int e = 0; e < n; ++e) shares[index[e]] += R[a][c][e];
            }
        });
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
    ScratchWeight scratch(f);
    std::vector<std::unique_ptr<PartialDiffEq>> eqs;
    // Keeps eqs[i] paired with meshes[i], which the integration loop relies on.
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
