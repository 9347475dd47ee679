// The two grid operations an anneal calls but this library does not hold:
// the moving-boundary grid update and error-driven adaptation. Each is one
// small function, so that the anneal code reads the same once they are
// linked.
#ifndef TERVAN_DOPING_GRIDHOOKS_H
#define TERVAN_DOPING_GRIDHOOKS_H

#include <string>
#include <vector>

class FieldServer;
class RealData;

// The grid update after the grid moved (mode 1) or to clear a material's
// nodes off a growing layer (mode 0). For now: a grid whose cells all keep
// a size above the point tolerance (the step limit keeps each above 5 % of
// its size within a step) is left as it is; a cell swept or squeezed flat
// throws TervanError "...: grid adaptation is not available yet". Cells
// are neither removed nor refined here (a growing oxide keeps its nodes).
void RunGridUpdate(FieldServer& f, int mode);

// Error-driven adaptation of the structure from the listed fields, with
// the error fields Error and ErrDose: throws TervanError "...: grid
// adaptation is not available yet".
void RunAdapt(FieldServer& f, const std::vector<RealData*>& fields, int method);

#endif
