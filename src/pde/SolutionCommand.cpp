#include "pde/SolutionCommand.h"

#include <optional>
#include <string>

#include "batch/SolutionID.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

int solution_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "solution");
    UserParamList& list = parse.List();
    new UserParamBool("add", 0, "add a solution", 0, list);
    auto* lst = new UserParamBool("list", 0, "list solutions", 0, list);
    auto* implantable = new UserParamBool("implantable", 0, "can this be implanted?", 0, list);
    auto* atm = new UserParamInt("atm", 0, "atomic mass - used with implant code", 0, list);
    auto* name = new UserParamString("name", nullptr, nullptr, 0, list);
    auto* alias = new UserParamString("alias", nullptr, "another way to name the variable", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "solution");
    if (code != 0) return code;
    if (lst->IsSpecified() && lst->BoolValue()) {
        for (SolutionID* s : SolList()) ti.AppendResult(s->name(), " ");
        return TCL_OK;
    }
    std::optional<std::string> n = name->GivenText();
    if (!n) throw TervanError("Must specify a name", {"TERVAN", "SOLUTION"});
    SolutionID* s = MatchSolutionID(*n);
    if (s == nullptr) s = &AddNewSolID(*n);
    if (std::optional<std::string> a = alias->GivenText()) s->aliases().Add(*a);
    if (implantable->IsSpecified()) s->SetImplantable(true);
    if (atm->IsSpecified()) s->SetAtomicMass(atm->IntValue());
    return TCL_OK;
}
