// One deposition remesh against the number of surface points, on silicon 2
// um wide and on silicon that widens with the points (the "Wide" runs),
// through the Triangle stand-in and through Gmsh, a stored field interpolated, beside
// the bare mesher runs on the same files (the floor: what the remeshing
// adds is the surface walk, the files, the read-back and the field
// transfer). The Gmsh files are caught by a wrapper put first on PATH that
// copies its inputs before it runs the real gmsh. The CPU column is the
// process's own processor time; "mesher_s" is the processor time of the
// mesher runs (children of the process) per iteration.
//
//   remesh_bench [google-benchmark flags]
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "adapt/Repair.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Command.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "structure/InitCommands.h"
#include "structure/TensorCommands.h"
#include "structure/TensorProduct.h"
#include "topography/Deposition.h"
#include "topography/TriMesh.h"
#include "topography/WorkDir.h"

namespace {

constexpr double kUm = 1e-4;

// Processor time (user and system) of the finished children so far, s.
double ChildSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void CountMesher(benchmark::State& state, double since) {
    state.counters["mesher_s"] = benchmark::Counter(ChildSeconds() - since, benchmark::Counter::kAvgIterations);
}

// The lateral extent of the fixtures, um: 2 um whatever the number of
// surface points (the surface spacing, and the silicon's lateral spacing
// all the way down, shrink as 2/n um), or, with `wide`, the points 0.02 um
// apart and the silicon 2 um per hundred of them wide (a structure that
// grows as the points do).
double Width(int n, bool wide) { return wide ? 0.02 * n : 2.0; }

// Flat silicon with n surface intervals under the gas, 1 um deep, graded
// in depth from the surface spacing to 0.2 um.
void Build(Tcl_Interp* ti, int n, bool wide = false) {
    delete fslist;
    fslist = new FieldServerList(5);
    fs = new FieldServer("Main");
    fslist->append(fs);
    TensorInit.clear();
    Location::epsilon = 1e-12;
    const double width = Width(n, wide);
    std::string sp = std::to_string(width / n);
    std::string script = "line x loc=0 tag=top spacing=" + sp + "; line x loc=1 tag=bot spacing=0.2;" +
                         "line y loc=0 tag=l spacing=" + sp + "; line y loc=" + std::to_string(width) +
                         " tag=r spacing=" + sp + "; region silicon xlo=top xhi=bot ylo=l yhi=r; init";
    if (Tcl_Eval(ti, script.c_str()) != TCL_OK) std::abort();
    Location::epsilon = 1e-12;
    RealData* lin = new RealData(*fs, Element::kNode, "Lin");
    lin->SetStore(1);
    for (Mesh* m : fs->meshes())
        for (Node* node : m->Nodes()) (*lin)[*node] = 3.0 + 2e4 * node->position().x;
}

LocationSeq Contour(int n, bool wide = false) {
    LocationSeq c;
    for (int i = 0; i <= n; ++i) c.append(Location(-0.1 * kUm, Width(n, wide) * kUm * i / n, 0));
    return c;
}

// The cells of the current structure's bulk meshes.
long OldCells() {
    long cells = 0;
    for (Mesh* m : fs->meshes())
        if (m != nullptr && m->kind() == Mesh::kBulk) cells += m->ElementCount();
    return cells;
}

struct Setting {
    Setting() : ti(Tcl_CreateInterp()) {
        InstallRepairPass();
        NOPLOT = true;
        MakeMaterial("Silicon");
        oxide = MakeMaterial("Oxide");
        MakeMaterial("Gas");
        RegisterCommand(ti, "line", LineCommand_tcl);
        RegisterCommand(ti, "region", RegionCommand_tcl);
        RegisterCommand(ti, "init", initialize_tcl);
        if (std::getenv("TRVNHOME") == nullptr) setenv("TRVNHOME", TERVAN_HOME_DIR, 1);
    }
    Tcl_Interp* ti;
    Material* oxide;
    out::Capture quiet;
};

Setting& S() {
    static Setting s;
    return s;
}

void Remesh(benchmark::State& state, bool wide) {
    const int n = static_cast<int>(state.range(0));
    double mesher = 0.0;
    long old = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Build(S().ti, n, wide);
        old = OldCells();
        LocationSeq c = Contour(n, wide);
        state.ResumeTiming();
        const double before = ChildSeconds();
        MeshDeposition2D(c, *S().oxide, "", state.range(1) != 0 ? Remesher::kGmsh : Remesher::kTriangle);
        mesher += ChildSeconds() - before;
    }
    state.counters["mesher_s"] = benchmark::Counter(mesher, benchmark::Counter::kAvgIterations);
    state.counters["points"] = n + 1;
    state.counters["old_cells"] = static_cast<double>(old);
}

void BM_RemeshDeposition(benchmark::State& state) { Remesh(state, false); }
void BM_RemeshDepositionWide(benchmark::State& state) { Remesh(state, true); }

// The same two polygons meshed by the bare stand-in runs.
void BareStandin(benchmark::State& state, bool wide) {
    const int n = static_cast<int>(state.range(0));
    const double width = Width(n, wide);
    Build(S().ti, n, wide);
    LocationSeq c = Contour(n, wide);
    LocationSeq layer = c;
    for (int i = n; i >= 0; --i) layer.append(Location(0.0, width * kUm * i / n, 0));
    // As the remeshing writes it: the top in pieces about 0.1 um long.
    LocationSeq gas = c;
    const int pieces = std::min(static_cast<int>(std::ceil(width / 0.1)), n);
    for (int i = 0; i <= pieces; ++i) gas.append(Location(-0.2 * kUm, width * kUm * (pieces - i) / pieces, 0));
    WorkDir dir(false);
    std::ofstream(dir.Path("layer.poly")) << TriMesh::PolyText(layer);
    std::ofstream(dir.Path("gas.poly")) << TriMesh::PolyText(gas);
    const std::string prog = std::string(std::getenv("TRVNHOME")) + "/src/triangle";
    const double since = ChildSeconds();
    for (auto _ : state) {
        RunProgram({prog, "-pqY", dir.Path("layer")}, dir.Path("log"));
        RunProgram({prog, "-pqY", dir.Path("gas")}, dir.Path("log"));
    }
    CountMesher(state, since);
    state.counters["points"] = n + 1;
}

void BM_BareStandin(benchmark::State& state) { BareStandin(state, false); }
void BM_BareStandinWide(benchmark::State& state) { BareStandin(state, true); }

// The two Gmsh runs of one Gmsh remeshing on its own files.
void BareGmsh(benchmark::State& state, bool wide) {
    const int n = static_cast<int>(state.range(0));
    Build(S().ti, n, wide);
    LocationSeq c = Contour(n, wide);
    WorkDir caught(false);
    const std::string wrapper = caught.Path("gmsh");
    {
        // Copies every file argument's directory content, then runs gmsh.
        std::ofstream w(wrapper);
        w << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in *.geo) cp \"$(dirname \"$a\")\"/* \""
          << caught.Path("") << "\" 2>/dev/null;; esac; done\nexec /usr/bin/gmsh \"$@\"\n";
    }
    chmod(wrapper.c_str(), 0700);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (caught.Path("") + ":" + path).c_str(), 1);
    MeshDeposition2D(c, *S().oxide, "", Remesher::kGmsh);
    setenv("PATH", path.c_str(), 1);
    const std::string d = caught.Path("");
    const double since = ChildSeconds();
    for (auto _ : state) {
        RunProgram({"gmsh", "-algo", "del2d", "-2", "-clmin", "1e-07", "-clscale", "1", "-smooth", "1", "-format",
                    "msh22", "-o", d + "remesh.msh", d + "remesh.geo"},
                   d + "log");
        RunProgram({"gmsh", "-algo", "del2d", "-2", "-format", "msh22", "-o", d + "remesh2.msh", d + "remesh2.geo"},
                   d + "log");
    }
    CountMesher(state, since);
    state.counters["points"] = n + 1;
}

void BM_BareGmsh(benchmark::State& state) { BareGmsh(state, false); }
void BM_BareGmshWide(benchmark::State& state) { BareGmsh(state, true); }

}  // namespace

BENCHMARK(BM_RemeshDeposition)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"n", "gmsh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGmsh)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStandin)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemeshDepositionWide)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"n", "gmsh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGmshWide)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStandinWide)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
