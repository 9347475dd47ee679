#include "adapt/Adaptation.h"

#include <string>

#include "adapt/Collapse.h"
#include "adapt/ErrorEstimate.h"
#include "adapt/Refine.h"
#include "device/DevController.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "shell/Error.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

int AdaptNode(Mesh& m, RealData& error, RealData& errdose, int remove) {
    if (m.dim() != m.server().dimension() || !m.adaptOn || m.kind() == Mesh::kAni || m.kind() == Mesh::kInterface)
        return 0;
    int changes = AdaptRefine(m, error);
    if (remove != 0) changes += AdaptRemove(m, error, errdose);
    static_cast<FieldServer&>(m.server()).Compute(0);
    return changes;
}

int DiffAdaptNode(RealData& error, RealData& errdose, Mesh& m, int) { return AdaptNode(m, error, errdose, 1); }

int ImpAdaptNode(RealData& error, RealData& errdose, Mesh& m) { return AdaptNode(m, error, errdose, 0); }

void CheckAdaptSettings(TclInterp_cl* ti, FieldServer& f, const std::string& command) {
    if (ti == nullptr) return;
    Tcl_Interp* interp = ti->interp();
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || m->kind() == Mesh::kInterface) continue;
        const std::string name = FieldServer::RegionOf(*m).pdbName();
        int available = 0;
        if (pdbIsAvailable(interp, available, {name, "Grid"}) != 0 || !available) continue;
        double values[4] = {0.02, 0.0, 1.0, 1.0};
        const char* keys[4] = {"ErrorAdd", "ErrorDel", "RefineMin", "RefineMax"};
        for (int i = 0; i < 4; ++i) {
            if (pdbIsAvailable(interp, available, {name, "Grid", keys[i]}) != 0 || !available) continue;
            if (pdbgetDouble(interp, values[i], {name, "Grid", keys[i]}) != 0 || !(values[i] >= 0.0)) {
                ti->ResetResult();
                throw TervanError(command + ": " + name + " Grid " + keys[i] + " must be a number not below 0",
                                  {"TERVAN", "GRID"});
            }
        }
        if (!(values[0] > 0.0) || values[1] > values[0])
            throw TervanError(command + ": " + name + " Grid ErrorAdd must be above 0 and not below ErrorDel",
                              {"TERVAN", "GRID"});
    }
    ti->ResetResult();
}

int RegridCmd(TclInterp_cl* ti, FieldServer& f, const Region* mat, const std::vector<RealData*>& fields, int remove) {
    // Everything is checked before the first change.
    for (RealData* d : fields)
        if (d == nullptr || !d->DefinedOn(Element::kNode))
            throw TervanError("vesk_grid regrid: the error field has no node values", {"TERVAN", "GRID"});
    std::vector<Mesh*> chosen;
    for (Mesh* m : f.meshes()) {
        if (m == nullptr) continue;
        if (mat != nullptr && &FieldServer::RegionOf(*m) != mat) continue;
        if (mat != nullptr && m->kind() == Mesh::kAni)
            throw TervanError("can't refine anisotropic mesh", {"TERVAN", "GRID"});
        chosen.push_back(m);
    }
    CheckAdaptSettings(ti, f, "vesk_grid regrid");
    RealData& error = AdaptField(f, "Error");
    RealData& errdose = AdaptField(f, "ErrDose");
    ComputeError(ti, f, fields, error, errdose);
    int changes = 0;
    for (Mesh* m : chosen) changes += AdaptNode(*m, error, errdose, remove);
    f.CleanandRepair();
    return changes;
}

void InstallDeviceRegrid() {
    DevController::regrid = [](FieldServer& f, const DevController::RegridWork& work, int flag) {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        for (Mesh* m : f.meshes()) PresetError(*m, error, errdose);
        int changes = 0;
        for (const auto& [m, fields] : work) {
            ErrNode(*m, fields, error, errdose);
            changes += DiffAdaptNode(error, errdose, *m, flag);
        }
        if (changes > 0) f.CleanandRepair();
        return changes;
    };
}
