// Refinement: a 2D region of triangles and a 3D region of tetrahedra in
// which every third edge is split at its midpoint, then every cell is
// queued and reduced as the repair pass does. Time per cell made; it must
// stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Output.h"

namespace {

// Cells that meet at a grid point must share one Node, so a node is made on first use and found
// again through its slot. i runs fastest: with nx = ny = 25, point (1, 2, 0) lands in slot (0 * 26
// + 2) * 26 + 1 = 53.
Node& At(FieldServer& f, Mesh& m, std::vector<Node*>& nodes, int nx, int ny, int i, int j, int k) {
    size_t at = (static_cast<size_t>(k) * (ny + 1) + j) * (nx + 1) + i;
    if (nodes[at] == nullptr) nodes[at] = new Node(m, *new Coordinate(f, i, j, k));
    return *nodes[at];
}

void Build2D(FieldServer& f, Mesh& m, int n) {
    std::vector<Node*> nodes(static_cast<size_t>(n + 1) * (n + 1), nullptr);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Node& a = At(f, m, nodes, n, n, i, j, 0);
            Node& b = At(f, m, nodes, n, n, i + 1, j, 0);
            Node& c = At(f, m, nodes, n, n, i + 1, j + 1, 0);
            Node& d = At(f, m, nodes, n, n, i, j + 1, 0);
            // Both triangles share the diagonal a-c and run counterclockwise in (i, j).
            new Tri(m, a, b, c);
            new Tri(m, a, c, d);
        }
}

void Build3D(FieldServer& f, Mesh& m, int n) {
    std::vector<Node*> nodes(static_cast<size_t>(n + 1) * (n + 1) * (n + 1), nullptr);
    // Each order of the three axes gives one tetrahedron, a walk along cube edges from corner
    // (0,0,0) to (1,1,1). For {1, 0, 2} the corners are 000, 010, 110, 111. All six share that
    // diagonal, and since every cube is cut alike, the triangles on a face between two cubes
    // match.
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (const auto& p : perm) {
                    int v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
                    v[1][p[0]] = 1;
                    v[2][p[0]] = 1;
                    v[2][p[1]] = 1;
                    Node* c[4];
                    for (int q = 0; q < 4; ++q) c[q] = &At(f, m, nodes, n, n, i + v[q][0], j + v[q][1], k + v[q][2]);
                    new Tet(m, *c[0], *c[1], *c[2], *c[3]);
                }
}

void Refine(benchmark::State& state, int dim) {
    out::Capture quiet;
    int n = static_cast<int>(state.range(0));
    double made = 0.0;
    std::unique_ptr<FieldServer> f;
    for (auto _ : state) {
        state.PauseTiming();
        // Destroys the previous iteration's server before the next is built, with the clock
        // stopped.
        f.reset();
        f = std::make_unique<FieldServer>("refine");
        f->SetDimension(dim);
        Mesh& m = f->MakeBulk(*MakeMaterial("Silicon"));
        if (dim == 2) Build2D(*f, m, n);
        else Build3D(*f, m, n);
        // Edges 0, 3, 6 and so on are gathered first, so that splitting does not disturb the list
        // being walked.
        std::vector<Edge*> picked;
        int k = 0;
        for (Edge* e : m.Edges())
            if (k++ % 3 == 0) picked.push_back(e);
        state.ResumeTiming();
        for (Edge* e : picked) e->Split(e->position(), nullptr);
        ElementQueue q(4096);
        ElementIter it = m.elements();
        while (++it) q.Add(*it.current());
        while (!q.Empty()) {
            // The head leaves the queue before Reduce, which is handed the same queue; the loop
            // therefore runs until the queue is empty, not for a fixed count. Null entries are
            // skipped.
            Element* e = q.Head();
            q.Delete();
            if (e != nullptr) e->Reduce(q);
        }
        made = m.ElementCount();
    }
    state.counters["cells"] = made;
    // Inverted rate, so seconds per cell of the final mesh: 3000 cells in 6 ms read as 2 us.
    state.counters["per_cell"] = benchmark::Counter(made, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

void Refine2D(benchmark::State& state) { Refine(state, 2); }
void Refine3D(benchmark::State& state) { Refine(state, 3); }

}  // namespace

// Starts from 2n^2 triangles: 1250, 5000 and 20000.
BENCHMARK(Refine2D)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
// Starts from 6n^3 tetrahedra: 750, 6000 and 20250.
BENCHMARK(Refine3D)->Arg(5)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
