// Building and saving structures: `init` of an n x n 2D grid (n = 100 ..
// 800) and of a 100^3 3D grid from lines and two regions, then, on that
// structure, `struct outfile`, `init infile` (into an empty current
// structure, as a script that starts by reading does) and `fs md5`. Time
// per node and memory per node; both must stay flat as n grows.
//
// Run one benchmark per process (see bench/README.md): the peak resident
// size of the process is reported as peak_bytes_per_node.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fields/DataManager.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Edge3.h"
#include "mesh/EntityPool.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Output.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TensorProduct.h"

namespace {

double ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double PeakBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

// The structure list of the run with an empty current structure "Main".
void FreshList() {
    delete fslist;
    fslist = new FieldServerList(5);
    fs = new FieldServer("Main");
    fslist->append(fs);
}

// What `init` does with n lines 1 um apart in x and y (and z when dim is 3),
// oxide over the first half in x and silicon over the rest.
void Init(int n, int dim) {
    const double um = 1e-4;
    for (int d = 0; d < dim; ++d)
        for (int i = 0; i < n; ++i) {
            std::optional<std::string> tag;
            if (i == 0) tag = "lo";
            if (i == n / 2 && d == 0) tag = "mid";
            if (i == n - 1) tag = "hi";
            TensorInit.AddLine(static_cast<TensorProduct::Direction>(d), i * um, -um, tag);
        }
    for (const char* m : {"Oxide", "Silicon"}) {
        auto* r = new UserReg(MakeMaterial(m), 0);
        r->tag[UserReg::kXlo] = m[0] == 'O' ? "lo" : "mid";
        r->tag[UserReg::kXhi] = m[0] == 'O' ? "mid" : "hi";
        for (int s = 2; s < 2 * dim; ++s) r->tag[s] = s % 2 == 0 ? "lo" : "hi";
        TensorInit.AddRegion(r);
    }
    TensorInit.Check();
    TensorInit.CheckBuild(0, 0, 1);
    fs->SetQuadFlag(0);
    TensorInit.Expand(1);
    TensorInit.MakeAll(*fs, 0, 0, 1);
    TensorInit.clear();
    fs->SetStale();
    CleanandRepair(*fs, true);
    fs->Compute(1);
}

std::string FileName(int n, int dim) {
    return "/tmp/tervan_structure_bench_" + std::to_string(getpid()) + "_" + std::to_string(dim) + "d_" +
           std::to_string(n) + ".str";
}

void Report(benchmark::State& state, long nodes, double bytes) {
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_node"] = bytes / static_cast<double>(nodes);
    state.counters["peak_bytes_per_node"] = PeakBytes() / static_cast<double>(nodes);
}

// What the bytes of a structure hold, per node of all meshes: the entity
// objects by kind, their adjacency lists, the meshes' owning lists, the
// value-slot tables, and the rest of the heap (in-use bytes that none of
// these account for). Printed to standard error.
void Census(FieldServer& f) {
    std::map<std::string, double> bytes;
    std::map<std::string, long> count;
    auto add = [&](const std::string& what, double b, long n = 0) {
        bytes[what] += b;
        count[what] += n;
    };
    // The array of an adjacency list: its capacity's entries.
    auto list = [&](const std::string& what, int bytes) { add(what, bytes); };
    long nodes = 0;
    for (Coordinate* c : f.coordinates()) {
        add("coordinates", sizeof(Coordinate), 1);
        list("coordinate node lists", 8 * c->nodes().capacity());
    }
    for (Mesh* m : f.meshes()) {
        nodes += m->Nodes().count();
        add("mesh owning lists",
            8.0 * (m->Nodes().capacity() + m->Edges().capacity() + m->Faces().capacity() + m->Volumes().capacity()));
        for (Node* n : m->Nodes()) {
            add("nodes", sizeof(Node), 1);
            list("node edge lists", static_cast<int>(n->EdgeListBytes()));
        }
        for (Edge* e : m->Edges()) {
            add("edges", e->isEdge3() ? sizeof(Edge3) : sizeof(Edge), 1);
            list("edge face lists", static_cast<int>(e->FaceListBytes()));
        }
        for (Face* fc : m->Faces()) {
            add(fc->IsTriangle() ? "triangles" : "other faces", fc->IsTriangle() ? sizeof(Tri) : 0.0, 1);
            list("face volume lists", static_cast<int>(fc->VolumeListBytes()));
        }
        for (Volume* v : m->Volumes()) add(v->IsTet() ? "tetrahedra" : "other volumes", v->IsTet() ? sizeof(Tet) : 0.0, 1);
        for (int type = 0; type < 4; ++type) {
            MeshDataManager* d = f.dataManager(type).ForMesh(m->Index());
            if (d != nullptr) add("value-slot tables", 8.0 * d->Capacity());
        }
    }
    double accounted = 0.0;
    for (const auto& [what, b] : bytes) accounted += b;
    struct mallinfo2 mi = mallinfo2();
    // The pools' blocks are heap blocks: their unused slots are part of the
    // rest.
    double heap = static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd);
    double n = static_cast<double>(nodes);
    std::fprintf(stderr, "census: %ld nodes, heap in use %.0f B/node, peak resident %.0f B/node\n", nodes, heap / n,
                 PeakBytes() / n);
    for (const auto& [what, b] : bytes)
        std::fprintf(stderr, "census: %-24s %8.1f B/node  (%ld objects, %.2f per node)\n", what.c_str(), b / n,
                     count[what], static_cast<double>(count[what]) / n);
    std::fprintf(stderr, "census: %-24s %8.1f B/node\n", "rest of the heap", (heap - accounted) / n);
}

enum Step { kInit, kWrite, kRead, kMd5 };

template <Step step, int dim>
void BM_Structure(benchmark::State& state) {
    out::Capture quiet;
    MakeMaterial("Gas");
    int n = static_cast<int>(state.range(0));
    long nodes = 0;
    double bytes = 0.0;
    double before = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshList();
        std::string path = FileName(n, dim);
        if (step != kInit) Init(n, dim);
        if (step == kRead) {
            std::ofstream out(path, std::ios::binary);
            WriteStructure(*fs, out);
            out.close();
            FreshList();
        }
        // The growth of resident memory during the step itself.
        before = ResidentBytes();
        state.ResumeTiming();
        switch (step) {
        case kInit:
            Init(n, dim);
            break;
        case kWrite: {
            std::ofstream out(path, std::ios::binary);
            WriteStructure(*fs, out);
            break;
        }
        case kRead: {
            std::ifstream in(path, std::ios::binary);
            FieldServer& f = InstallStructure(*fs, ReadStructure(in, path, *fs));
            f.Compute(1);
            break;
        }
        case kMd5:
            benchmark::DoNotOptimize(fs->md5_hash());
            break;
        }
        state.PauseTiming();
        nodes = fs->MaxNodes();
        bytes = ResidentBytes() - before;
        if (step == kInit && std::getenv("TERVAN_CENSUS") != nullptr) Census(*fs);
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    Report(state, nodes, bytes);
}

#define STRUCTURE_2D(step, name) \
    BENCHMARK_TEMPLATE(BM_Structure, step, 2)->Name(name)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Iterations(1) \
        ->Unit(benchmark::kMillisecond)
#define STRUCTURE_3D(step, name) \
    BENCHMARK_TEMPLATE(BM_Structure, step, 3)->Name(name)->Arg(25)->Arg(50)->Arg(100)->Iterations(1) \
        ->Unit(benchmark::kMillisecond)

STRUCTURE_2D(kInit, "BM_Init2D");
STRUCTURE_2D(kWrite, "BM_Outfile2D");
STRUCTURE_2D(kRead, "BM_Infile2D");
STRUCTURE_2D(kMd5, "BM_Md5_2D");
STRUCTURE_3D(kInit, "BM_Init3D");
STRUCTURE_3D(kWrite, "BM_Outfile3D");
STRUCTURE_3D(kRead, "BM_Infile3D");
STRUCTURE_3D(kMd5, "BM_Md5_3D");

}  // namespace

BENCHMARK_MAIN();
