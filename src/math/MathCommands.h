// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_MATH_MATHCOMMANDS_H
#define TERVAN_MATH_MATHCOMMANDS_H

#include <exception>
#include <vector>

#include "shell/Command.h"

const CommandTable& MathCommands();

// `math`: sets the linear-solver choices of the table MathParam.
int math_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
// `stats`: summary statistics of a Tcl list of numbers.
int stats_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Thrown when a text is not a non-empty Tcl list of numbers.
class BadList : public std::exception {
public:
    const char* what() const noexcept override { return "Error parsing list"; }
};

// The numbers of a Tcl list, read with Tcl's list and number calls.
// Throws BadList for an empty or malformed list; throws TervanError naming
// the element when one is not a number.
std::vector<double> TclListToVectorDouble(const char* text, Tcl_Interp* interp);

#endif
