// The parameter database's name resolver: which region and which solution
// variable a path word names, by name or alias. The shell applies the
// conversion rules; this answers from the registries, which lie above it.
#ifndef TERVAN_APP_PDBNAMES_H
#define TERVAN_APP_PDBNAMES_H

#include <string>

#include "batch/SolutionID.h"
#include "fields/Region.h"
#include "shell/Pdb.h"

// The last matching region in registry order and the last matching solution
// variable in list order, by their canonical names.
inline PdbNameMatch ResolvePdbName(const std::string& word) {
    PdbNameMatch m;
    for (const Region* r : RegList())
        if (r->Match(word)) m.region = r->pdbName();
    if (const SolutionID* s = LastMatchSolutionID(word)) m.solution = s->name();
    return m;
}

#endif
