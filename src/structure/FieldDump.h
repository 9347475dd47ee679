// The field dump of `struct dump` and `struct dumpele`: the plot variable
// (the last `select` expression) evaluated on every element of the bulk
// meshes, as plain text lines for the interpreter result.
#ifndef TERVAN_STRUCTURE_FIELDDUMP_H
#define TERVAN_STRUCTURE_FIELDDUMP_H

#include <string>

class FieldServer;
class Region;
class TclInterp_cl;

// The dump text of structure f: one line per element of the bulk meshes
// (tensor-product meshes included; interface, gas and excluded meshes
// not), meshes in the structure's bulk order, elements in list order, of
// only the meshes of `material` when one is given. Every number is written
// " %e ", positions in centimetres.
//   dump (perElement false): the element position (x; x y; x y z by the
//     structure's dimension) and the value there;
//   dumpele (perElement true, two dimensions only): the x and y of a
//     triangle's three corners in its node order, then the value at its
//     position.
// Refused with TervanError, before anything is returned: an empty select
// text ("There is nothing in your select buffer"), a text that does not
// compile on a mesh (the parser's reasons), a value that is not a scalar
// ("using a scalar return on function that did not compute a scalar"),
// dumpele in one or three dimensions ("No element option for 1D", "... for
// 3D") or on a face other than a triangle ("Only triangles are currently
// supported"). Compiling may add the solution variable "PlotVariable" and
// the structure's field "Weight".
std::string FieldDump(TclInterp_cl& interp, FieldServer& f, const Region* material, bool perElement);

#endif
