// One deposition remesh through the Triangle stand-in against the number
// of surface points, beside the bare stand-in runs on the same two polygons
// (the floor: what the remeshing adds is the surface walk, the polygon
// files and the read-back).
//
//   remesh_bench [google-benchmark flags]
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "adapt/Repair.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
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

// Flat silicon 2 um wide with n surface intervals under the gas.
void Build(Tcl_Interp* ti, int n) {
    delete fslist;
    fslist = new FieldServerList(5);
    fs = new FieldServer("Main");
    fslist->append(fs);
    TensorInit.clear();
    Location::epsilon = 1e-12;
    std::string sp = std::to_string(2.0 / n);
    std::string script = "line x loc=0 tag=top spacing=" + sp + "; line x loc=1 tag=bot spacing=0.2;" +
                         "line y loc=0 tag=l spacing=" + sp + "; line y loc=2 tag=r spacing=" + sp +
                         "; region silicon xlo=top xhi=bot ylo=l yhi=r; init";
    if (Tcl_Eval(ti, script.c_str()) != TCL_OK) std::abort();
    Location::epsilon = 1e-12;
}

LocationSeq Contour(int n) {
    LocationSeq c;
    for (int i = 0; i <= n; ++i) c.append(Location(-0.1 * kUm, 2.0 * kUm * i / n, 0));
    return c;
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

void BM_RemeshDeposition(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Build(S().ti, n);
        LocationSeq c = Contour(n);
        state.ResumeTiming();
        MeshDeposition2D(c, *S().oxide, "", Remesher::kTriangle);
    }
    state.counters["points"] = n + 1;
}

// The same two polygons meshed by the bare stand-in runs.
void BM_BareStandin(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Build(S().ti, n);
    LocationSeq c = Contour(n);
    LocationSeq layer = c;
    for (int i = n; i >= 0; --i) layer.append(Location(0.0, 2.0 * kUm * i / n, 0));
    LocationSeq gas = c;
    gas.append(Location(-0.2 * kUm, 2 * kUm, 0));
    gas.append(Location(-0.2 * kUm, 0, 0));
    WorkDir dir(false);
    std::ofstream(dir.Path("layer.poly")) << TriMesh::PolyText(layer);
    std::ofstream(dir.Path("gas.poly")) << TriMesh::PolyText(gas);
    const std::string prog = std::string(std::getenv("TRVNHOME")) + "/src/triangle";
    for (auto _ : state) {
        RunProgram({prog, "-pqY", dir.Path("layer")}, dir.Path("log"));
        RunProgram({prog, "-pqY", dir.Path("gas")}, dir.Path("log"));
    }
    state.counters["points"] = n + 1;
}

}  // namespace

BENCHMARK(BM_RemeshDeposition)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStandin)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
