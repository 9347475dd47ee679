// Batch evaluation cost: a drift-diffusion-like equation of about fifty
// expression nodes in two solution variables and a data field, and its
// derivative with respect to one variable, evaluated over every 256-element
// batch of a 10^5-triangle mesh as the assembly does it: the batch is
// filled (which clears every node's caches), then the value at the
// quadrature point and the per-node derivative are asked for.
//
// Counters: ns_per_element_node (wall time per element and per node of the
// two trees, batch filling included), value_nodes and nodes (the value tree
// alone, and with the derivative tree) and peak_rss_MB (the process's peak
// resident memory, mesh and fields included) with eval_growth_KB, its
// growth during the evaluation (the caches of the nodes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/ElementInfo.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/TclInterp.h"

namespace {

// 224 x 224 squares, two triangles each: 100,352 triangles.
constexpr int kSquares = 224;

class MeshHost2D : public ExprHost {
public:
    explicit MeshHost2D(FieldServer& f) : f_(f) {}
    FieldServer* Structure() override { return &f_; }
    int Dimension() override { return 2; }
    const RealData* FindRealField(const std::string& name) override { return f_.RealFindMatch(name); }
    CktNode* FindCircuitNode(const std::string&) override { return nullptr; }
    Solution* EnsureStorage(const SolutionID& s) override {
        auto& slot = storage_[&s];
        if (!slot) {
            slot.reset(new Solution(f_, s));
            slot->valueField = new RealData(f_, Element::kNode, s.name().c_str());
        }
        return slot.get();
    }
    int ConstantValue(TclInterp_cl&, const SolutionID&, ExprParseType, const Region&, Expr*& value) override {
        value = nullptr;
        return 0;
    }

private:
    FieldServer& f_;
    std::map<const SolutionID*, std::unique_ptr<Solution>> storage_;
};

// A triangle's nodes and constant shape gradients, computed once.
struct Cell {
    Element* element;
    Node* node[3];
    Location grad[3];
    double area;
};

struct Setting {
    Setting() : interp(Tcl_CreateInterp(), 1), structure("Bench") {
        Material* si = MakeMaterial("Silicon");
        structure.SetDimension(2);
        Mesh& m = structure.MakeBulk(*si);
        mesh = &m;
        const int n = kSquares + 1;
        std::vector<Node*> grid(static_cast<size_t>(n * n));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                auto* c = new Coordinate(structure, i * 1e-5, j * 1e-5, 0.0);
                grid[static_cast<size_t>(j * n + i)] = new Node(m, *c);
            }
        auto at = [&](int i, int j) { return grid[static_cast<size_t>(j * n + i)]; };
        for (int j = 0; j < kSquares; ++j)
            for (int i = 0; i < kSquares; ++i) {
                new Tri(m, *at(i, j), *at(i + 1, j), *at(i + 1, j + 1));
                new Tri(m, *at(i, j), *at(i + 1, j + 1), *at(i, j + 1));
            }
        m.SetNodalIndices();
        for (Face* f : m.Faces()) {
            if (f == nullptr) continue;
            Cell c;
            c.element = f;
            NodeSeq nodes(3);
            f->nodes(nodes);
            Location p[3];
            for (int k = 0; k < 3; ++k) {
                c.node[k] = nodes[k];
                p[k] = nodes[k]->position();
            }
            double twice = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
            c.area = 0.5 * twice;
            for (int k = 0; k < 3; ++k) {
                const Location& a = p[(k + 1) % 3];
                const Location& b = p[(k + 2) % 3];
                c.grad[k] = Location((a.y - b.y) / twice, (b.x - a.x) / twice, 0.0);
            }
            cells.push_back(c);
        }
        for (const char* name : {"Psi", "Cn"})
            if (MatchSolutionID(name) == nullptr) SolList().append(new SolutionID(name));
        host.reset(new MeshHost2D(structure));
        auto* doping = new RealData(structure, Element::kNode, "Doping");
        Solution* psi = host->EnsureStorage(*MatchSolutionID("Psi"));
        Solution* cn = host->EnsureStorage(*MatchSolutionID("Cn"));
        for (Node* node : m.Nodes()) {
            Location p = node->position();
            (*doping)[*node] = 1e17 * (1.0 + p.x * 1e3);
            (*psi->valueField)[*node] = 0.3 + 10.0 * p.x - 5.0 * p.y;
            (*cn->valueField)[*node] = 1e16 * (1.0 + 100.0 * p.y);
        }
    }

    // Fills the batch from cells [first, first + n) as the assembly does.
    void Fill(ElementInfo& info, size_t first, int n) {
        GlobalExpr.ClearCache();
        ++info.serial;
        info.mesh = mesh;
        info.length = n;
        info.components = 1;
        info.nodesPerElement = 3;
        info.quadPoints = 1;
        info.shape[0].ReSize(3);
        for (int j = 0; j < 3; ++j) {
            info.shape[0][j] = 1.0 / 3.0;
            info.nodes[j].length = n;
            info.derivs[j][0].ReSize(n);
        }
        info.weights[0].ReSize(n);
        for (int i = 0; i < n; ++i) {
            const Cell& c = cells[first + static_cast<size_t>(i)];
            info.elements[i] = c.element;
            info.weights[0][i] = c.area;
            for (int j = 0; j < 3; ++j) {
                info.nodes[j].set(i, *c.node[j]);
                info.derivs[j][0].x[i] = c.grad[j].x;
                info.derivs[j][0].y[i] = c.grad[j].y;
                info.derivs[j][0].z[i] = 0.0;
            }
        }
    }

    TclInterp_cl interp;
    FieldServer structure;
    Mesh* mesh = nullptr;
    std::vector<Cell> cells;
    std::unique_ptr<MeshHost2D> host;
};

Setting& Shared() {
    static Setting* s = new Setting();
    return *s;
}

// About fifty nodes: recombination, a field-dependent mobility, a flux-like
// product and the special functions.
const char* const kEquation =
    "1.5e-3*exp(-Psi/0.0259)*(Cn*Cn + 1e20)/(Cn + 1e10*exp(Psi/0.0259)) "
    "- 1e-8*Cn*Doping/(1 + sqrt(Cn/1e17)) "
    "+ erf(Psi - 0.2)*log(Doping)*Cn^2/(1e16 + Cn) "
    "- (Psi > 0.5 ? 0.3*Cn : atan(Psi)*Cn) "
    "+ 1e-3*MagGrad(Psi)*Cn*(1 + (Psi/0.3)^2)^0.5 "
    "+ abs(Psi - 0.4)*Doping*1e-10 + sin(Psi)*cos(Psi*2)*Cn";

// The resident memory now, from /proc/self/statm (0 where unreadable).
long CurrentRssKB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakRssKB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_EvaluateAllBatches(benchmark::State& state) {
    Setting& s = Shared();
    long before = GlobalExpr.LiveCount();
    Expr* e = ParseEqn(s.interp, *s.host, kEquation, kParseCommand, *MatchMaterial("Silicon"));
    if (e == nullptr) {
        state.SkipWithError(s.interp.Result().c_str());
        return;
    }
    long valueNodes = GlobalExpr.LiveCount() - before;
    Expr* d = e->Derivative(*MatchSolutionID("Cn"));
    long nodes = GlobalExpr.LiveCount() - before;
    auto info = std::make_unique<ElementInfo>();
    long rssBefore = CurrentRssKB();
    const size_t total = s.cells.size();
    double seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t first = 0; first < total; first += ElementInfo::kEntries) {
            int n = static_cast<int>(std::min<size_t>(ElementInfo::kEntries, total - first));
            s.Fill(*info, first, n);
            benchmark::DoNotOptimize(e->QuadEvaluate(0, *info)[0][0]);
            benchmark::DoNotOptimize(d->QuadDerivative(0, *info)[0][0][0]);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double elements = static_cast<double>(total) * static_cast<double>(state.iterations());
    state.counters["value_nodes"] = static_cast<double>(valueNodes);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["ns_per_element_node"] = seconds * 1e9 / (elements * static_cast<double>(nodes));
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKB()) / 1024.0;
    // The growth during the first run of the body (later runs reuse the
    // memory): the batch object and the nodes' caches.
    static long growth = -1;
    if (growth < 0) growth = CurrentRssKB() - rssBefore;
    state.counters["eval_growth_KB"] = static_cast<double>(growth);
    d->Deref();
    e->Deref();
}
BENCHMARK(BM_EvaluateAllBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
