// What the equation language reads of a solution variable beyond its name
// and aliases: whether it is a vector variable (`dim`), whether derivatives
// are taken through its value expression (`takederiv`) and its graphics
// name (the `solution` option `plot`). They are the registry's flags; every
// read in this library goes through FactsOf.
#ifndef TERVAN_EXPR_SOLUTIONFACTS_H
#define TERVAN_EXPR_SOLUTIONFACTS_H

#include <string>

class SolutionID;

struct SolutionFacts {
    bool dim = false;
    bool takederiv = true;
    std::string plotName;  // empty: none
};

// The facts of a variable, read from the registry.
SolutionFacts FactsOf(const SolutionID& s);
// Sets the three flags of a variable in the registry.
void SetFacts(const SolutionID& s, const SolutionFacts& facts);
// The graphics name of the variable, else its name.
const std::string& GraphicsName(const SolutionID& s);

#endif
