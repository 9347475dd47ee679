/*
 * Reads a region's adaptation settings from the parameter database into a local record, with a
 * default for each missing key, and copies them into the mesh. ReadAdaptSettings makes the same
 * reads and discards the values.
 */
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

namespace {

struct AdaptSettings {
    bool on = false;
    double errorAdd = 0.02;
    double errorDel = 0.002;
    // Evaluated each time a record is made, so it follows the tolerance in force then.
    double refineMin = Location::epsilon;
    double refineMax = 5e-5;
};

AdaptSettings ReadSettings(TclInterp_cl& ti, const std::string& name) {
    Tcl_Interp* interp = ti.interp();
    AdaptSettings s;
    int available = 0;
    if (pdbIsAvailable(interp, available, {name, "Grid"}) != 0 || !available) {
        ti.ResetResult();
        return s;
    }
    s.errorAdd = KeyOr(interp, {name, "Grid", "ErrorAdd"}, 0.02);
    // The fallback follows the value just read, so ErrorAdd must come first: 0.05 there gives
    // 0.005 here.
    s.errorDel = KeyOr(interp, {name, "Grid", "ErrorDel"}, s.errorAdd / 10.0);
    s.refineMin = KeyOr(interp, {name, "Grid", "RefineMin"}, Location::epsilon);
    s.refineMax = KeyOr(interp, {name, "Grid", "RefineMax"}, 5e-5);
    ti.ResetResult();
    s.on = true;
    return s;
}

}  // namespace

void Mesh::InitAdapt(TclInterp_cl* ti) {
    AdaptSettings s;
    if (ti != nullptr && region_ != nullptr) s = ReadSettings(*ti, region_->pdbName());
    // Assigned even when nothing was read, so the record's defaults, such as 0.02, replace the
    // 0.01 a new mesh starts with.
    errorAdd = s.errorAdd;
    errorDel = s.errorDel;
    refineMin = s.refineMin;
    refineMax = s.refineMax;
    adaptOn = s.on ? 1 : 0;
}

void Mesh::ReadAdaptSettings(TclInterp_cl* ti, const std::string& region) {
    if (ti != nullptr) ReadSettings(*ti, region);
}
