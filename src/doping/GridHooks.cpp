#include "doping/GridHooks.h"

#include "adapt/Adaptation.h"
#include "adapt/ErrorEstimate.h"
#include "fields/FieldServer.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

int RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
             const std::vector<Mesh*>& meshes, int method) {
    return RunAdaptation(f, {"TERVAN", "DIFFSTEP", "ADAPT"}, [&] {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, error, errdose);
        int changes = 0;
        for (Mesh* m : meshes) changes += DiffAdaptNode(error, errdose, *m, method);
        return changes;
    });
}
