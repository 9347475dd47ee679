// The dense solves of the quantum commands beside bare LAPACK on the same
// matrices: the symmetric eigensolves of `schro` (the whole command is
// timed by bench/schro_bench.tcl against BM_DsyevBare and BM_DsyevxBare
// here), one `bdg` iteration (diagonalisation, pair amplitudes, bond
// currents, plane sums) against bare zheevd, and the `kp` object's
// construction and one plot redraw's band evaluations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "device/Bdg.h"
#include "device/KP.h"
#include "device/Lapack.h"

namespace {

// The scaled operator of a uniform 1D well of n nodes, as `schro` hands it
// to LAPACK.
std::vector<double> Well(int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        a[static_cast<size_t>(i) * n + i] = (i == 0 || i == n - 1) ? 2.0 : 4.0;
        if (i + 1 < n) a[static_cast<size_t>(i) * n + i + 1] = a[static_cast<size_t>(i + 1) * n + i] = -2.0;
    }
    return a;
}

void BM_DsyevBare(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0));
    const std::vector<double> a0 = Well(n);
    std::vector<double> w(n), work(1);
    int lwork = -1, info = 0;
    std::vector<double> a = a0;
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    lwork = static_cast<int>(work[0]);
    work.resize(lwork);
    for (auto _ : s) {
        a = a0;
        dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    }
}

void BM_DsyevxBare(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0)), m = 4;
    const std::vector<double> a0 = Well(n);
    std::vector<double> w(n), z(static_cast<size_t>(n) * m), work(8 * static_cast<size_t>(n));
    std::vector<int> iwork(5 * static_cast<size_t>(n)), ifail(n);
    const double vl = 0, vu = 0, tol = -1;
    const int il = 1, lwork = 8 * n;
    int found = 0, info = 0;
    for (auto _ : s) {
        std::vector<double> a = a0;
        dsyevx_("V", "I", "U", &n, a.data(), &n, &vl, &vu, &il, &m, &tol, &found, w.data(), z.data(), &n,
                work.data(), &lwork, iwork.data(), ifail.data(), &info);
    }
}

// A chain of atoms 0.9 lattice constants apart with a pair potential.
std::vector<BdgAtom> Chain(int n) {
    std::vector<BdgAtom> atoms(n);
    for (int i = 0; i < n; ++i) {
        atoms[i].x = 0.9 * 3.3079 * i;
        atoms[i].mu = 0.5;
        atoms[i].del = 0.1;
    }
    return atoms;
}

void BM_BdgIteration(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0));
    BdgParameters p;
    const std::vector<BdgAtom> atoms = Chain(n);
    const double lo[3] = {0, 0, 0}, hi[3] = {atoms.back().x, 0, 0};
    BdgMatrix H = AssembleBdg(atoms, p, lo, hi);
    for (auto _ : s) {
        BdgSolution sol = SolveBdg(H, p);
        RecomputeDiagonal(H, atoms, sol, p);
        benchmark::DoNotOptimize(PlaneCurrents(atoms, sol.current));
        benchmark::DoNotOptimize(PairSum(H));
    }
}

void BM_ZheevdBare(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0)), m = 2 * n;
    BdgParameters p;
    const std::vector<BdgAtom> atoms = Chain(n);
    const double lo[3] = {0, 0, 0}, hi[3] = {atoms.back().x, 0, 0};
    const BdgMatrix H = AssembleBdg(atoms, p, lo, hi);
    std::vector<std::complex<double>> a0(static_cast<size_t>(m) * m);
    for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r) a0[static_cast<size_t>(c) * m + r] = H(r, c);
    int lwork = m * m + 2 * m, lrwork = 2 * m * m + 5 * m + 1, liwork = 5 * m + 3, info = 0;
    std::vector<std::complex<double>> work(lwork);
    std::vector<double> rwork(lrwork), w(m);
    std::vector<int> iwork(liwork);
    for (auto _ : s) {
        std::vector<std::complex<double>> a = a0;
        zheevd_("V", "L", &m, a.data(), &m, w.data(), work.data(), &lwork, rwork.data(), &lrwork, iwork.data(),
                &liwork, &info);
    }
}

void BM_KPConstruction(benchmark::State& s) {
    for (auto _ : s) {
        KP kp(0.025, KPParameters{}, "(001)<100>", "", 600, 600);
        benchmark::DoNotOptimize(kp.nvTotal);
    }
}

// The band evaluations and interpolations of one plot redraw (1 + 1891 x 4
// model evaluations, 5673 interpolations); the canvas commands excluded.
void BM_KPRedrawBands(benchmark::State& s) {
    KP kp(0.025, KPParameters{}, "(001)<100>", "", 600, 600);
    const double pi = kp.pi;
    double kg[5], table[3][5];
    for (int i = 0; i < 5; ++i) kg[i] = 0.4 * pi * i * 0.25;
    for (auto _ : s) {
        const BandEnergies E0 = kp.findEigen(Kvec{});
        for (int b = 0; b < 3; ++b) table[b][0] = E0[2 * b];
        double sum = 0;
        radialKSpaceSweep([&](const Kvec& u, double, double) {
            for (int i = 1; i < 5; ++i) {
                const BandEnergies E = kp.findEigen(Kvec{kg[i] * u.x, kg[i] * u.y, kg[i] * u.z});
                for (int b = 0; b < 3; ++b) table[b][i] = E[2 * b];
            }
            for (int b = 0; b < 3; ++b) sum += interpolate(table[b][0] + 0.025, 5, table[b], kg);
        });
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_DsyevBare)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsyevxBare)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BdgIteration)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZheevdBare)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KPConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KPRedrawBands)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
