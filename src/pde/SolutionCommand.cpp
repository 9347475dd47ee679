// The `solution` command, which declares and edits the solution variables
// of the registry, and the `term` command, which stores a named expression
// as a constant variable through it.
#include <optional>
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "fields/Region.h"
#include "pde/PdeCommands.h"
#include "pde/SolutionEdit.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// A switch over the choices (which live in `choices` and outlive the
// parser).
void AddSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    // The bag holds pointers to the same parameter objects the caller keeps, so after parsing the
    // caller reads a choice directly, as in `nosolve->IsSpecified()`, without asking the switch.
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    new UserParamSwitch(name, bag, help, 0, parse.List());
}

// A boolean option's value when given.
std::optional<bool> Flag(const UserParam* p) {
    // An omitted option and an explicit false have to stay apart: the first gives nullopt and
    // EditSolution leaves the attribute alone, the second gives false and clears it.
    if (!p->IsSpecified()) return std::nullopt;
    return p->BoolValue() != 0;
}

// A text option's value when given (may be null).
const char* Text(const UserParam* p) { return p->IsSpecified() ? p->StringValue() : nullptr; }

}  // namespace

// Declares the options, parses the words, then tries three uses in turn: `list` answers first and
// needs no name, `status` reads one existing variable, and the rest is gathered into a
// SolutionEdit for EditSolution. A TervanError thrown there for a refused name or alias passes on
// to the caller.
int solution_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // Locals are destroyed in reverse order, so both choice lists have to stay declared above
    // `parse`, whose switches point at their members.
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
    // This option and `check` both default to 1 but are read differently below. `takederiv` goes
    // through Flag, so omitting it keeps the variable's setting; `check` is read by BoolValue, so
    // omitting it still asks for the syntax check.
    auto* takederiv = new UserParamBool("takederiv", 1, "take the derivative of this string value solution", 0, list);
    auto* check = new UserParamBool("check", 1, "check the syntax of the value string", 0, list);
    auto* name = new UserParamString("name", nullptr, nullptr, 0, list);
    auto* plot = new UserParamString("plot", nullptr, "the name to use on graphics", 0, list);
    auto* alias = new UserParamString("alias", nullptr, "another way to name the variable", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "solution");
    if (code != 0) return code;

    if (listing->BoolValue()) {
        ti.AppendResult(SolutionNames());
        return TCL_OK;
    }
    // Text is null both when the option is omitted and when it carries no string; assigning a null
    // pointer to the std::string `edit.name` below would be undefined.
    if (Text(name) == nullptr) {
        ti.AppendResult("Must specify a name");
        return TCL_ERROR;
    }
    SolutionEdit edit;
    edit.name = name->StringValue();
    edit.region = parse.MatSpecified() ? parse.MaterParse() : nullptr;
    if (status->BoolValue()) {
        SolutionID* s = MatchSolutionID(edit.name);
        if (s == nullptr) {
            ti.AppendResult("Solution does not exist");
            return TCL_ERROR;
        }
        ti.AppendResult(SolutionStatus(*s, edit.region));
        return TCL_OK;
    }

    // The edit holds these texts as bare pointers, not copies, so it has to be used while the
    // parser and the choice lists are alive.
    edit.alias = Text(alias);
    edit.plot = Text(plot);
    edit.never = nosolve->IsSpecified() && nosolve->BoolValue();
    edit.ifPresent = Text(ifpresent);
    edit.always = solve->IsSpecified() && solve->BoolValue();
    edit.damp = Flag(damp);
    edit.negative = Flag(negative);
    edit.continuous = Flag(continuous);
    edit.dim = Flag(dim);
    edit.circuit = Flag(circuit);
    edit.implantable = Flag(implantable);
    edit.takeDeriv = Flag(takederiv);
    if (atm->IsSpecified()) edit.atomicMass = atm->IntValue();
    // With no kind word the result is -1 and EditSolution leaves the equation as it is; a `value`
    // given alone is not stored.
    edit.kind = constant->IsSpecified() ? EqnComplex::kConstant
                : pde->IsSpecified()    ? EqnComplex::kPDE
                : linear->IsSpecified() ? EqnComplex::kLinear
                                        : -1;
    edit.value = Text(value);
    edit.check = check->BoolValue() != 0;
    edit.print = print->BoolValue() != 0;
    return EditSolution(ti, edit) ? TCL_OK : TCL_ERROR;
}

// Rewrites a term as a `solution` command and runs it in the same interpreter. With name `Foo`,
// equation `A+B` and no material, the words are solution, name=, Foo, add, solve, const, val=,
// A+B: argc is 8, and Foo becomes an always solved constant whose default equation text is A+B.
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
    // `list` makes solution_tcl return the names before it stores anything, even when an equation
    // follows.
    if (listing->BoolValue()) words.push_back("list");
    if (print->IsSpecified() && print->BoolValue()) words.push_back("print");
    // Without an equation no kind word is sent, so an existing variable keeps its equation. A null
    // string is sent as an empty word, so that `val=` is still followed by a word of its own.
    if (eqn->IsSpecified()) {
        words.insert(words.end(), {"solve", "const", "val="});
        words.push_back(eqn->StringValue() != nullptr ? eqn->StringValue() : "");
    }
    // These pointers refer into the strings of `words`, which must not change from here on. The
    // closing null is not counted in argc.
    std::vector<const char*> wordv;
    for (const std::string& w : words) wordv.push_back(w.c_str());
    wordv.push_back(nullptr);
    return solution_tcl(nullptr, interp, static_cast<int>(words.size()), wordv.data());
}
