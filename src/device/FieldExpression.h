// Node fields computed from expressions of the equation language.
#ifndef TERVAN_DEVICE_FIELDEXPRESSION_H
#define TERVAN_DEVICE_FIELDEXPRESSION_H

#include <string>

class FieldServer;
class TclInterp_cl;

// The real node field `name` of structure f (made when missing) takes the
// value of `expression` at the nodes of every mesh that is neither an
// interface nor the gas mesh (evaluated as `select` does), 0 elsewhere.
// Every mesh is evaluated before the field is touched: a text that does not
// compile or does not give a scalar, or an existing field of that name
// without node values, is refused with TervanError and changes nothing.
void makeFieldFromExpression(TclInterp_cl& interp, FieldServer& f, const std::string& name,
                             const std::string& expression);

#endif
