// Constant variables inlined while an equation is parsed.
//
// A constant variable in an equation text stands for its value, itself an
// equation text that may name other constants. Within one parse (the
// parse a command asked for and the value parses it leads to) each
// constant's value is parsed once per region and the tree is shared by
// every use, so a chain of terms that each use the one before twice costs
// one parse per term. Nesting through values counts against the same depth
// bound as the trees themselves, and a value that refers to itself is
// refused.
//
// Whatever a Tcl part of a text runs may change constants, fields or the
// structure, so the shared values are forgotten around every Tcl part.
#ifndef TERVAN_EXPR_CONSTANTVALUES_H
#define TERVAN_EXPR_CONSTANTVALUES_H

#include "expr/ExprTypes.h"

class Expr;
class ExprHost;
class Region;
class SolutionID;
class TclInterp_cl;

namespace constants {

// How deep constants may name constants. Each level nests a whole parse of
// a value inside the parse that names it, many frames where a bracket
// level takes a few, so the bound is below the tree's kMaxExprDepth: it
// keeps the stack within a few megabytes even in the checked builds.
constexpr int kMaxConstantDepth = 250;

// The value of the variable in the region, labelled with it: 1 with the
// tree (held for the caller) in `value`; 0 when the variable is not of the
// constant kind there; -1 with the reason appended to the interpreter
// result (its value does not parse or refers to itself). Values that name
// constants more than kMaxConstantDepth levels deep throw TervanError
// ("expression nested too deeply: ...").
int Value(TclInterp_cl& interp, ExprHost& host, const SolutionID& s, ExprParseType purpose,
          const Region& region, Expr*& value);

// Made by every ParseEqn for the length of its parse: a parse that is not
// the parse of a constant's value starts with nothing shared, and the
// shared values are released when the outermost parse ends.
class ParseScope {
public:
    ParseScope();
    ~ParseScope();
    ParseScope(const ParseScope&) = delete;
    ParseScope& operator=(const ParseScope&) = delete;
};

// Drops every shared value (before and after a Tcl part runs).
void Forget();

// How many values were parsed (not taken from the shared ones) since the
// process started; for tests of the sharing.
long ValueParses();

}  // namespace constants

#endif
