// What the equation language reads of a solution variable beyond its name
// and aliases: whether it is a vector variable (`dim`), whether derivatives
// are taken through its value expression (`takederiv`) and its graphics
// name (the `solution` option `plot`). The solver's registry does not carry
// these flags yet, so they are kept here per variable; every read in this
// library goes through FactsOf so that the source can change in one place.
#ifndef TERVAN_EXPR_SOLUTIONFACTS_H
#define TERVAN_EXPR_SOLUTIONFACTS_H

#include <string>

class SolutionID;

struct SolutionFacts {
    bool dim = false;
    bool takederiv = false;
    std::string plotName;  // empty: none
};

// The facts of a variable; all clear for a variable never set.
const SolutionFacts& FactsOf(const SolutionID& s);
// Replaces the facts of a variable.
void SetFacts(const SolutionID& s, const SolutionFacts& facts);
// The graphics name of the variable, else its name.
const std::string& GraphicsName(const SolutionID& s);

#endif
