/*
 * Reads and edits the registry of solution variables. An edit looks the name up, runs the name and
 * alias checks, creates the variable if it is new, applies the attributes that are set, then
 * stores the equation. A refusal by the checks therefore leaves the registry untouched, while a
 * constant that fails to parse is reported after its text is in place. Parsing uses the global
 * structure `fs` and the global expression store.
 */
#include "pde/SolutionEdit.h"

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Aliases.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"

namespace {

// Solution names and aliases reach equation texts, parameter-database
// paths and option choices: letters, digits, '_' and '.' only.
void CheckSolutionName(const std::string& what, const std::string& name) {
    bool ok = !name.empty() && name.size() <= 255;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '.') ok = false;
    }
    if (!ok)
        throw TervanError("solution " + what + " {" + name +
                              "} refused: it may hold only letters, digits, '_' and '.' (at most 255)",
                          {"TERVAN", "SOLUTION", "NAME"});
}

void CheckAlias(const SolutionID* s, const std::string& alias) {
    CheckSolutionName("alias", alias);
    // An alias that already matches one of the variable's own passes before the limits, so
    // repeating a declaration works even with a full list.
    if (s != nullptr && s->aliases().Match(alias)) return;
    if (alias.size() > Aliases::kMaxLength)
        throw TervanError("solution alias {" + alias + "} refused: more than 31 characters",
                          {"TERVAN", "SOLUTION", "NAME"});
    // The test counts before adding: 31 held aliases admit one more, 32 refuse. A variable still
    // to be created has none, so a null s skips it.
    if (s != nullptr && s->aliases().count() >= Aliases::kMaxNames)
        throw TervanError("solution " + s->name() + " has 32 aliases already", {"TERVAN", "SOLUTION", "NAME"});
}

const char* StatusWord(int kind) {
    if (kind == EqnComplex::kPDE) return "pde ";
    if (kind == EqnComplex::kLinear) return "linear ";
    return "const ";
}

// Parses a constant's text in its material. False when it does not parse.
bool ValueParses(TclInterp_cl& ti, const char* value, Region& region) {
    // Cleared first so that on failure the result holds only the parser's message and the warning.
    ti.ResetResult();
    Expr* tree = ParseEqn(ti, *fs, std::string(value != nullptr ? value : ""), kParseCheck, region);
    if (tree == nullptr) {
        ti.AppendResult("\nWarning - Equation Did Not Parse");
        return false;
    }
    // Only whether the text parses matters here. The hold is given back before compacting and
    // counting, so it does not keep this tree in the number written.
    tree->Deref();
    GlobalExpr.Compact();
    out::Write("Solution Command Expressions Left " + std::to_string(GlobalExpr.LiveCount()) + "\n");
    return true;
}

}  // namespace

std::string SolutionNames() {
    std::string out;
    for (SolutionID* s : SolList()) out += s->name() + " ";
    return out;
}

std::string SolutionStatus(const SolutionID& s, Region* region) {
    return "solve " + std::to_string(s.solveMode()) + " continuous " + (s.continuous() ? "1" : "0") + " type " +
           StatusWord(s.Find(region).kind);
}

bool EditSolution(TclInterp_cl& ti, const SolutionEdit& e) {
    SolutionID* s = MatchSolutionID(e.name);
    // Every check before the first change.
    if (s == nullptr) CheckSolutionName("name", e.name);
    if (e.alias != nullptr) CheckAlias(s, e.alias);

    if (s == nullptr) s = &AddNewSolID(e.name);
    if (e.alias != nullptr) s->aliases().Add(e.alias);
    if (e.plot != nullptr) s->SetPlotName(e.plot);

    // At most one of these is applied, in the order never, if present, always; with none given the
    // mode stays.
    if (e.never)
        s->SetSolveMode(SolutionID::kNeverSolved);
    else if (e.ifPresent != nullptr)
        s->SetSolveIfPresent(e.ifPresent);
    else if (e.always)
        s->SetSolveMode(SolutionID::kAlwaysSolved);

    if (e.damp) s->SetDamp(*e.damp);
    if (e.negative) s->SetNegative(*e.negative);
    if (e.continuous) s->SetContinuous(*e.continuous);
    if (e.dim) s->SetDim(*e.dim);
    // These two take the value given, so that a script can clear them.
    if (e.circuit) s->SetCircuit(*e.circuit);
    if (e.implantable) s->SetImplantable(*e.implantable);
    if (e.atomicMass) s->SetAtomicMass(*e.atomicMass);

    if (e.kind == EqnComplex::kConstant) {
        if (e.region != nullptr) {
            s->AddEqnType(e.region, EqnComplex::kConstant, e.value);
            // The text is stored before it is parsed, so a false return leaves it in the entry and
            // skips `takeDeriv` and `print`. The parse needs a structure and a region: without
            // `fs`, or for the default equation below, the text is taken unparsed.
            if (e.check && fs != nullptr && !ValueParses(ti, e.value, *e.region)) return false;
        } else {
            s->AddEqnType(EqnComplex::kConstant, e.value);
        }
        if (e.takeDeriv) s->SetTakeDeriv(*e.takeDeriv);
    } else if (e.kind == EqnComplex::kPDE) {
        if (e.region != nullptr)
            s->AddEqnType(e.region, EqnComplex::kPDE, nullptr);
        else
            s->AddEqnType(EqnComplex::kPDE, nullptr);
    } else if (e.kind == EqnComplex::kLinear) {
        // Only the default equation keeps a linear variable's text.
        if (e.region != nullptr)
            s->AddEqnType(e.region, EqnComplex::kLinear, nullptr);
        else
            s->AddEqnType(EqnComplex::kLinear, e.value);
    }

    if (e.print && e.region != nullptr) ti.AppendResult(s->Find(e.region).text());
    return true;
}
