// The solution selectors of the option parser: the switch `sol` over the
// solution variables, and the reading of the chosen variable.
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "shell/ParamParse.h"

namespace {

void AddSolutionSwitch(ParamParse& parse, int flag, bool implantOnly) {
    std::vector<std::string> names;
    for (SolutionID* s : SolList()) {
        if (implantOnly && !s->implantable()) continue;
        names.push_back(s->name());
        for (const std::string& a : s->aliases().names()) names.push_back(a);
    }
    parse.AddChoiceSwitch(ChoiceList::kSol, names, "a solution", flag, "sol", "solution specification", flag);
}

}  // namespace

void ParamParse::AddSolutions(int flag) { AddSolutionSwitch(*this, flag, false); }

void ParamParse::AddImplantSolutions(int flag) { AddSolutionSwitch(*this, flag, true); }

SolutionID* ParamParse::SolParse() {
    UserParam* c = ChosenChoice("sol");
    return c != nullptr ? MatchSolutionID(c->Name()) : nullptr;
}

int ParamParse::SolSpecified() {
    UserParam* sw = Declared("sol");
    return (sw != nullptr && sw->IsSpecified() > 0) ? 1 : 0;
}
