// The numbers read off along cut lines: the merging of the plot copy's grid
// lines to 500 per axis (against the direct rule, one scan per merge); the
// samples, values and tables of a cut line through a 2D structure of 10^4
// to 10^6 nodes; and the profile reader on files of 10^4 to 10^6 lines.
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "pde/PlotVariable.h"
#include "plot/CutLine.h"
#include "plot/CutTables.h"
#include "plot/PlotWindow.h"
#include "plot/XSection.h"
#include "plot/PlotCopy.h"
#include "plot/PlotLine.h"
#include "plot/Profile.h"
#include "shell/Options.h"
#include "shell/TclInterp.h"

namespace {

// n distinct sorted coordinates with uneven gaps.
std::vector<double> Coordinates(long n) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    double x = 0.0;
    for (double& c : v) c = (x += u(gen));
    return v;
}

void BM_ShortenTo500(benchmark::State& state) {
    std::vector<double> base = Coordinates(state.range(0));
    for (auto _ : state) {
        std::vector<double> v = base;
        Shorten(v, kPlotLinesMax);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ShortenTo500)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

// The rule as stated: find the first smallest gap, merge, repeat.
void BM_ShortenDirectTo500(benchmark::State& state) {
    std::vector<double> base = Coordinates(state.range(0));
    std::vector<double> fast = base;
    Shorten(fast, kPlotLinesMax);
    for (auto _ : state) {
        std::vector<double> v = base;
        ShortenDirect(v, kPlotLinesMax);
        if (v != fast) state.SkipWithError("the two merges differ");
        benchmark::DoNotOptimize(v.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ShortenDirectTo500)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

// An n by n lattice of two triangles per cell over 1 cm square: oxide in the
// first tenth in x, silicon below; the node field Q = x * x.
struct Structure {
    explicit Structure(int n) : f("PlotBench") {
        f.SetDimension(2);
        Mesh* mesh[2] = {&f.MakeBulk(*MakeMaterial("Oxide")), &f.MakeBulk(*MakeMaterial("Silicon"))};
        std::vector<Coordinate*> pts(static_cast<size_t>(n + 1) * (n + 1));
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                pts[static_cast<size_t>(i) * (n + 1) + j] =
                    new Coordinate(f, static_cast<double>(i) / n, static_cast<double>(j) / n, 0.0);
        std::vector<Node*> nodes[2];
        for (auto& v : nodes) v.assign(pts.size(), nullptr);
        auto node = [&](int m, int i, int j) {
            size_t at = static_cast<size_t>(i) * (n + 1) + j;
            if (nodes[m][at] == nullptr) nodes[m][at] = new Node(*mesh[m], *pts[at]);
            return nodes[m][at];
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                int m = i < n / 10 ? 0 : 1;
                new Tri(*mesh[m], *node(m, i, j), *node(m, i + 1, j), *node(m, i + 1, j + 1));
                new Tri(*mesh[m], *node(m, i, j), *node(m, i + 1, j + 1), *node(m, i, j + 1));
            }
        for (Mesh* m : mesh) {
            m->SetDim(2);
            m->BuildBoundary();
        }
        auto* q = new RealData(f, Element::kNode, "Q");
        for (Mesh* m : mesh)
            for (Node* nd : m->Nodes()) (*q)[*nd] = nd->position().x * nd->position().x;
    }
    FieldServer f;
};

// One print1d and one layers down the middle; with `cold`, after a change
// of the structure (plot grid lines and oct tree rebuilt).
void CutLineTables(benchmark::State& state, bool cold) {
    int n = static_cast<int>(state.range(0));
    Structure s(n);
    TclInterp_cl interp(Tcl_CreateInterp(), 1);
    SelectBuf = "Q";
    CutLine line = ParseVector(2, std::nullopt, 0.5 / simopts.lengthScale + 1e-7, std::nullopt);
    size_t bytes = 0;
    Parse1D(s.f, line);  // the first call builds the grid lines and the oct tree
    for (auto _ : state) {
        if (cold) s.f.SetStale();
        CutSamples c = Parse1D(s.f, line);
        BuildData1D(interp, s.f, SelectBuf, c);
        bytes += Print1DTable(c).size() + LayersTable(c).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["nodes"] = static_cast<double>(s.f.MaxNodes());
    state.SetComplexityN(s.f.MaxNodes());
    SelectBuf.clear();
}
void BM_CutLineCold(benchmark::State& state) { CutLineTables(state, true); }
void BM_CutLineWarm(benchmark::State& state) { CutLineTables(state, false); }
BENCHMARK(BM_CutLineCold)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CutLineWarm)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ProfileRead(benchmark::State& state) {
    std::ostringstream os;
    os << "depth(um) B11 (atoms/cc)\n";
    long n = state.range(0);
    for (long i = 0; i < n; ++i) os << (2.0 * i) / n << "   " << 1e18 * std::exp(-10.0 * i / n) << "\n";
    std::string text = os.str();
    ProfileOptions o;
    o.ymin = 1e-20;
    double sum = 0.0;
    for (auto _ : state) {
        std::istringstream in(text);
        ProfileTable t(ReadProfilePoints(in, "bench.dat"), o, "bench.dat");
        sum += t.At(1e-4);
    }
    benchmark::DoNotOptimize(sum);
    state.SetComplexityN(n);
}
BENCHMARK(BM_ProfileRead)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

// n segments of closed contours of `loop` segments each (one contour when
// loop is n), given in random order as the contour code hands them over
// face by face, condensed into one chain per contour. Only Condense is
// timed (Append's inclusion test is quadratic by itself); joining one long
// chain moves its points at every join at its front, which no scan order
// avoids.
void Condense(benchmark::State& state, bool direct) {
    long n = state.range(0);
    long loop = state.range(1) > 0 ? state.range(1) : n;
    std::vector<long> order(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    auto at = [loop](long contour, long i) {
        double t = 2 * M_PI * static_cast<double>(i % loop) / static_cast<double>(loop);
        return Location(std::cos(t) + 3.0 * static_cast<double>(contour), std::sin(t), 0.0);
    };
    long chains = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PlotLine line;
        line.SetTolerance(1e-9, 1e-9);
        for (long i : order) {
            PlotSegStatic s;
            s.xtol = s.ytol = 1e-9;
            s.Append(at(i / loop, i % loop));
            s.Append(at(i / loop, i % loop + 1));
            line.Append(s);
        }
        state.ResumeTiming();
        if (direct)
            line.CondenseDirect();
        else
            line.Condense();
        chains += line.Count();
    }
    benchmark::DoNotOptimize(chains);
    state.counters["chains"] = static_cast<double>(n / loop);
    state.SetComplexityN(n);
}
void BM_Condense(benchmark::State& state) { Condense(state, false); }
void BM_CondenseDirect(benchmark::State& state) { Condense(state, true); }
BENCHMARK(BM_Condense)->ArgsProduct({{1000, 4000, 16000}, {8, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CondenseDirect)->ArgsProduct({{1000, 4000}, {8, 0}})->Unit(benchmark::kMillisecond);

// One plot2d drawing (outlines, 10 colour levels, 10 contour lines, colour
// bar) of the n by n lattice into a 600 x 600 pane, to the null device or
// into a PNG (cairo renders every call; the file is written once at the
// end). The first drawing builds the plot grid lines and is not timed.
void Plot2D(benchmark::State& state, int device) {
    int n = static_cast<int>(state.range(0));
    Structure s(n);
    TclInterp_cl interp(Tcl_CreateInterp(), 1);
    SelectBuf = "Q";
    char dir[] = "/tmp/tervan-plot2d-XXXXXX";
    std::string file = device == PlotWindow::kNull ? "" : std::string(mkdtemp(dir)) + "/bench.png";
    {
        PlotWindow w(1, 1, 600, 600, device, file);
        w.Initialize(false);
        XSection& x = w.MakeXSection(s.f, "bench", 0, 0);
        for (Mesh* m : s.f.bulkMeshes()) x.BorderPlot(*m, -1);
        x.SetContours(10, 10, 0, 1, "V");
        x.Draw(interp);
        for (auto _ : state) x.Draw(interp);
    }
    if (!file.empty()) {
        std::remove(file.c_str());
        std::remove(dir);
    }
    state.counters["nodes"] = static_cast<double>(s.f.MaxNodes());
    state.SetComplexityN(s.f.MaxNodes());
    SelectBuf.clear();
}
void BM_Plot2DNull(benchmark::State& state) { Plot2D(state, PlotWindow::kNull); }
void BM_Plot2DPng(benchmark::State& state) { Plot2D(state, PlotWindow::kPngcairo); }
BENCHMARK(BM_Plot2DNull)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Plot2DPng)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
BENCHMARK_MAIN();
