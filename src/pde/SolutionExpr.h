// The expressions of solution variables: the parsed value of a constant
// variable in a region (inlined wherever an equation names the variable),
// the numeric value of a constant entry, and the hooks through which the
// expression parser finds the storage and the constant values of
// variables on a structure.
#ifndef TERVAN_PDE_SOLUTIONEXPR_H
#define TERVAN_PDE_SOLUTIONEXPR_H

#include "batch/SolutionID.h"
#include "expr/ExprTypes.h"

class FieldServer;
class Region;
class TclInterp_cl;

// A handle owning one hold of the tree (Deref when the last handle goes).
// The caller gives up its hold; null for null.
HeldTree HoldTree(Expr* tree);

// The tree of the entry's text, held for the caller: a new hold on the
// cached tree when there is one, else the text parsed on the structure for
// the entry's region (cached when parsed for a solver set-up). Null when
// the text does not parse, with the parser's reasons in the interpreter
// result.
Expr* GetExpr(EqnComplex& e, TclInterp_cl& interp, FieldServer& f, ExprParseType purpose);

// The tree of the variable's value in the region, labelled with the
// variable, held for the caller. The region's own entry is used; without
// one an entry following the default is made (so that the tree can be
// cached per region while the default stays in force). Null when the text
// does not parse, with the interpreter result naming the variable, the
// region and the parser's reasons.
Expr* GetExpr(SolutionID& s, TclInterp_cl& interp, FieldServer& f, ExprParseType purpose, const Region& region);

// The value of a constant entry: a text in square brackets is run as a Tcl
// script (the brackets become blanks), any other text is a Tcl expression;
// the result read as a number. A non-constant entry or a failed or
// non-numeric evaluation throws TervanError naming the variable.
double EqnValue(const EqnComplex& e, const SolutionID& s, TclInterp_cl& interp);

// Installs the expression parser's storage and constant-value hooks, the
// release of parsed equations at SimulatorSpecificClear and the release of
// solution leaves when a structure's storages go. Idempotent.
void InstallSolutionHooks();

#endif
