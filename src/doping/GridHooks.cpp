#include "doping/GridHooks.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "adapt/Adaptation.h"
#include "adapt/Collapse.h"
#include "adapt/ErrorEstimate.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

namespace {

// The shortest edge the anneal's adaptation splits in the plane (cm) where
// the region sets no "RefineMin": half a nanometre.
constexpr double kShortestSplit = 5e-8;

// Whether a mesh takes part in adaptation (AdaptNode passes over others).
bool Adapts(const FieldServer& f, const Mesh& m) {
    return m.dim() == f.dimension() && m.adaptOn && m.kind() != Mesh::kAni && m.kind() != Mesh::kInterface;
}

bool Among(const std::vector<Mesh*>& meshes, const Mesh* m) {
    return std::find(meshes.begin(), meshes.end(), m) != meshes.end();
}

// Whether refinement would split an edge of one of `meshes`: one not on a
// shell, at least refineMin long, with "Error" above the refinement level.
bool CallsForSplit(const FieldServer& f, const std::vector<Mesh*>& meshes, RealData& error) {
    for (Mesh* m : meshes) {
        if (!Adapts(f, *m)) continue;
        const double add = m->AdaptAddLevel();
        for (Edge* e : m->Edges())
            if (!e->HasMark(Element::kShell) && error[*e] > add && e->Length() >= m->refineMin) return true;
    }
    return false;
}

// Whether removal could take a node of one of `meshes` not in `refineOnly`:
// an edge not on a shell, at most refineMax long, with an end that removal
// may take away (in the plane only one that refinement added) and every
// edge at both ends within the removal level.
bool CallsForRemoval(const FieldServer& f, const std::vector<Mesh*>& meshes, const std::vector<Mesh*>& refineOnly,
                     RealData& error, RealData& errdose) {
    for (Mesh* m : meshes) {
        if (!Adapts(f, *m) || Among(refineOnly, m)) continue;
        const double del = m->AdaptDelLevel();
        for (Edge* e : m->Edges()) {
            if (e->HasMark(Element::kShell) || e->Length() > m->refineMax) continue;
            if (m->dim() == 2 && e->head()->level() <= 0 && e->tail()->level() <= 0) continue;
            if (PassError(*e, error, errdose, del)) return true;
        }
    }
    return false;
}

// Whether a mesh of the structure's dimension waits for its Delaunay flips
// (a flip pass leaves a mesh clean until a node moves or a cell changes).
bool WaitsForFlips(const FieldServer& f) {
    for (Mesh* m : f.meshes())
        if (m->dim() == f.dimension() && m->kind() != Mesh::kAni && m->geomDirty != 0) return true;
    return false;
}

// What an adaptation that changes nothing prints: each adapted mesh's
// count of refinements and, where removal runs, of removals.
void ReportNoChange(FieldServer& f, const std::vector<Mesh*>& meshes, const std::vector<Mesh*>& refineOnly) {
    for (Mesh* m : meshes) {
        if (!Adapts(f, *m)) continue;
        const std::string name = m->region() != nullptr ? m->region()->pdbName() : std::string();
        out::Write(name + " Refinements 0\n");
        if (!Among(refineOnly, m)) out::Write(name + "\tNumber of removals 0\n");
    }
}

}  // namespace

int RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
             const std::vector<Mesh*>& meshes, int method, bool refineOnly, const std::vector<Mesh*>& beside,
             std::string* held, bool* unchanged) {
    if (unchanged != nullptr) *unchanged = false;
    // The estimate changes no grid: it runs before the structure's copy for
    // a put-back is written, which an adaptation that would change nothing
    // does without. A failure here leaves the grid as it was.
    RealData* errorField = nullptr;
    RealData* errdoseField = nullptr;
    try {
        errorField = &AdaptField(f, "Error");
        errdoseField = &AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, *errorField, *errdoseField);
    } catch (const TervanError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw AdaptNotStarted("the error estimate ran out of memory", true, {"TERVAN", "DIFFSTEP", "ADAPT"});
    } catch (const std::exception& e) {
        throw AdaptNotStarted(std::string("the error estimate failed (") + e.what() + ")", false,
                              {"TERVAN", "DIFFSTEP", "ADAPT"});
    }
    RealData& error = *errorField;
    RealData& errdose = *errdoseField;
    // In the plane, a mesh adapted by its own fields splits no edge shorter
    // than kShortestSplit unless its region's "Grid" section names a
    // "RefineMin" of its own. The estimate is relative to the local value
    // down to 1e-5 of the peak, and a profile's tail along a window's edge
    // or across a tilted implant's side (a Gaussian's relative bend grows
    // with the distance from its peak) asks for cells ever smaller: arsenic
    // implanted at a tilt of 7 degrees beside an oxide's end went to 22,000
    // nodes in tenths of nanometres, 70 s against 0.5 s on fixed cells of
    // 2 x 20 nm, and no closer to a fine grid. Cells of a quarter of a
    // nanometre hold the 1e17 contour of every profile to well under 1 %
    // of a fine grid's. A mesh adapted for its interface with another
    // keeps the settings it reads: it holds the dopant's pile-up at the
    // interface, a layer about 1 nm thick whose first cells set the share.
    for (Mesh* m : meshes) {
        if (m->dim() != 2 || Among(beside, m) || !Adapts(f, *m) || m->refineMin >= kShortestSplit) continue;
        const auto* r = m->region();
        int given = 0;
        if (r != nullptr && ti != nullptr &&
            pdbIsAvailable(ti->interp(), given, {r->pdbName(), "Grid", "RefineMin"}) == 0 && given)
            continue;
        m->refineMin = kShortestSplit;
    }
    if (ti != nullptr) ti->ResetResult();
    // A mesh adapted for its interface with another keeps what it is
    // given: its rows at the interface hold the layer that the exchange
    // piles up, which stays as long as the anneal. It is refined by its
    // own estimate in the look-ahead at the anneal's start (where an
    // implant's peak in a screen oxide, arsenic's, is as much of the
    // profile as the silicon's part), and later only in the cells at
    // that interface (an edge with an end on it): refined everywhere
    // without removal, a profile that varies along the interface (under
    // a window's edge) would be split step after step.
    for (Mesh* m : refineOnly ? std::vector<Mesh*>() : beside) {
        auto onInterface = [m](const Node& n) {
            if (!n.HasMark(Element::kOnBoundary) || n.point() == nullptr) return false;
            for (Node* o : n.point()->nodes())
                if (o != &n && o->mesh() != nullptr && o->mesh() != m && o->mesh()->kind() == Mesh::kBulk &&
                    o->mesh()->dim() == m->dim())
                    return true;
            return false;
        };
        const double none = m->AdaptPreset();
        for (Edge* e : m->Edges())
            if (!onInterface(*e->head()) && !onInterface(*e->tail())) error[*e] = std::min(error[*e], none);
    }
    const std::vector<Mesh*>& only = refineOnly ? meshes : beside;
    if (!CallsForSplit(f, meshes, error) && !WaitsForFlips(f) && !CallsForRemoval(f, meshes, only, error, errdose)) {
        ReportNoChange(f, meshes, only);
        if (unchanged != nullptr) *unchanged = true;
        return 0;
    }
    return RunAdaptation(f, {"TERVAN", "DIFFSTEP", "ADAPT"}, [&] {
        int changes = 0;
        for (Mesh* m : meshes)
            changes += Among(only, m) ? ImpAdaptNode(error, errdose, *m) : DiffAdaptNode(error, errdose, *m, method);
        return changes;
    }, held);
}
