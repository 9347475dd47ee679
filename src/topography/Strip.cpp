#include "topography/Strip.h"

#include "adapt/GridUpdate.h"
#include "adapt/SurfaceSlivers.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/PdbAccess.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/StepGuard.h"
#include "topography/TopoStep.h"

namespace {

// The first exposed bulk mesh of the material, or null.
Mesh* ExposedOf(FieldServer& f, const Material& m) {
    for (Mesh* b : f.bulkMeshes())
        if (b != nullptr && FieldServer::RegionOf(*b) == m && b->isExposed()) return b;
    return nullptr;
}

}  // namespace

int StripMaterial(FieldServer& f, const Material& m) {
    if (f.gasMesh() == nullptr || ExposedOf(f, m) == nullptr) return 0;
    // The structure keeps at least one region of another material.
    bool others = false;
    for (Mesh* b : f.bulkMeshes())
        if (b != nullptr && !(FieldServer::RegionOf(*b) == m)) others = true;
    if (!others) {
        throw TervanError("strip: stripping " + m.pdbName() + " would leave no material in the structure",
                          {"TERVAN", "TOPOGRAPHY", "strip"});
    }
    // Each glue deletes a mesh, so the scan ends.
    return GlueIntoGas(f, [&] { return ExposedOf(f, m); });
}

int GlueIntoGas(FieldServer& f, const std::function<Mesh*()>& next) {
    Mesh& gas = f.gas();
    gas.RemoveBoundary();
    for (Mesh* each : f.meshes())
        if (each != nullptr) each->growthRole = each == &gas ? 0 : 3;
    int glued = 0;
    while (Mesh* b = next()) {
        gas.Glue(*b);
        ++glued;
    }
    // A glued film as thin as the grid's removal distance leaves no row of
    // points that close to the surface.
    if (glued != 0) CloseSurfaceSlivers(gas, RemoveDistance(FieldServer::RegionOf(gas).pdbName()));
    // The glued cells meet the gas's own across sides the Delaunay pass
    // never saw: it runs over the gas again, as reading the structure
    // written would run it.
    if (glued != 0 && f.dimension() == 2) gas.geomDirty = 1;
    f.StoreLocations();
    StepGridUpdate(f);
    return glued;
}

int GlueIntoGas(FieldServer& f, const std::vector<Mesh*>& meshes) {
    size_t next = 0;
    return GlueIntoGas(f, [&] { return next < meshes.size() ? meshes[next++] : nullptr; });
}

int strip_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "strip");
    parse.AddCurrentBulkMaterials(0);
    auto* smooth = new UserParamBool("smooth", 1, "smooth gas after", 0, parse.List());
    const Material* m = nullptr;
    if (int code = ParseStep(parse, argc, argv, "strip", m, "Invalid Material specified to strip")) return code;
    FieldServer& f = StepStructure("strip");
    // The grid update and the repair read settings, which runs user Tcl:
    // they are read before the first change.
    StructureHold hold(&f, f.name(), "strip");
    PdbReadAhead ahead;
    ReadStepSettings(ahead, f, nullptr);
    const int dim = f.dimension();
    bool smoothing = dim > 1 && simopts.smooth[1] != 0;
    if (smooth->IsSpecified()) smoothing = dim > 1 && smooth->BoolValue();
    GuardedStepInfo info;
    info.command = "strip";
    info.material = m->pdbName();
    info.touched.insert(m->pdbName());
    info.hint = "an isotropic etch of " + m->pdbName() + " instead, or a thicker layer of it before";
    RunGuarded(f, info, [&] {
        if (StripMaterial(f, *m) == 0) return;
        if (smoothing) eval_str("Smooth gas");
        f.CleanandRepair();
        f.Compute(1);
    });
    return TCL_OK;
}
