// The `solution` command, which declares and edits the solution variables
// of the registry, and the `term` command, which stores a named expression
// as a constant variable through it.
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "pde/PdeCommands.h"
#include "shell/Aliases.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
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
    if (s != nullptr && s->aliases().Match(alias)) return;
    if (alias.size() > Aliases::kMaxLength)
        throw TervanError("solution alias {" + alias + "} refused: more than 31 characters",
                          {"TERVAN", "SOLUTION", "NAME"});
    if (s != nullptr && s->aliases().count() >= Aliases::kMaxNames)
        throw TervanError("solution " + s->name() + " has 32 aliases already", {"TERVAN", "SOLUTION", "NAME"});
}

// A switch over the choices (which live in `choices` and outlive the
// parser).
void AddSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    new UserParamSwitch(name, bag, help, 0, parse.List());
}

const char* StatusWord(int kind) {
    if (kind == EqnComplex::kPDE) return "pde ";
    if (kind == EqnComplex::kLinear) return "linear ";
    return "const ";
}

}  // namespace

int solution_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList solveChoices(3);
    UserParamList kindChoices(3);
    ParamParse parse(ti, "solution");
    UserParamList& list = parse.List();
    new UserParamBool("add", 0, "add a solution", 0, list);
    auto* listing = new UserParamBool("list", 0, "list solutions", 0, list);
    auto* status = new UserParamBool("status", 0, "solution status", 0, list);
    auto* nosolve = new UserParamBool("nosolve", 0, nullptr, 0, solveChoices);
    auto* ifpresent = new UserParamString("ifpresent", nullptr, nullptr, 0, solveChoices);
    auto* solve = new UserParamBool("solve", 0, nullptr, 0, solveChoices);
    AddSwitch(parse, solveChoices, "sol", "how do we decide to solve?");
    auto* constant = new UserParamBool("constant", 0, "string value", 0, kindChoices);
    auto* pde = new UserParamBool("pde", 0, "partial differential equation", 0, kindChoices);
    auto* linear = new UserParamBool("linear", 0, "linear partial differential equation", 0, kindChoices);
    AddSwitch(parse, kindChoices, "SolutionType", "what kind of solution?");
    auto* value = new UserParamString("value", nullptr, "constant value, field, expression", 0, list);
    auto* print = new UserParamBool("print", 0, "print the stored expression", 0, list);
    parse.AddAllMaterials(0);
    auto* damp = new UserParamBool("damp", 0, "damp updates?", 0, list);
    auto* negative = new UserParamBool("negative", 0, "negative concentrations ok?", 0, list);
    auto* continuous = new UserParamBool("continuous", 0, "continuous variable?", 0, list);
    auto* dim = new UserParamBool("dim", 0, "dimensional partial differential equation", 0, list);
    auto* circuit = new UserParamBool("circuit", 0, "circuit equations and nodes", 0, list);
    auto* implantable = new UserParamBool("implantable", 0, "can this be implanted?", 0, list);
    auto* atm = new UserParamInt("atm", 0, "atomic mass - used with implant code", 0, list);
    auto* takederiv = new UserParamBool("takederiv", 1, "take the derivative of this string value solution", 0, list);
    auto* check = new UserParamBool("check", 1, "check the syntax of the value string", 0, list);
    auto* name = new UserParamString("name", nullptr, nullptr, 0, list);
    auto* plot = new UserParamString("plot", nullptr, "the name to use on graphics", 0, list);
    auto* alias = new UserParamString("alias", nullptr, "another way to name the variable", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "solution");
    if (code != 0) return code;

    if (listing->BoolValue()) {
        std::string out;
        for (SolutionID* s : SolList()) out += s->name() + " ";
        ti.AppendResult(out);
        return TCL_OK;
    }
    if (!name->IsSpecified() || name->StringValue() == nullptr) {
        ti.AppendResult("Must specify a name");
        return TCL_ERROR;
    }
    const std::string nameText = name->StringValue();
    Region* region = parse.MatSpecified() ? parse.MaterParse() : nullptr;
    SolutionID* s = MatchSolutionID(nameText);

    if (status->BoolValue()) {
        if (s == nullptr) {
            ti.AppendResult("Solution does not exist");
            return TCL_ERROR;
        }
        ti.AppendResult("solve ", std::to_string(s->solveMode()), " continuous ", s->continuous() ? "1" : "0",
                        " type ", StatusWord(s->Find(region).kind));
        return TCL_OK;
    }

    // Every check before the first change.
    if (s == nullptr) CheckSolutionName("name", nameText);
    const char* aliasText = alias->IsSpecified() ? alias->StringValue() : nullptr;
    if (aliasText != nullptr) CheckAlias(s, aliasText);

    if (s == nullptr) s = &AddNewSolID(nameText);
    if (aliasText != nullptr) s->aliases().Add(aliasText);
    if (plot->IsSpecified() && plot->StringValue() != nullptr) s->SetPlotName(plot->StringValue());

    if (nosolve->IsSpecified() && nosolve->BoolValue())
        s->SetSolveMode(SolutionID::kNeverSolved);
    else if (ifpresent->IsSpecified() && ifpresent->StringValue() != nullptr)
        s->SetSolveIfPresent(ifpresent->StringValue());
    else if (solve->IsSpecified() && solve->BoolValue())
        s->SetSolveMode(SolutionID::kAlwaysSolved);

    if (damp->IsSpecified()) s->SetDamp(damp->BoolValue() != 0);
    if (negative->IsSpecified()) s->SetNegative(negative->BoolValue() != 0);
    if (continuous->IsSpecified()) s->SetContinuous(continuous->BoolValue() != 0);
    if (dim->IsSpecified()) s->SetDim(dim->BoolValue() != 0);
    // These two take the value given, so that a script can clear them.
    if (circuit->IsSpecified()) s->SetCircuit(circuit->BoolValue() != 0);
    if (implantable->IsSpecified()) s->SetImplantable(implantable->BoolValue() != 0);
    if (atm->IsSpecified()) s->SetAtomicMass(atm->IntValue());

    const char* valueText = value->IsSpecified() ? value->StringValue() : nullptr;
    if (region != nullptr) {
        if (constant->IsSpecified()) {
            s->AddEqnType(region, EqnComplex::kConstant, valueText);
            if (check->BoolValue() && fs != nullptr) {
                ti.ResetResult();
                Expr* tree = ParseEqn(ti, *fs, std::string(valueText != nullptr ? valueText : ""), kParseCheck,
                                      *region);
                if (tree == nullptr) {
                    ti.AppendResult("\nWarning - Equation Did Not Parse");
                    return TCL_ERROR;
                }
                tree->Deref();
                GlobalExpr.Compact();
                out::Write("Solution Command Expressions Left " + std::to_string(GlobalExpr.LiveCount()) + "\n");
            }
            if (takederiv->IsSpecified()) s->SetTakeDeriv(takederiv->BoolValue() != 0);
        } else if (pde->IsSpecified()) {
            s->AddEqnType(region, EqnComplex::kPDE, nullptr);
        } else if (linear->IsSpecified()) {
            s->AddEqnType(region, EqnComplex::kLinear, nullptr);
        }
    } else {
        if (constant->IsSpecified()) {
            s->AddEqnType(EqnComplex::kConstant, valueText);
            if (takederiv->IsSpecified()) s->SetTakeDeriv(takederiv->BoolValue() != 0);
        } else if (pde->IsSpecified()) {
            s->AddEqnType(EqnComplex::kPDE, nullptr);
        } else if (linear->IsSpecified()) {
            s->AddEqnType(EqnComplex::kLinear, valueText);
        }
    }

    if (print->BoolValue() && region != nullptr) ti.AppendResult(s->Find(region).text());
    return TCL_OK;
}

int term_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "term");
    UserParamList& list = parse.List();
    auto* add = new UserParamBool("add", 1, "add a new term", 0, list);
    auto* listing = new UserParamBool("list", 0, "list all terms", 0, list);
    auto* del = new UserParamBool("delete", 0, "clear a term", 0, list);
    auto* clr = new UserParamBool("clear", 0, "clear a term", 0, list);
    auto* name = new UserParamString("name", nullptr, "term name", 0, list);
    auto* eqn = new UserParamString("eqn", nullptr, "equation", 0, list);
    auto* print = new UserParamBool("print", 0, "print the name", 0, list);
    parse.AddAllMaterials(0);

    parse.Clear();
    int code = parse.Parser(argc, argv, "term");
    if (code != 0) return code;

    Region *first = nullptr, *second = nullptr, *iface = nullptr;
    parse.MaterParse(first, second, iface);
    if (!name->IsSpecified() || name->StringValue() == nullptr) {
        ti.AppendResult("Must specify a name to add");
        return TCL_ERROR;
    }
    if (clr->BoolValue() || del->BoolValue()) {
        ti.AppendResult("term delete or clr no longer supported");
        return TCL_ERROR;
    }

    // The `solution` command as a word vector: the name and the equation
    // stay single words whatever they hold, and nothing in them is run.
    std::vector<std::string> words = {"solution", "name=", name->StringValue()};
    if (add->BoolValue()) words.push_back("add");
    if (first != nullptr) {
        words.push_back(first->pdbName());
        if (second != nullptr) words.push_back("/" + second->pdbName());
    }
    if (listing->BoolValue()) words.push_back("list");
    if (print->IsSpecified() && print->BoolValue()) words.push_back("print");
    if (eqn->IsSpecified()) {
        words.insert(words.end(), {"solve", "const", "val="});
        words.push_back(eqn->StringValue() != nullptr ? eqn->StringValue() : "");
    }
    std::vector<const char*> wordv;
    for (const std::string& w : words) wordv.push_back(w.c_str());
    wordv.push_back(nullptr);
    return solution_tcl(nullptr, interp, static_cast<int>(words.size()), wordv.data());
}
