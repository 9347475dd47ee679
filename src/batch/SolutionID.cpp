#include "batch/SolutionID.h"

SolutionIDList& SolList() {
    static SolutionIDList* list = new SolutionIDList(2);
    return *list;
}

SolutionID* MatchSolutionID(const std::string& name) {
    for (SolutionID* s : SolList())
        if (s->Match(name)) return s;
    return nullptr;
}

SolutionID& AddNewSolID(const std::string& name) {
    if (SolutionID* s = MatchSolutionID(name)) return *s;
    auto* s = new SolutionID(name);
    SolList().append(s);
    return *s;
}
