#include "topography/OneDim.h"

#include <cmath>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/MemoryBudget.h"
#include "topography/TopoStep.h"

namespace {

// Bytes a point of a one-dimensional layer takes (its node, coordinate,
// edge, boundary and field slots), rounded down as for the grids of init.
constexpr double kColumnBytesPerPoint = 300.0;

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
// by a thousand point tolerances.
void GasCap(FieldServer& f, Coordinate& surface) {
    Mesh& gas = f.gas();
    gas.clear();
    Node* low = new Node(gas, surface);
    Location up = surface;
    up.x -= 1000.0 * Location::epsilon;
    Node* high = new Node(gas, *new Coordinate(f, up));
    new Edge(gas, *low, *high);
}

void Finish(FieldServer& f, Mesh* changed) {
    f.gas().BuildBoundary();
    if (changed != nullptr) changed->BuildBoundary();
    f.StoreLocations();
    StepGridUpdate(f);
}

void Deposit(FieldServer& f, double thickness, int steps, const Material& m, const std::string& who) {
    if (steps < 1) throw TervanError(who + ": grid must be at least 1", {"TERVAN", "TOPOGRAPHY"});
    CheckColumnMemory(who, steps);
    if (!(thickness >= 0.0)) {
        throw TervanError(who + ": the thickness to deposit must not be negative", {"TERVAN", "TOPOGRAPHY"});
    }
    Coordinate& p = SurfacePoint(f, who);
    if (thickness == 0.0) return;
    // Every point of the layer and its gas cap must be a number apart from
    // the one under it; checked before anything changes.
    const double step = thickness / steps;
    double below = p.x();
    for (int i = 1; i <= steps + 1; ++i) {
        const double x = below - (i <= steps ? step : 1000.0 * Location::epsilon);
        if (!std::isfinite(x) || !(x < below)) {
            throw TervanError(who + ": a layer " + StepNumber(thickness) + " cm thick in " + std::to_string(steps) +
                                  " steps cannot be represented on the column",
                              {"TERVAN", "TOPOGRAPHY"});
        }
        below = x;
    }
    f.gas().clear();
    Mesh& layer = f.MakeBulk(m);
    PrepareAdapt(f);
    Node* prev = new Node(layer, p);
    for (int i = 0; i < steps; ++i) {
        Location q = prev->position();
        q.x -= step;
        Node* n = new Node(layer, *new Coordinate(f, q));
        new Edge(layer, *n, *prev);
        prev = n;
    }
    GasCap(f, *prev->point());
    Finish(f, &layer);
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

void Dep1D(FieldServer& f, double thickness, int steps, const Material& m) {
    Deposit(f, thickness, steps, m, "Dep1D");
}

void Sputter1D(FieldServer& f, double thickness, int steps, const Material& m) {
    Deposit(f, thickness, steps, m, "Sputter1D");
}

void Etch1D(FieldServer& f, double depth, const Material& m) {
    const std::vector<std::string> code = {"TERVAN", "TOPOGRAPHY"};
    if (!(depth >= 0.0)) throw TervanError("Etch1D: the etch depth must not be negative", code);
    if (!std::isfinite(depth)) throw TervanError("Etch1D: the etch depth must be finite", code);
    Coordinate& p = SurfacePoint(f, "Etch1D");
    Mesh* top = TopMesh(f, p);
    if (top == nullptr) throw TervanError("Etch1D: no material under the surface", code);
    if (!(FieldServer::RegionOf(*top) == m) || depth == 0.0) return;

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
            throw TervanError("Etch1D: the etch would remove " + FieldServer::RegionOf(*top).pdbName() +
                                  ", the only layer of the column",
                              code);
        }
        Coordinate* bottom = lower->point();
        f.MeshDelete(*top);
        GasCap(f, *bottom);
        Finish(f, nullptr);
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
}
