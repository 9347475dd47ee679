#include "pde/SolutionID.h"

SolutionIDList& SolList() {
    static SolutionIDList* list = new SolutionIDList(2);
    return *list;
}

SolutionID* MatchSolutionID(const std::string& name) {
    for (SolutionID* s : SolList())
        if (s->Match(name)) return s;
    return nullptr;
}
