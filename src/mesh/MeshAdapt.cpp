#include <string>

#include "mesh/Mesh.h"
#include "mesh/MeshRegion.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

namespace {

// The value at the path when the database holds it, else dflt; the
// accessors' own failures count as a missing key.
double KeyOr(Tcl_Interp* interp, const PdbPath& path, double dflt) {
    int available = 0;
    if (pdbIsAvailable(interp, available, path) != 0 || !available) return dflt;
    double v = dflt;
    if (pdbgetDouble(interp, v, path) != 0) return dflt;
    return v;
}

}  // namespace

void Mesh::InitAdapt(TclInterp_cl* ti) {
    errorAdd = 0.02;
    errorDel = 0.002;
    refineMin = Location::epsilon;
    refineMax = 5e-5;
    adaptOn = 0;
    if (ti == nullptr || region_ == nullptr) return;
    Tcl_Interp* interp = ti->interp();
    const std::string& name = region_->pdbName();
    int available = 0;
    if (pdbIsAvailable(interp, available, {name, "Grid"}) != 0 || !available) {
        ti->ResetResult();
        return;
    }
    errorAdd = KeyOr(interp, {name, "Grid", "ErrorAdd"}, 0.02);
    errorDel = KeyOr(interp, {name, "Grid", "ErrorDel"}, errorAdd / 10.0);
    refineMin = KeyOr(interp, {name, "Grid", "RefineMin"}, Location::epsilon);
    refineMax = KeyOr(interp, {name, "Grid", "RefineMax"}, 5e-5);
    ti->ResetResult();
    adaptOn = 1;
}
