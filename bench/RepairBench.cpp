// The repair pass on a square of triangles with n x n points (10^4 to 10^6
// nodes) and a real node field: as two silicon halves that meet along the
// middle line and that the pass glues into one (BM_RepairGlue), against
// the same cells as one mesh, where the pass has nothing to merge
// (BM_RepairWhole, the floor). Time per node; both must stay flat as the
// mesh grows, and their ratio is the price of the merge.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Output.h"

namespace {

// Points (i, j) for i, j in [0, n); the cells with j < n/2 go to a, the
// others to b, each mesh making its own nodes on the shared points.
void Build(FieldServer& f, Mesh& a, Mesh& b, int n) {
    std::vector<Coordinate*> pts(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) pts[static_cast<size_t>(j) * n + i] = new Coordinate(f, i, j, 0);
    std::vector<Node*> na(pts.size(), nullptr), nb(pts.size(), nullptr);
    auto node = [&](Mesh& m, int i, int j) -> Node& {
        size_t at = static_cast<size_t>(j) * n + i;
        std::vector<Node*>& v = &m == &a ? na : nb;
        if (v[at] == nullptr) v[at] = new Node(m, *pts[at]);
        return *v[at];
    };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            Mesh& m = j < n / 2 ? a : b;
            Node& p = node(m, i, j);
            Node& q = node(m, i + 1, j);
            Node& r = node(m, i + 1, j + 1);
            Node& s = node(m, i, j + 1);
            new Tri(m, p, q, r);
            new Tri(m, p, r, s);
        }
    auto* dop = new RealData(f, Element::kNode, "Dop");
    for (Mesh* m : {&a, &b})
        for (Node* nd : m->Nodes()) (*dop)[*nd] = nd->point()->x();
}

void Repair(benchmark::State& state, bool halves) {
    out::Capture quiet;
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<FieldServer>("bench");
        f->SetDimension(2);
        Material* si = MakeMaterial("Silicon");
        Mesh& a = f->MakeBulk(*si);
        Mesh& b = halves ? f->MakeBulk(*si) : a;
        Build(*f, a, b, n);
        state.ResumeTiming();
        f->CleanandRepair();
        state.PauseTiming();
        if (f->bulkMeshes().count() != 1) state.SkipWithError("the halves were not merged");
        f.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(n) * n;
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_RepairGlue(benchmark::State& state) { Repair(state, true); }
void BM_RepairWhole(benchmark::State& state) { Repair(state, false); }

}  // namespace

BENCHMARK(BM_RepairGlue)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairWhole)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
