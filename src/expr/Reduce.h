// The precedence reducer: the grammar of the equation language.
#ifndef TERVAN_EXPR_REDUCE_H
#define TERVAN_EXPR_REDUCE_H

#include "expr/ExprTypes.h"

class ExprHost;
class ExprStack;
class ExprToken;
class Region;
class TclInterp_cl;

// Applies at most one rule to the tokens at the top of the stack. Returns
// 1 when a rule applied, 0 when none does (the caller reads the next
// token) and -1 on an error whose message it appended to the interpreter
// result. `region` is the region parsed for, `second` the region of
// solution leaves in interface equations (or null).
int Reduce(TclInterp_cl& interp, ExprHost& host, ExprStack& stack, ExprParseType purpose,
           const Region& region, int dim, const Region* second);

// The binding strength of a token (0 for operands, names, start and end).
int Precedence(const ExprToken& t);

// 1 when a function of that code may take n arguments in a structure of
// dimension dim.
int Args(int code, int n, int dim);

#endif
