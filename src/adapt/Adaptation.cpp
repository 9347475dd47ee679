#include "adapt/Adaptation.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "adapt/Collapse.h"
#include "adapt/Delaunay.h"
#include "adapt/ErrorEstimate.h"
#include "adapt/Refine.h"
#include "device/DevController.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "shell/Error.h"
#include "shell/PdbAccess.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "structure/StructureFile.h"

namespace {

// A border split leaves the split edge in the boundary shell of every mesh
// that shares it (the gas above a surface as well as the refined region),
// its halves outside: a half split again no longer reads as inside, and the
// next boundary build walks a loop of zero area. The shells of the
// structure's meshes of its dimension are built afresh after a refinement,
// so that the removal pass and the boundary build see the halves.
void RenewShells(FieldServer& f) {
    for (Mesh* m : f.meshes())
        if (m->dim() == f.dimension() && m->dim() >= 2 && m->Shell().count() > 0) m->ReBuildBoundary();
}

// Every cell of the structure's dimension must have the geometry the
// discretisation builds from it: a cell of no area (or volume) that an
// adaptation left would end the next solve and every command after it.
// Throws the geometry's TervanError for the first such cell.
void CheckCells(FieldServer& f) {
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || m->dim() != f.dimension() || m->kind() == Mesh::kInterface) continue;
        ElementIter it = m->elements();
        while (++it) {
            const Element& c = *it.current();
            if (!c.HasMark(Element::kShell)) c.GeomData();
        }
    }
}

}  // namespace

int AdaptNode(Mesh& m, RealData& error, RealData& errdose, int remove) {
    if (m.dim() != m.server().dimension() || !m.adaptOn || m.kind() == Mesh::kAni || m.kind() == Mesh::kInterface)
        return 0;
    // The flips keep each mesh's dose over the whole mesh, once at the end.
    PooledFlipDoses pooled;
    int changes = AdaptRefine(m, error);
    if (changes > 0) RenewShells(static_cast<FieldServer&>(m.server()));
    if (remove != 0) changes += AdaptRemove(m, error, errdose);
    // The Delaunay flips the new nodes call for run here, keeping the dose
    // of every stored field; the structure's own pass then finds them done.
    FieldServer& f = static_cast<FieldServer&>(m.server());
    int flips = 0;
    for (Mesh* each : f.meshes()) flips += Voronoi(*each, true);
    pooled.GiveBack(f);
    if (flips > 0) f.SetStale();
    f.Compute(0);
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
    return RunAdaptation(f, {"TERVAN", "GRID", "vesk_grid"}, [&] {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, error, errdose);
        int changes = 0;
        for (Mesh* m : chosen) changes += AdaptNode(*m, error, errdose, remove);
        f.CleanandRepair();
        return changes;
    });
}

int RunAdaptation(FieldServer& f, std::vector<std::string> code, const std::function<int()>& change,
                  std::string* held) {
    // The copy to put back is kept in memory; a process without room for
    // it fails here, before anything changes, and says why.
    std::string before;
    const bool taken = held != nullptr && !held->empty();
    if (taken) {
        before.swap(*held);
    } else {
        try {
            before = StructureText(f, kExactDigits);
        } catch (const std::exception&) {
            throw AdaptNotStarted("there was no memory for the copy of the structure it would put back", true, code);
        }
    }
    int changes = 0;
    try {
        changes = change();
        CheckCells(f);
    } catch (const std::bad_alloc&) {
        throw AdaptFailed("out of memory", std::move(before), std::move(code));
    } catch (const std::exception& e) {
        throw AdaptFailed(e.what(), std::move(before), std::move(code));
    }
    if (held != nullptr) held->swap(before);
    return changes;
}

FieldServer& PutBack(FieldServer& f, const AdaptFailed& failed) {
    // What InstallStructure refuses is refused before f is emptied.
    if (fslist == nullptr || !fslist->Contains(&f))
        throw TervanError("the structure " + f.name() + " is not in the structure list", {"TERVAN", "FS"});
    StructureHold::Refuse(&f, "putting the structure back");
    const int cylindrical = f.cylindrical();
    // A contact's width and depth (its area in 1D and 2D) are settings of
    // the contact command that the file does not hold: they go over by name.
    std::vector<std::tuple<std::string, double, double>> areas;
    for (Bound* b : f.bounds())
        if (b != nullptr && b->isContact()) areas.emplace_back(b->name(), b->width(), b->depth());
    f.clear();
    std::unique_ptr<FieldServer> fresh;
    try {
        fresh = ReadStructureText(failed.before(), f.name(), f);
    } catch (const std::exception& e) {
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        throw TervanError(std::string("the adaptation failed (") + failed.what() +
                              ") and the structure could not be put back (" + (memory ? "out of memory" : e.what()) +
                              "): " + f.name() + " is left empty",
                          failed.Code());
    }
    fresh->SetCylindrical(cylindrical);
    for (Bound* b : fresh->bounds())
        for (const auto& [name, width, depth] : areas)
            if (b != nullptr && b->isContact() && b->name() == name) {
                b->SetWidth(width);
                b->SetDepth(depth);
            }
    fresh->Compute(1);
    return InstallStructure(f, std::move(fresh));
}

void InstallDeviceRegrid() {
    DevController::regrid = [](FieldServer& f, const DevController::RegridWork& work, int flag,
                               const std::function<void()>& release) {
        try {
            return RunAdaptation(f, {"TERVAN", "DEVICE", "REGRID"}, [&] {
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
            });
        } catch (const AdaptFailed& failed) {
            release();
            PutBack(f, failed);
            throw TervanError(std::string("device regrid: the regrid failed (") + failed.what() +
                                  "); the structure is put back as it was, without the device's solver state and "
                                  "the contacts' circuit, which went with the structure it replaced",
                              failed.Code());
        }
    };
}
