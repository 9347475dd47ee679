#include "doping/GridHooks.h"

#include <exception>
#include <sstream>

#include "adapt/Adaptation.h"
#include "adapt/ErrorEstimate.h"
#include "fields/FieldServer.h"
#include "structure/StructureFile.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

void RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
              const std::vector<Mesh*>& meshes, int method) {
    std::ostringstream before;
    WriteStructure(f, before, 17);
    try {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, error, errdose);
        for (Mesh* m : meshes) DiffAdaptNode(error, errdose, *m, method);
    } catch (const std::exception& e) {
        throw AdaptFailed(e.what(), before.str(), {"TERVAN", "DIFFSTEP", "ADAPT"});
    }
}
