/*
 * Turns expression text into a split equation of the plot variable on one mesh. BuildPDE parses,
 * builds and splits, leaving the reasons for a failure in the interpreter result.
 * CompilePlotVariable wraps it and moves those reasons into an exception.
 */
#include "pde/PlotVariable.h"

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "pde/PartialDiffEq.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

std::string SelectBuf;

void RequireSelection() {
    if (SelectBuf.empty())
        throw TervanError("no plot variable is selected: select one first, for example `select z=Boron`",
                          {"TERVAN", "SELECT"});
}

SolutionID& PlotVariableID() { return AddNewSolID("PlotVariable"); }

// The canonical text is composed aside rather than in the interpreter
// result, so that what a caller already put in the result survives.
std::unique_ptr<PartialDiffEq> BuildPDE(TclInterp_cl& interp, const std::string& text, Mesh& mesh,
                                        std::string* canonical) {
    SolutionID& plot = PlotVariableID();
    auto& structure = static_cast<FieldServer&>(mesh.server());
    Expr* e = ParseEqn(interp, structure, text, kParseCommand, FieldServer::RegionOf(mesh));
    if (e == nullptr) {
        interp.AppendLine("Unable to parse expression ", text);
        return nullptr;
    }
    // Appended before the split, so the caller has the canonical text even when the split then
    // fails and null is returned.
    if (canonical != nullptr) e->AppendText(*canonical, 0);
    std::unique_ptr<PartialDiffEq> eq;
    int failed = 1;
    try {
        eq = std::make_unique<PartialDiffEq>(*e, plot, mesh, interp);
        failed = eq->SplitTerms();
    } catch (...) {
        e->Deref();
        throw;
    }
    // The parse reference is dropped on success and on a failed split alike; the handler above
    // covers exceptions.
    e->Deref();
    if (failed) {
        interp.AppendLine("equation won't split!", text);
        return nullptr;
    }
    GlobalExpr.ClearCache();
    return eq;
}

std::unique_ptr<PartialDiffEq> CompilePlotVariable(TclInterp_cl& interp, const std::string& text, Mesh& mesh) {
    std::string before = interp.Result();
    std::unique_ptr<PartialDiffEq> eq = BuildPDE(interp, text, mesh);
    if (eq != nullptr) return eq;
    std::string after = interp.Result();
    // Cuts off what the caller already had: with "ab" before and "abUnable" after, the message is
    // "Unable". If the old text no longer leads the result, the whole result is the message.
    std::string message = after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
    interp.ResetResult();
    interp.AppendResult(before);
    throw TervanError(message, {"TERVAN", "EXPRESSION"});
}
