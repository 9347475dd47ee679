// One Newton-iteration linear solve on 2D 5-point Laplacians of 10^4 to
// 10^6 unknowns: the load-plan replay of the whole matrix, the UMF
// factorisation (symbolic analysis reused) and one solve, against
// umfpack_di_numeric + umfpack_di_solve called directly on the same
// compressed arrays; compare the two times of one size. The counter
// "allocs" counts heap allocations per replayed load (must be 0), and
// "symbolic" the symbolic analyses of the whole run (must be 1).
#include <benchmark/benchmark.h>
#include <umfpack.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "math/CompressedMatrix.h"
#include "math/IntBlock.h"
#include "math/UMF.h"
#include "math/Vector.h"
#include "shell/Output.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replaced allocator counts every allocation. GCC takes malloc inside a
// replaced operator new for a mismatch with the deletes below; it is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The Laplacian's entries as an assembly hands them in: blocks of 256.
struct Batch {
    IntBlock rows{256}, cols{256};
    VectorStatic values{256};
};

std::vector<std::unique_ptr<Batch>> Batches(int m) {
    std::vector<std::unique_ptr<Batch>> out;
    auto id = [m](int i, int j) { return i * m + j + 1; };
    std::vector<int> rr, cc;
    std::vector<double> vv;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            int r = id(i, j);
            rr.push_back(r), cc.push_back(r), vv.push_back(4.0);
            if (i > 0) rr.push_back(r), cc.push_back(id(i - 1, j)), vv.push_back(-1.0);
            if (i < m - 1) rr.push_back(r), cc.push_back(id(i + 1, j)), vv.push_back(-1.0);
            if (j > 0) rr.push_back(r), cc.push_back(id(i, j - 1)), vv.push_back(-1.0);
            if (j < m - 1) rr.push_back(r), cc.push_back(id(i, j + 1)), vv.push_back(-1.0);
        }
    for (size_t s = 0; s < rr.size(); s += 256) {
        int n = static_cast<int>(std::min<size_t>(256, rr.size() - s));
        auto batch = std::make_unique<Batch>();
        batch->rows = IntBlock(n);
        batch->cols = IntBlock(n);
        batch->values.ReSize(n);
        for (int q = 0; q < n; ++q) {
            batch->rows[q + 1] = rr[s + q];
            batch->cols[q + 1] = cc[s + q];
            batch->values[q] = vv[s + q];
        }
        out.push_back(std::move(batch));
    }
    return out;
}

void LoadAll(CompColMatrix& A, long n, const std::vector<std::unique_ptr<Batch>>& batches) {
    A.InitializeLoad(n, 5 * n);
    for (const auto& b : batches) A.AddElement(b->rows, b->cols, b->values);
    A.FinishLoad();
}

void BM_TervanSolve(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const long n = static_cast<long>(m) * m;
    auto batches = Batches(m);
    CompColMatrix A(0);
    UMF M;
    out::Capture quiet;
    LoadAll(A, n, batches);  // the recording load
    M.NewMatrix(A);          // the symbolic analysis, once
    VectorDynamic b(static_cast<int>(n)), x(static_cast<int>(n));
    b = 1.0;
    long allocs = 0, replays = 0;
    for (auto _ : state) {
        long before = allocations.load();
        LoadAll(A, n, batches);
        allocs += allocations.load() - before;
        ++replays;
        M.NewMatrix(A);
        M.solve(x, b);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["allocs"] = static_cast<double>(allocs) / replays;
    state.counters["symbolic"] = static_cast<double>(M.symbolicCount());
}

// The replayed load alone: the part of BM_TervanSolve that a direct call of
// UMFPACK does not have (besides UMF's copy of the arrays).
void BM_Replay(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const long n = static_cast<long>(m) * m;
    auto batches = Batches(m);
    CompColMatrix A(0);
    LoadAll(A, n, batches);
    for (auto _ : state) LoadAll(A, n, batches);
    state.counters["records"] = static_cast<double>(A.recordCount());
}

void BM_DirectUmfpack(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0));
    const long n = static_cast<long>(m) * m;
    auto batches = Batches(m);
    CompColMatrix A(0);
    LoadAll(A, n, batches);
    const int nn = static_cast<int>(n), nnz = static_cast<int>(A.entryCount());
    std::vector<int> Ap(nn + 1), Ai(nnz);
    std::vector<double> Ax(nnz), b(nn, 1.0), x(nn);
    for (int k = 0; k <= nn; ++k) Ap[k] = static_cast<int>(A.pointer(k + 1) - 1);
    for (int p = 0; p < nnz; ++p) {
        Ai[p] = static_cast<int>(A.rowIndex(p + 1) - 1);
        Ax[p] = A.value(p + 1);
    }
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_IRSTEP] = 0;
    void *symbolic = nullptr, *numeric = nullptr;
    umfpack_di_symbolic(nn, nn, Ap.data(), Ai.data(), Ax.data(), &symbolic, control, info);
    for (auto _ : state) {
        umfpack_di_free_numeric(&numeric);
        umfpack_di_numeric(Ap.data(), Ai.data(), Ax.data(), symbolic, &numeric, control, info);
        umfpack_di_solve(UMFPACK_A, Ap.data(), Ai.data(), Ax.data(), x.data(), b.data(), numeric, control, info);
        benchmark::DoNotOptimize(x.data());
    }
    umfpack_di_free_numeric(&numeric);
    umfpack_di_free_symbolic(&symbolic);
}

}  // namespace

// 10^4, 10^5 and 10^6 unknowns.
BENCHMARK(BM_DirectUmfpack)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Replay)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TervanSolve)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
