#include "topography/OneDim.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "adapt/GridUpdate.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/EntityPool.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/MemoryBudget.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "topography/TopoStep.h"

namespace {

// Bytes a point of a one-dimensional layer takes (its node, coordinate,
// edge, boundary and field slots, and the stored positions and the grid
// update after it): about 330 measured in address space, with a margin.
constexpr double kColumnBytesPerPoint = 400.0;

// Of those, the room a layer keeps aside while it is built for the work
// after it (the stored positions and the grid update, about 31 bytes a
// point measured), so that running out of memory happens while the layer
// can still go without a trace.
constexpr std::size_t kFinishBytesPerPoint = 64;

// The surface point of the column: the one node of the gas mesh's surface.
Coordinate& SurfacePoint(FieldServer& f, const std::string& who) {
    const std::vector<std::string> code = {"TERVAN", "TOPOGRAPHY"};
    auto* gas = dynamic_cast<GasMesh*>(f.gasMesh());
    if (gas == nullptr) throw TervanError(who + ": the structure has no gas", code);
    ElementSeq top(4);
    gas->SurfaceElements(top);
    if (top.count() == 0) throw TervanError(who + ": the structure has no exposed surface", code);
    if (top.count() > 1) throw TervanError(who + ": two tops in 1D", code);
    if (top[0]->Type() != Element::kNode) throw TervanError(who + ": non-node at top", code);
    return *static_cast<Node*>(top[0])->point();
}

// The gas mesh emptied and rebuilt as one edge from the surface point up
// to `upper`, a point a thousand point tolerances above it (made here when
// null).
void GasCap(FieldServer& f, Coordinate& surface, Coordinate* upper = nullptr) {
    Mesh& gas = f.gas();
    gas.clear();
    if (upper == nullptr) {
        Location up = surface;
        up.x -= 1000.0 * Location::epsilon;
        upper = new Coordinate(f, up);
    }
    Node* low = new Node(gas, surface);
    Node* high = new Node(gas, *upper);
    new Edge(gas, *low, *high);
}

void Finish(FieldServer& f, Mesh* changed) {
    f.gas().BuildBoundary();
    if (changed != nullptr) changed->BuildBoundary();
    f.StoreLocations();
    StepGridUpdate(f);
}

Mesh* TopMesh(FieldServer& f, const Coordinate& p);

// How thick the first cell of a layer deposited on a layer of its own
// material is, at most, against the top cell of the layer under it.
constexpr double kFirstCell = 0.5;

void Deposit(FieldServer& f, double thickness, int steps, const Material& m, const std::string& who) {
    if (steps < 1) throw TervanError(who + ": grid must be at least 1", {"TERVAN", "TOPOGRAPHY"});
    CheckColumnMemory(who, steps + 1L);
    if (!(thickness >= 0.0)) {
        throw TervanError(who + ": the thickness to deposit must not be negative", {"TERVAN", "TOPOGRAPHY"});
    }
    Coordinate& p = SurfacePoint(f, who);
    if (thickness == 0.0) return;
    const double step = thickness / steps;
    // On a top layer of its own material the surface node stays a node of
    // the column, and its cells on either side share what it holds: a first
    // cell as thick as the grid's would carry the old surface's value up
    // into the new film (half a cell of it), where an etch of the film's
    // upper part would take it. The layer then starts with a cell of half
    // the top cell under it, and its `steps` cells fill the rest.
    double first = step;
    if (Mesh* under = TopMesh(f, p); under != nullptr && FieldServer::RegionOf(*under) == m) {
        for (Edge* e : under->Edges()) {
            if (e == nullptr || (e->head()->point() != &p && e->tail()->point() != &p)) continue;
            first = std::min(first, kFirstCell * std::fabs(e->head()->position().x - e->tail()->position().x));
        }
    }
    const double removeDist = RemoveDistance(m.pdbName());
    // A first cell the grid update would remove is not made.
    if (!(first > removeDist * (1.0 + 1e-6)) || first >= step) first = step;
    // The layer's points, from the surface up (offsets above it).
    std::vector<double> offsets;
    if (first < step) {
        offsets.push_back(first);
        for (int i = 1; i <= steps; ++i) offsets.push_back(first + (thickness - first) * i / steps);
    } else {
        for (int i = 1; i <= steps; ++i) offsets.push_back(step * i);
    }
    // Every point of the layer and its gas cap must be a number apart from
    // the one under it; checked before anything changes.
    double below = p.x();
    const int points = static_cast<int>(offsets.size());
    for (int i = 1; i <= points + 1; ++i) {
        const double x = i <= points ? p.x() - offsets[static_cast<size_t>(i - 1)] : below - 1000.0 * Location::epsilon;
        if (!std::isfinite(x) || !(x < below)) {
            throw TervanError(who + ": a layer " + StepNumber(thickness) + " cm thick in " + std::to_string(steps) +
                                  " steps cannot be represented on the column",
                              {"TERVAN", "TOPOGRAPHY"});
        }
        below = x;
    }
    PdbReadAhead ahead;
    ReadStepSettings(ahead, f, &m);
    // The grid update removes the edges shorter than the material's
    // Remove.Dist one by one: a layer made of them is refused before it is
    // built, with the grid that would do.
    if (step < removeDist * (1.0 + 1e-9)) {
        const double most = std::floor(thickness / (removeDist * (1.0 + 1e-6)));
        throw TervanError(who + ": grid=" + std::to_string(steps) + " gives cells of " + StepNumber(step) +
                              " cm, not longer than the Remove.Dist of " + m.pdbName() + " (" +
                              StepNumber(removeDist) + " cm), which the grid update would remove; " +
                              (most >= 1.0 ? "give at most grid=" + std::to_string(static_cast<long>(most)) + " or "
                                           : std::string("give ")) +
                              "a smaller distance (pdbSet " + m.pdbName() + " Grid Remove.Dist)",
                          {"TERVAN", "TOPOGRAPHY"});
    }

    // The layer is built beside the column, the gas left as it is. Out of
    // memory, the layer and its points go again and nothing has changed.
    // Every node of the layer starts at zero. On a top layer of the
    // deposited material the repair joins the two meshes, and the node they
    // share takes the mean of its two values weighed by its share of each
    // side: the column's totals stay as they were.
    Mesh& layer = f.MakeBulk(m);
    Node* prev = nullptr;
    Coordinate* top = nullptr;
    std::unique_ptr<char[]> room;
    try {
        layer.InitAdapt(tcl_interp);
        prev = new Node(layer, p);
        for (double offset : offsets) {
            Location q = prev->position();
            q.x = p.x() - offset;
            auto* c = new Coordinate(f, q);
            Node* n = nullptr;
            try {
                n = new Node(layer, *c);
            } catch (...) {
                f.CoordDelete(*c);
                throw;
            }
            new Edge(layer, *n, *prev);
            prev = n;
        }
        Location up = prev->position();
        up.x -= 1000.0 * Location::epsilon;
        top = new Coordinate(f, up);
        room.reset(new char[(offsets.size() + 1) * kFinishBytesPerPoint]);
    } catch (const std::bad_alloc&) {
        if (top != nullptr) f.CoordDelete(*top);
        f.MeshDelete(layer);
        EntityPool::Trim();
        throw;
    }
    room.reset();
    GasCap(f, *prev->point(), top);
    Finish(f, &layer);
    ahead.Finish(tcl_interp != nullptr ? tcl_interp->interp() : nullptr);
}

// The mesh of the top layer: the last non-interface, non-gas mesh with a
// node on the surface point.
Mesh* TopMesh(FieldServer& f, const Coordinate& p) {
    Mesh* top = nullptr;
    for (Node* n : p.nodes()) {
        Mesh* m = n->mesh();
        if (m == nullptr || m == f.gasMesh() || m->kind() == Mesh::kInterface) continue;
        top = m;
    }
    return top;
}

}  // namespace

Node* SplitEdge(Edge& e, const Location& p) {
    ElementQueue queue(10);
    Node* n = e.Split(p, &queue);
    // The split edge stands in the queue; its Reduce makes the two halves.
    while (!queue.Empty()) {
        Element* head = queue.Head();
        queue.Delete();
        if (head != nullptr) head->Reduce(queue);
        queue.Verify();
    }
    return n;
}

void CheckColumnMemory(const std::string& command, long steps) {
    CheckMemory(command, "grid=" + std::to_string(steps) + " (a layer of " + std::to_string(steps + 1) + " points)",
                (static_cast<double>(steps) + 1.0) * kColumnBytesPerPoint);
}

void Dep1D(FieldServer& f, double thickness, int steps, const Material& m, const std::string& command) {
    Deposit(f, thickness, steps, m, command);
}

void Sputter1D(FieldServer& f, double thickness, int steps, const Material& m) {
    Deposit(f, thickness, steps, m, "sputter");
}

void Etch1D(FieldServer& f, double depth, const Material& m) {
    const std::vector<std::string> code = {"TERVAN", "TOPOGRAPHY"};
    if (!(depth >= 0.0)) throw TervanError("etch: the etch depth must not be negative", code);
    if (!std::isfinite(depth)) throw TervanError("etch: the etch depth must be finite", code);
    Coordinate& p = SurfacePoint(f, "etch");
    Mesh* top = TopMesh(f, p);
    if (top == nullptr) throw TervanError("etch: no material under the surface", code);
    if (!(FieldServer::RegionOf(*top) == m) || depth == 0.0) return;
    PdbReadAhead ahead;
    ReadStepSettings(ahead, f, nullptr);

    // The layer's ends: its nodes of smallest and largest x.
    Node* upper = nullptr;
    Node* lower = nullptr;
    for (Node* n : top->Nodes()) {
        if (n == nullptr) continue;
        if (upper == nullptr || n->position().x < upper->position().x) upper = n;
        if (lower == nullptr || n->position().x > lower->position().x) lower = n;
    }
    const double eps = Location::epsilon;
    const double t = p.x() + depth;
    if (t >= lower->position().x - eps) {
        // The whole layer goes; the column keeps at least one.
        int bulk = 0;
        for (Mesh* b : f.bulkMeshes())
            if (b != nullptr) ++bulk;
        if (bulk <= 1) {
            throw TervanError("etch: the etch would remove " + FieldServer::RegionOf(*top).pdbName() +
                                  ", the only layer of the column",
                              code);
        }
        Coordinate* bottom = lower->point();
        f.MeshDelete(*top);
        GasCap(f, *bottom);
        Finish(f, nullptr);
        ahead.Finish(tcl_interp != nullptr ? tcl_interp->interp() : nullptr);
        return;
    }

    top->RemoveBoundary();
    std::vector<Edge*> edges;
    for (Edge* e : top->Edges())
        if (e != nullptr) edges.push_back(e);
    Coordinate* surface = nullptr;
    for (Node* n : top->Nodes())
        if (n != nullptr && std::fabs(n->position().x - t) <= eps) surface = n->point();
    for (Edge* e : edges) {
        Node* a = e->head();
        Node* b = e->tail();
        const double xa = a->position().x, xb = b->position().x;
        if (surface == nullptr && (xa < t) != (xb < t)) {
            // The edge that straddles the new surface: split there, then
            // the piece above goes with the others.
            Node* n = SplitEdge(*e, Location(t, a->position().y, a->position().z));
            surface = n->point();
            Node* above = xa < t ? a : b;
            if (Edge* gone = n->EdgeMatch(*above)) top->ElementDelete(*gone);
            continue;
        }
        if (xa <= t + eps && xb <= t + eps) top->ElementDelete(*e);
    }
    // Nodes left without an edge lay above the new surface.
    std::vector<Node*> loose;
    for (Node* n : top->Nodes())
        if (n != nullptr && n->edgeList().count() == 0) loose.push_back(n);
    for (Node* n : loose) top->NodeDelete(*n);
    GasCap(f, *surface);
    Finish(f, top);
    ahead.Finish(tcl_interp != nullptr ? tcl_interp->interp() : nullptr);
}
