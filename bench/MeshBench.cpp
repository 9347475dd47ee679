// Building region meshes: a 2D structure of triangles and a 3D structure of
// tetrahedra, each in two materials, with their boundary shells and the
// interface mesh between the materials (MakeInterfaces). Time and resident
// memory per element; both must stay flat as the element count grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Output.h"

namespace {

// Resident memory of the process in bytes.
double ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Nodes of one mesh on a lattice of points, made on first use.
class Lattice {
public:
    Lattice(FieldServer& f, int nx, int ny, int nz) : f_(f), nx_(nx), ny_(ny), nz_(nz) {
        points_.assign(static_cast<size_t>(nx + 1) * (ny + 1) * (nz + 1), nullptr);
    }
    Node& At(Mesh& m, std::vector<Node*>& nodes, int i, int j, int k) {
        size_t at = (static_cast<size_t>(i) * (ny_ + 1) + j) * (nz_ + 1) + k;
        if (nodes.empty()) nodes.assign(points_.size(), nullptr);
        if (nodes[at] == nullptr) {
            if (points_[at] == nullptr)
                points_[at] = new Coordinate(f_, static_cast<double>(i) / nx_, static_cast<double>(j) / ny_,
                                             nz_ > 0 ? static_cast<double>(k) / nz_ : 0.0);
            nodes[at] = new Node(m, *points_[at]);
        }
        return *nodes[at];
    }

private:
    FieldServer& f_;
    int nx_, ny_, nz_;
    std::vector<Coordinate*> points_;
};

// n by n cells of two triangles; the first half in x oxide, the rest silicon.
long Build2D(FieldServer& f, int n) {
    f.SetDimension(2);
    Mesh& ox = f.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& si = f.MakeBulk(*MakeMaterial("Silicon"));
    Lattice lat(f, n, n, 0);
    std::vector<Node*> nox, nsi;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            bool lower = i < n / 2;
            Mesh& m = lower ? ox : si;
            std::vector<Node*>& nodes = lower ? nox : nsi;
            Node& a = lat.At(m, nodes, i, j, 0);
            Node& b = lat.At(m, nodes, i + 1, j, 0);
            Node& c = lat.At(m, nodes, i + 1, j + 1, 0);
            Node& d = lat.At(m, nodes, i, j + 1, 0);
            new Tri(m, a, b, c);
            new Tri(m, a, c, d);
        }
    f.MakeInterfaces();
    return 2L * n * n;
}

// n^3 cells of six tetrahedra; the first half in x oxide, the rest silicon.
long Build3D(FieldServer& f, int n) {
    f.SetDimension(3);
    Mesh& ox = f.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& si = f.MakeBulk(*MakeMaterial("Silicon"));
    Lattice lat(f, n, n, n);
    std::vector<Node*> nox, nsi;
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                bool lower = i < n / 2;
                Mesh& m = lower ? ox : si;
                std::vector<Node*>& nodes = lower ? nox : nsi;
                for (const auto& p : perm) {
                    int v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
                    v[1][p[0]] = 1;
                    v[2][p[0]] = 1;
                    v[2][p[1]] = 1;
                    Node* q[4];
                    for (int c = 0; c < 4; ++c) q[c] = &lat.At(m, nodes, i + v[c][0], j + v[c][1], k + v[c][2]);
                    new Tet(m, *q[0], *q[1], *q[2], *q[3]);
                }
            }
    f.MakeInterfaces();
    return 6L * n * n * n;
}

template <long (*Build)(FieldServer&, int)>
void BM_Build(benchmark::State& state) {
    out::Capture quiet;  // "Interface Name ..."
    int n = static_cast<int>(state.range(0));
    long elements = 0;
    double bytes = 0.0;
    for (auto _ : state) {
        double before = ResidentBytes();
        FieldServer* f = new FieldServer("Bench");
        elements = Build(*f, n);
        bytes = ResidentBytes() - before;
        state.PauseTiming();
        delete f;
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_element"] = bytes / static_cast<double>(elements);
}

// 2 n^2 triangles: about 10^4, 10^5 and 10^6.
BENCHMARK_TEMPLATE(BM_Build, Build2D)->Name("BM_Triangles2D")->Arg(71)->Arg(224)->Arg(707)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// 6 n^3 tetrahedra: about 10^4, 10^5 and 10^6.
BENCHMARK_TEMPLATE(BM_Build, Build3D)->Name("BM_Tetrahedra3D")->Arg(12)->Arg(26)->Arg(55)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
