// Data fields and point location on a growing 2D structure: a triangle mesh
// grown to N nodes while ten real node fields exist (every new element takes
// a value slot in all of them, every slot growth resizes all of them); then
// the oct tree built over it and 10^6 random points located.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"

namespace {

// A square of (n+1)^2 nodes and 2 n^2 triangles, built row by row.
void Grow(FieldServer& f, Mesh& m, int n) {
    std::vector<Node*> prev(static_cast<size_t>(n + 1)), cur(static_cast<size_t>(n + 1));
    for (int j = 0; j <= n; ++j) prev[static_cast<size_t>(j)] = new Node(m, *new Coordinate(f, 0.0, j / double(n), 0.0));
    for (int i = 1; i <= n; ++i) {
        for (int j = 0; j <= n; ++j)
            cur[static_cast<size_t>(j)] = new Node(m, *new Coordinate(f, i / double(n), j / double(n), 0.0));
        for (int j = 0; j < n; ++j) {
            size_t a = static_cast<size_t>(j), b = a + 1;
            new Tri(m, *prev[a], *cur[a], *cur[b]);
            new Tri(m, *prev[a], *cur[b], *prev[b]);
        }
        prev.swap(cur);
    }
}

void BM_GrowWithTenFields(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    long nodes = static_cast<long>(n + 1) * (n + 1);
    for (auto _ : state) {
        state.PauseTiming();
        FieldServer* f = new FieldServer("Grow");
        f->SetDimension(2);
        Mesh& m = f->MakeBulk(*MakeMaterial("Silicon"));
        for (int k = 0; k < 10; ++k) new RealData(*f, Element::kNode, nullptr);
        state.ResumeTiming();
        Grow(*f, m, n);
        state.PauseTiming();
        delete f;
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// About 10^4, 10^5 and 10^6 nodes.
BENCHMARK(BM_GrowWithTenFields)->Arg(99)->Arg(315)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Located {
    Located(int n) : f("Locate") {
        f.SetDimension(2);
        Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
        Grow(f, m, n);
    }
    FieldServer f;
};

void BM_OctTreeBuild(benchmark::State& state) {
    Located s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.f.SetStale();
        benchmark::DoNotOptimize(&s.f.GetOctTree());
    }
    state.counters["triangles"] = 2.0 * state.range(0) * state.range(0);
}
BENCHMARK(BM_OctTreeBuild)->Arg(99)->Arg(315)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MillionQueries(benchmark::State& state) {
    Located s(static_cast<int>(state.range(0)));
    OctTree& tree = s.f.GetOctTree();
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> in(-0.05, 1.05);
    std::vector<Location> points;
    for (int i = 0; i < 1000000; ++i) points.emplace_back(in(gen), in(gen), 0.0);
    long found = 0;
    for (auto _ : state)
        for (const Location& p : points) found += tree.GetElementAt(p) != nullptr;
    state.counters["found"] = static_cast<double>(found);
    state.counters["per_query"] = benchmark::Counter(1e6 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["depth"] = tree.Depth();
}
BENCHMARK(BM_MillionQueries)->Arg(99)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
