/*
 * Turns the texts of solution variables into expression trees or numbers. Through the hooks, a
 * constant variable's region entry is found or made, brought up to date with the default if it
 * follows it, and its tree taken from the entry's cache or parsed. A tree handed out carries a
 * hold that the caller must release. EqnValue takes a separate path and evaluates the text in Tcl.
 */
#include "pde/SolutionExpr.h"

#include <tcl.h>

#include <cstdlib>
#include <string>

#include "batch/Solution.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

HeldTree HoldTree(Expr* tree) {
    if (tree == nullptr) return HeldTree();
    return HeldTree(tree, [](Expr* e) { e->Deref(); });
}

Expr* GetExpr(EqnComplex& e, TclInterp_cl& interp, FieldServer& f, ExprParseType purpose) {
    // A cached tree is returned whatever the purpose, but only a kParsePDE parse fills the cache.
    if (e.tree()) return e.tree()->Duplicate();
    if (e.region == nullptr) {
        interp.AppendResult("no region to parse the equation in");
        return nullptr;
    }
    Expr* tree = ParseEqn(interp, f, e.text(), purpose, *e.region);
    // Two holds are needed: the duplicate stays in the entry, the original goes to the caller.
    if (tree != nullptr && purpose == kParsePDE) e.SetTree(HoldTree(tree->Duplicate()));
    return tree;
}

Expr* GetExpr(SolutionID& s, TclInterp_cl& interp, FieldServer& f, ExprParseType purpose, const Region& region) {
    EqnComplex* e = s.Entry(&region);
    if (e == nullptr) e = &s.MakeFromDefault(&region);
    if (e->followsDefault) {
        // The default may have changed since the entry was copied (a later
        // `solution` command): the entry takes it, and a tree parsed from
        // the old text goes.
        const EqnComplex& d = s.defaultEqn();
        // If the default goes from 1e15 to 2e15, the copied 1e15 is replaced and the entry's tree
        // cleared; otherwise a cached tree for 1e15 would be returned below.
        if (d.hasText() != e->hasText() || d.text() != e->text()) {
            if (d.hasText())
                e->SetText(d.text());
            else
                e->SetText(nullptr);
            e->ClearEquation();
        }
    }
    e->kind = EqnComplex::kConstant;
    // The earlier result is set aside so that `reason` holds the parser's messages alone, then put
    // back in front of them.
    std::string before = interp.Result();
    interp.ResetResult();
    Expr* tree = GetExpr(*e, interp, f, purpose);
    std::string reason = interp.Result();
    interp.ResetResult();
    interp.AppendResult(before);
    if (tree == nullptr) {
        interp.AppendResult("the value {", e->text(), "} of the constant solution ", s.name(), " in ",
                            region.pdbName(), " does not parse: ", reason, "\n");
        return nullptr;
    }
    if (!reason.empty()) interp.AppendResult(reason);
    tree->SetLabel(&s);
    return tree;
}

double EqnValue(const EqnComplex& e, const SolutionID& s, TclInterp_cl& interp) {
    const std::string where = e.region != nullptr ? " in " + e.region->pdbName() : std::string();
    if (e.kind != EqnComplex::kConstant)
        throw TervanError("the solution " + s.name() + where + " is not a constant: it has no value");
    Tcl_Interp* ip = interp.interp();
    std::string text = e.text();
    int code;
    // `[expr 2*3]` loses its brackets and runs as a script, giving 6. The messages below quote
    // e.text() because this copy is altered.
    if (!text.empty() && text[0] == '[') {
        text[0] = ' ';
        if (text.size() > 1) text[text.size() - 1] = ' ';
        code = Tcl_EvalEx(ip, text.c_str(), -1, 0);
    } else {
        code = Tcl_ExprString(ip, text.c_str());
    }
    std::string result = Tcl_GetStringResult(ip);
    Tcl_ResetResult(ip);
    if (code != TCL_OK)
        throw TervanError("the value {" + e.text() + "} of the solution " + s.name() + where +
                          " does not evaluate: " + result);
    char* end = nullptr;
    double v = std::strtod(result.c_str(), &end);
    while (end != nullptr && *end != '\0' && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
    // On an empty string strtod gives 0 with `end` at the terminator, so emptiness is tested
    // separately. `6` with trailing blanks is accepted, `6um` is not.
    if (result.empty() || end == nullptr || *end != '\0')
        throw TervanError("the value {" + e.text() + "} of the solution " + s.name() + where +
                          " is not a number: " + result);
    return v;
}

void InstallSolutionHooks() {
    ExprHostHooks& h = HostHooks();
    h.ensureStorage = [](FieldServer& f, const SolutionID& s) -> Solution* { return &EnsureSolution(f, s); };
    h.constantValue = [](TclInterp_cl& interp, FieldServer& f, const SolutionID& s, ExprParseType purpose,
                         const Region& region, Expr*& value) {
        value = nullptr;
        auto& v = const_cast<SolutionID&>(s);  // the registry hands its variables out mutable
        // A return of 0 means the variable is not constant in the region. A 1 with `value` still
        // null means a constant whose text did not parse, with the reasons in the interpreter
        // result.
        if (v.Find(&region).kind != EqnComplex::kConstant) return 0;
        value = GetExpr(v, interp, f, purpose, region);
        return 1;
    };
    Hooks().clearEquations = [] { ClearAllEquations(); };
    solutionsDropped = [](FieldServer& f) { GlobalExpr.ForgetStructure(&f); };
}
