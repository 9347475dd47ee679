#include "doping/GridHooks.h"

#include <algorithm>

#include "adapt/Adaptation.h"
#include "adapt/ErrorEstimate.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

int RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
             const std::vector<Mesh*>& meshes, int method, bool refineOnly, const std::vector<Mesh*>& beside,
             std::string* held) {
    return RunAdaptation(f, {"TERVAN", "DIFFSTEP", "ADAPT"}, [&] {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, error, errdose);
        // A mesh adapted for its interface with another (an oxide that
        // holds a segregating dopant beside the silicon) is refined by its
        // own estimate like the silicon, and keeps what it is given: its
        // rows at the interface hold the layer that the exchange piles up,
        // which stays as long as the anneal, and an implant's peak in it
        // (arsenic through a thin screen) is as much of the profile as the
        // silicon's part.
        int changes = 0;
        for (Mesh* m : meshes) {
            const bool only = refineOnly || std::find(beside.begin(), beside.end(), m) != beside.end();
            changes += only ? ImpAdaptNode(error, errdose, *m) : DiffAdaptNode(error, errdose, *m, method);
        }
        return changes;
    }, held);
}
