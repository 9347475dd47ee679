// The two grid operations an anneal calls: the moving-boundary grid update
// and error-driven adaptation. Each is one small function, so that the
// anneal code reads the same whatever drives the grid.
#ifndef TERVAN_DOPING_GRIDHOOKS_H
#define TERVAN_DOPING_GRIDHOOKS_H

#include <string>
#include <vector>

#include "shell/Error.h"

class FieldServer;
class Mesh;
class RealData;
class TclInterp_cl;

// The grid update after the grid moved (mode 1: removal of squeezed cells
// and grid addition into growing layers) or to clear a material's nodes off
// a growing layer (mode 0: removal only): FieldServer::GridUpd(mode).
void RunGridUpdate(FieldServer& f, int mode);

// An adaptation that failed part way: the error's message, and the
// structure as it was before the adaptation began, in the structure file's
// form at full precision, for the caller to put back once nothing points
// into the structure any more.
class AdaptFailed : public TervanError {
public:
    AdaptFailed(const std::string& message, std::string before)
        : TervanError(message, {"TERVAN", "DIFFSTEP", "ADAPT"}), before_(std::move(before)) {}
    const std::string& before() const { return before_; }

private:
    std::string before_;
};

// Error-driven adaptation: "Error" and "ErrDose" (made when missing) are
// filled from the listed fields (each mesh's settings read with ti), then
// each of the meshes is adapted with removal. `method` selects nothing yet.
// Any failure throws AdaptFailed with the structure's text from before.
void RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
              const std::vector<Mesh*>& meshes, int method);

#endif
