// KLU against UMFPACK (the system's two direct-solver classes) per
// factorisation and solve of a matrix whose values change between
// factorisations and whose pattern does not, as in a Newton iteration: the
// Jacobian shape of a 1D device (three unknowns per node), a 2D
// convection-diffusion grid and a 3D grid, at the 1D diode's size and
// around the sizes where the direct solver switches library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/KLU.h"
#include "math/UMF.h"

namespace {

// The pattern's values shifted by s on the diagonal.
std::vector<Entry> Shifted(std::vector<Entry> e, double s) {
    for (Entry& x : e)
        if (x.r == x.c) x.v += s;
    return e;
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
        Load(A[k], n,
             kind == 0   ? DeviceOperator(n / 3, 0.01 * k)
             : kind == 1 ? Shifted(GridOperator(m, 0.2), 0.01 * k)
                         : Shifted(GridOperator3(m, 0.2), 0.01 * k));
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
