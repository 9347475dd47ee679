// KLU against UMFPACK (the system's two direct-solver classes) per
// factorisation and solve of a matrix whose values change between
// factorisations and whose pattern does not, as in a Newton iteration: the
// Jacobian shape of a 1D device (three unknowns per node) and a 2D
// convection-diffusion grid, at the 1D diode's size and near the size where
// the direct solver switches library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "math/CompressedMatrix.h"
#include "math/IntBlock.h"
#include "math/KLU.h"
#include "math/UMF.h"

namespace {

struct Triplet {
    int r, c;
    double v;
};

std::vector<Triplet> Device(int nodes, double s) {
    std::vector<Triplet> e;
    for (int i = 0; i < nodes; ++i) {
        double carrier = std::exp(20.0 * std::sin(0.37 * i + s));
        for (int a = 0; a < 3; ++a) {
            int r = 3 * i + a + 1;
            double scale = a == 0 ? 1.0 : carrier;
            for (int b = 0; b < 3; ++b) e.push_back({r, 3 * i + b + 1, scale * (a == b ? 4.0 + s : 0.3 * (a - b))});
            if (i > 0) e.push_back({r, 3 * (i - 1) + a + 1, -scale * (1.0 + 0.2 * a)});
            if (i < nodes - 1) e.push_back({r, 3 * (i + 1) + a + 1, -scale * (1.0 - 0.2 * a)});
        }
    }
    return e;
}

std::vector<Triplet> Grid(int m, double s) {
    std::vector<Triplet> e;
    auto id = [m](int i, int j) { return i * m + j + 1; };
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            int k = id(i, j);
            e.push_back({k, k, 4.0 + s});
            if (i > 0) e.push_back({k, id(i - 1, j), -1.0});
            if (i < m - 1) e.push_back({k, id(i + 1, j), -1.0});
            if (j > 0) e.push_back({k, id(i, j - 1), -1.2});
            if (j < m - 1) e.push_back({k, id(i, j + 1), -0.8});
        }
    return e;
}

std::vector<Triplet> Grid3(int m, double s) {
    std::vector<Triplet> e;
    auto id = [m](int i, int j, int l) { return (i * m + j) * m + l + 1; };
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int l = 0; l < m; ++l) {
                int k = id(i, j, l);
                e.push_back({k, k, 6.0 + s});
                if (i > 0) e.push_back({k, id(i - 1, j, l), -1.0});
                if (i < m - 1) e.push_back({k, id(i + 1, j, l), -1.0});
                if (j > 0) e.push_back({k, id(i, j - 1, l), -1.0});
                if (j < m - 1) e.push_back({k, id(i, j + 1, l), -1.0});
                if (l > 0) e.push_back({k, id(i, j, l - 1), -1.2});
                if (l < m - 1) e.push_back({k, id(i, j, l + 1), -0.8});
            }
    return e;
}

void Load(CompColMatrix& A, int n, const std::vector<Triplet>& e) {
    A.InitializeLoad(n, 0);
    IntBlock rows(1), cols(1);
    VectorStatic vals(1);
    for (const Triplet& t : e) {
        rows[1] = t.r, cols[1] = t.c, vals[0] = t.v;
        A.AddElement(rows, cols, vals);
    }
    A.FinishLoad();
}

// range(0): 0 device, 1 2D grid, 2 3D grid; range(1): unknowns (about).
template <class Solver>
void FactorSolve(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const int m = static_cast<int>(std::lround(kind == 2 ? std::cbrt(size) : std::sqrt(size)));
    const int n = kind == 0 ? 3 * (size / 3) : kind == 1 ? m * m : m * m * m;
    CompColMatrix A[2] = {CompColMatrix(0), CompColMatrix(0)};
    for (int k = 0; k < 2; ++k)
        Load(A[k], n, kind == 0 ? Device(n / 3, 0.01 * k) : kind == 1 ? Grid(m, 0.01 * k) : Grid3(m, 0.01 * k));
    Solver M;
    VectorDynamic b(n), x(n);
    b = 1.0;
    M.NewMatrix(A[1]);
    int k = 0;
    for (auto _ : state) {
        M.NewMatrix(A[k]);
        M.solve(x, b);
        benchmark::DoNotOptimize(x.data());
        k ^= 1;
    }
    state.counters["unknowns"] = n;
    if constexpr (std::is_same_v<Solver, KLU>) state.counters["fill"] = M.Analyse(A[0]);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({0, 1779})->Args({0, 20001})->Args({1, 1764})->Args({1, 19881})->Args({1, 40000})->Args({1, 90000})->Args({2, 1000})->Args({2, 3375})->Args({2, 8000})->Args({2, 27000})
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(FactorSolve, KLU)->Apply(Sizes);
BENCHMARK_TEMPLATE(FactorSolve, UMF)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
