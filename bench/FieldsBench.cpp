// Data fields and point location on a growing 2D structure: a triangle mesh
// grown to N nodes while ten real node fields exist (every new element takes
// a value slot in all of them, every slot growth resizes all of them); then
// the oct tree built over it and 10^6 random points located, by the tree
// and by the search that asks every element of the leaf.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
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

// The search as the tree defines it, through its public view: every
// element of the leaf asked for its containment measure. The peer of
// GetElementAt, which passes over the elements whose box is far from the
// point and must give the same answers.
Element* SpecifiedSearch(const OctTree& t, const Location& p) {
    double best = Location::epsilon;
    if (t.divided()) {
        const OctTree* next = nullptr;
        for (const OctTree* c : t.children()) {
            double v = c->Contains(p);
            if (v < best) {
                best = v;
                next = c;
            }
        }
        return next != nullptr ? SpecifiedSearch(*next, p) : nullptr;
    }
    Element* answer = nullptr;
    for (Element* e : t.elements()) {
        double v = e->Contains(p);
        if (v < best) {
            best = v;
            answer = e;
        }
    }
    return answer;
}

// One structure per size, shared by both searches (the larger takes
// seconds to build), with the same 10^6 points.
struct Queries {
    explicit Queries(int n) : s(n) {
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> in(-0.05, 1.05);
        for (int i = 0; i < 1000000; ++i) points.emplace_back(in(gen), in(gen), 0.0);
    }
    Located s;
    std::vector<Location> points;
};

Queries& QueriesOf(int n) {
    static std::map<int, std::unique_ptr<Queries>> made;
    auto& q = made[n];
    if (!q) q = std::make_unique<Queries>(n);
    return *q;
}

void RunQueries(benchmark::State& state, bool specified) {
    Queries& q = QueriesOf(static_cast<int>(state.range(0)));
    OctTree& tree = q.s.f.GetOctTree();
    long found = 0;
    for (auto _ : state)
        for (const Location& p : q.points)
            found += (specified ? SpecifiedSearch(tree, p) : tree.GetElementAt(p)) != nullptr;
    state.counters["found"] = static_cast<double>(found);
    state.counters["per_query"] = benchmark::Counter(1e6 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["depth"] = tree.Depth();
    state.counters["triangles"] = 2.0 * state.range(0) * state.range(0);
}

void BM_MillionQueries(benchmark::State& state) { RunQueries(state, false); }
void BM_MillionQueriesSpecified(benchmark::State& state) { RunQueries(state, true); }
BENCHMARK(BM_MillionQueriesSpecified)->Arg(99)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionQueries)->Arg(99)->Arg(999)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
