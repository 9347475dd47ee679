#include "adapt/GridUpdate.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "adapt/Collapse.h"
#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

bool Treated(const Mesh& m) {
    return m.dim() == m.server().dimension() && m.kind() != Mesh::kAni && m.kind() != Mesh::kInvisible &&
           m.kind() != Mesh::kInterface;
}

[[noreturn]] void Refuse(const std::string& message) { throw TervanError(message, {"TERVAN", "GRID"}); }

// A real setting: dflt when the database does not hold it (or there is no
// interpreter); a failing read is refused with `message`.
double Setting(Tcl_Interp* interp, const PdbPath& path, double dflt, const char* message, bool required) {
    if (interp == nullptr) {
        if (required) Refuse(message);
        return dflt;
    }
    int available = 0;
    if (pdbIsAvailable(interp, available, path) != 0) Refuse(message);
    if (!available) {
        if (required) Refuse(message);
        return dflt;
    }
    double v = dflt;
    if (pdbgetDouble(interp, v, path) != 0) Refuse(message);
    return v;
}

// The settings of one update, all read before anything changes.
struct Limits {
    double shrinkEarly = 0.2;
    double shrinkLate = 0.2;
    struct PerMesh {
        Mesh* mesh;
        double removeDist;
        double shrinkVal;   // region ShrinkVal, or -1 when it has none
        double shrinkLate;  // region ShrinkLate, or -1
        double perpAddDist; // growing meshes under grid addition, else 0
    };
    std::vector<PerMesh> meshes;
};

Limits ReadLimits(FieldServer& f, Tcl_Interp* interp, int addGrid) {
    const char* param = "param space screw up";
    const char* zero = "zero grid parameters found";
    Limits l;
    l.shrinkEarly = Setting(interp, {"Grid", "ShrinkEarly"}, 0.2, param, false);
    l.shrinkLate = Setting(interp, {"Grid", "ShrinkLate"}, 0.2, param, false);
    if (!(l.shrinkEarly > 0.0) || !(l.shrinkLate > 0.0)) Refuse(param);
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || !Treated(*m) || m->growthRole == 2) continue;
        const std::string name = FieldServer::RegionOf(*m).pdbName();
        Limits::PerMesh p{m, 1e-8, -1.0, -1.0, 0.0};
        p.removeDist = Setting(interp, {name, "Grid", "Remove.Dist"}, 1e-8, param, false);
        if (!(p.removeDist > 0.0)) Refuse(param);
        p.shrinkVal = Setting(interp, {name, "Grid", "ShrinkVal"}, -1.0, param, false);
        p.shrinkLate = Setting(interp, {name, "Grid", "ShrinkLate"}, -1.0, param, false);
        if (p.shrinkVal == 0.0 || p.shrinkLate == 0.0) Refuse(param);
        if (addGrid && m->growthRole == 0) {
            p.perpAddDist = Setting(interp, {name, "Grid", "perp.add.dist"}, 0.0, zero, true);
            double radius = Setting(interp, {name, "Grid", "Max.Radius"}, 0.0, zero, true);
            if (p.perpAddDist == 0.0 || radius == 0.0) Refuse(zero);
        }
        l.meshes.push_back(p);
    }
    return l;
}

void ClearMarks(FieldServer& f) {
    for (Mesh* m : f.meshes()) {
        m->updateMark = 0;
        m->ClearChecked();
    }
}

// Removals in one mesh until none is left: reltol starts at `first` and
// becomes `late` after the first removal.
void Subtract(Mesh& m, const LocationData* saved, double first, double late, double abstol) {
    double reltol = first;
    while (GridSub(m, saved, reltol, abstol) == 1) reltol = late;
    m.updateMark = 1;
}

}  // namespace

int GridSub(Mesh& m, const LocationData* saved, double reltol, double abstol) {
    if (!Treated(m)) return 0;
    std::vector<std::pair<double, Edge*>> removable;
    for (Edge* e : m.Edges()) {
        if (e->HasMark(Element::kChecked) || e->HasMark(Element::kShell)) continue;
        double size = e->Length();
        double ratio = 2.0;
        if (saved != nullptr) {
            double was = ((*saved)[*e->head()] - (*saved)[*e->tail()]).Length();
            if (was > 0.0) ratio = size / was;
        }
        if (size < abstol || ratio < reltol) removable.emplace_back(size, e);
        else e->SetMark(Element::kChecked);
    }
    std::stable_sort(removable.begin(), removable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [size, e] : removable) {
        Node* from = nullptr;
        Node* to = nullptr;
        if (CollapseScore(*e, from, to) > -0.5 && NodalReplace(m, *from, *to)) return 1;
        e->SetMark(Element::kChecked);
    }
    return 0;
}

int GridAdd(Mesh& m, double perpAddDist) {
    if (m.growthRole != 0 || !Treated(m)) return 0;
    // The boundary nodes shared with other meshes, by point: splits add
    // nodes and edges while the walk goes on.
    std::vector<Coordinate*> points;
    for (Node* n : m.Nodes())
        if (n->HasMark(Element::kOnBoundary) && n->point() != nullptr && n->point()->nodes().count() > 1)
            points.push_back(n->point());
    int count = 0;
    ElementSeq copies;
    for (Coordinate* c : points) {
        Node* n = c->NodeofRegion(m);
        if (n == nullptr) continue;
        Edge* longest = nullptr;
        double shortestShared = -1.0;
        for (const OEdge& o : n->edgeList()) {
            Edge* e = o.edge;
            if (e->HasMark(Element::kShell)) continue;
            e->ElementMatch(copies);
            double l = e->Length();
            if (copies.count() >= 2) {
                if (shortestShared < 0.0 || l < shortestShared) shortestShared = l;
            } else if (longest == nullptr || l > longest->Length()) {
                longest = e;
            }
        }
        if (longest == nullptr || !longest->isEdge2()) continue;
        double l = longest->Length();
        if (l <= perpAddDist || (shortestShared >= 0.0 && l <= 2.0 * shortestShared)) continue;
        ElementQueue q(64);
        Node* made = nullptr;
        try {
            made = longest->Split(longest->position(), &q);
        } catch (const TervanError&) {
            continue;  // refused before anything changed
        }
        if (made != nullptr) {
            ElementSeq cells;
            made->elements(cells);
            for (Element* cell : cells)
                if (!cell->HasMark(Element::kShell)) q.Add(*cell);
        }
        DrainQueue(q);
        ++count;
    }
    return count;
}

void FieldServer::GridUpd(int addGrid) {
    Tcl_Interp* interp = tcl_interp != nullptr ? tcl_interp->interp() : nullptr;
    // Every setting is checked before anything changes; the repair may
    // then glue or delete meshes, so the settings are taken again from the
    // meshes that remain.
    Limits limits = ReadLimits(*this, interp, addGrid);
    CleanandRepair();
    Compute(0);
    limits = ReadLimits(*this, interp, addGrid);
    if (interp != nullptr) pdbsetDouble(interp, limits.shrinkEarly, {"Grid", "ShrinkVal"});
    const LocationData* saved = savedLocations();
    auto alive = [&](Mesh* m) {
        for (Mesh* x : meshes())
            if (x == m) return true;
        return false;
    };
    ClearMarks(*this);
    bool late = false;
    for (const Limits::PerMesh& p : limits.meshes) {
        if (!alive(p.mesh) || p.mesh->growthRole != 1) continue;
        double first = late ? limits.shrinkLate : limits.shrinkEarly;
        double reltol = first;
        while (GridSub(*p.mesh, saved, reltol, p.removeDist) == 1) {
            reltol = limits.shrinkLate;
            if (!late && interp != nullptr) pdbsetDouble(interp, limits.shrinkLate, {"Grid", "ShrinkVal"});
            late = true;
        }
        p.mesh->updateMark = 1;
    }
    ClearMarks(*this);
    // The growing and inert meshes, fewest nodes first (list order among
    // equals).
    std::vector<const Limits::PerMesh*> second;
    for (const Limits::PerMesh& p : limits.meshes)
        if (alive(p.mesh) && (p.mesh->growthRole == 0 || p.mesh->growthRole == 3)) second.push_back(&p);
    std::stable_sort(second.begin(), second.end(), [](const Limits::PerMesh* a, const Limits::PerMesh* b) {
        return a->mesh->Nodes().count() < b->mesh->Nodes().count();
    });
    double global = late ? limits.shrinkLate : limits.shrinkEarly;
    for (const Limits::PerMesh* p : second) {
        if (!alive(p->mesh)) continue;
        double first = p->shrinkVal > 0.0 ? p->shrinkVal : global;
        double after = p->shrinkLate > 0.0 ? p->shrinkLate : limits.shrinkLate;
        Subtract(*p->mesh, saved, first, after, p->removeDist);
    }
    if (addGrid)
        for (const Limits::PerMesh& p : limits.meshes)
            if (alive(p.mesh) && p.mesh->growthRole == 0) GridAdd(*p.mesh, p.perpAddDist);
    ClearMarks(*this);
    CleanandRepair();
    Compute(0);
}
