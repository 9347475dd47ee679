#include "doping/GridHooks.h"

#include "adapt/Adaptation.h"
#include "adapt/ErrorEstimate.h"
#include "fields/FieldServer.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

void RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
              const std::vector<Mesh*>& meshes, int method) {
    RealData& error = AdaptField(f, "Error");
    RealData& errdose = AdaptField(f, "ErrDose");
    ComputeError(ti, f, fields, error, errdose);
    for (Mesh* m : meshes) DiffAdaptNode(error, errdose, *m, method);
}
