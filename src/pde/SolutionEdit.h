// The work of the `solution` command on the registry of solution variables:
// their list, a variable's status, and declaring or editing one.
#ifndef TERVAN_PDE_SOLUTIONEDIT_H
#define TERVAN_PDE_SOLUTIONEDIT_H

#include <optional>
#include <string>

class Region;
class SolutionID;
class TclInterp_cl;

// The names of every solution variable, each followed by a space.
std::string SolutionNames();

// "solve <mode> continuous <0|1> type <pde|linear|const> " of s in region
// (null: its default equation).
std::string SolutionStatus(const SolutionID& s, Region* region);

// A declaration or change of a solution variable; what is unset stays.
struct SolutionEdit {
    std::string name;
    Region* region = nullptr;       // the material of the equation kind; null: the default
    const char* alias = nullptr;
    const char* plot = nullptr;     // the name on graphics
    bool never = false;             // never solved
    const char* ifPresent = nullptr;  // solved where this variable is present
    bool always = false;            // always solved
    std::optional<bool> damp, negative, continuous, dim, circuit, implantable, takeDeriv;
    std::optional<int> atomicMass;
    int kind = -1;                  // EqnComplex::kConstant, kPDE or kLinear; -1 keeps it
    const char* value = nullptr;    // the constant's (or default linear) text
    bool check = true;              // parse a constant's text in its material
    bool print = false;             // append the material's equation text to the result
};

// Declares (when new) and changes the variable e names. A new name or an
// alias that is not letters, digits, '_' and '.', too long, or one alias too
// many is refused with TervanError before anything changes. Returns false
// when a checked constant's text does not parse: the interpreter's result
// then holds the parser's message and a warning.
bool EditSolution(TclInterp_cl& ti, const SolutionEdit& e);

#endif
