// The equation text front end: the bracketed Tcl parts of the text are
// evaluated and replaced by their results, then the text is lexed and
// reduced into a shared expression tree for one region.
#ifndef TERVAN_EXPR_PARSEEQN_H
#define TERVAN_EXPR_PARSEEQN_H

#include <cstddef>
#include <string>

#include "expr/ExprTypes.h"

class DynString;
class Expr;
class ExprHost;
class FieldServer;
class Region;
class TclInterp_cl;

// The tree of `text` parsed for `region` (and, in interface equations,
// with solution leaves on `second`), held for the caller; or null with the
// reasons appended to the interpreter result. The text is not changed.
// `purpose` is handed to the value parse of constant variables.
Expr* ParseEqn(TclInterp_cl& interp, ExprHost& host, const std::string& text,
               ExprParseType purpose, const Region& region, const Region* second = nullptr);
Expr* ParseEqn(TclInterp_cl& interp, FieldServer& structure, const DynString& text,
               ExprParseType purpose, const Region& region, const Region* second = nullptr);
Expr* ParseEqn(TclInterp_cl& interp, FieldServer& structure, const std::string& text,
               ExprParseType purpose, const Region& region, const Region* second = nullptr);

// Finds the first bracketed part at or after `from` whose "[" is not
// followed by "simGet": 1 with the positions of its brackets (nesting
// counted), 0 when there is none, -1 when its "]" is missing.
int Scan(const std::string& text, size_t from, size_t& open, size_t& close);
// Evaluates the first bracketed part at or after `from` with Tcl and puts
// "(" result ")" in its place; `from` moves past the result, which is not
// evaluated again. Returns 1 when it replaced a part, 0 when none is left,
// -1 with the reason appended to the interpreter result.
int Expand(TclInterp_cl& interp, std::string& text, size_t& from);

#endif
