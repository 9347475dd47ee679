// A probe of the level-set engine for the scripts that check it against
// scikit-fmm and time it beside it. Modes (one per run):
//   march N BAND [dump]  distance from a circle of radius 0.25 on an N x N
//                        grid over [-0.5, 0.5]^2 (BAND "inf" for the whole
//                        grid); prints "seconds S nodes M" and, with dump,
//                        "h H" and one line "phi0 phi" per node in grid
//                        order (x fastest)
//   init N EDGES         signed distance of an N x N grid to a flat surface
//                        of EDGES edges; prints "seconds S"
//   comb NX NY TEETH     the zero contour of a comb of TEETH teeth on an
//                        NX x NY grid; prints "seconds S points P"
#include <tcl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "adapt/Repair.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Command.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "structure/InitCommands.h"
#include "structure/TensorCommands.h"
#include "structure/TensorProduct.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

AniMesh& Square(int n, double half) {
    FieldServer* lvl = FSLVL(*fs);
    return *newAniMesh(*lvl, Location(-half, -half, 0), Location(half, half, 0), 2 * half / n);
}

int March(int n, double band, bool dump) {
    AniMesh& g = Square(n, 0.5);
    RealData& top = *GetLvlRealData(g, "Top", 0);
    std::vector<double> phi0;
    for (int j = 0; j < g.ny(); ++j)
        for (int i = 0; i < g.nx(); ++i) {
            Node* nd = g.At(i, j, 0);
            top[*nd] = std::hypot(nd->position().x, nd->position().y) - 0.25;
            phi0.push_back(top[*nd]);
        }
    double secs;
    {
        LevelSet ls(g, top, 0);
        auto t0 = Clock::now();
        ls.ExtVelocity(band);
        secs = Since(t0);
    }
    std::printf("seconds %.6g nodes %d\n", secs, g.nx() * g.ny());
    if (dump) {
        std::printf("h %.17g %.17g n %d %d\n", g.Lines(0)[1] - g.Lines(0)[0], g.Lines(1)[1] - g.Lines(1)[0], g.nx(),
                    g.ny());
        size_t k = 0;
        for (int j = 0; j < g.ny(); ++j)
            for (int i = 0; i < g.nx(); ++i) std::printf("%.17g %.17g\n", phi0[k++], top[*g.At(i, j, 0)]);
    }
    return 0;
}

int Init(int n, int edges) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    RegisterCommand(interp, "line", LineCommand_tcl);
    RegisterCommand(interp, "region", RegionCommand_tcl);
    RegisterCommand(interp, "init", initialize_tcl);
    std::string script = "line x loc=0 tag=top spacing=1; line x loc=1 tag=bot spacing=1;"
                         "line y loc=0 tag=l spacing=" + std::to_string(1.0 / edges) +
                         "; line y loc=1 tag=r spacing=" + std::to_string(1.0 / edges) +
                         "; region silicon xlo=top xhi=bot ylo=l yhi=r; init";
    if (Tcl_Eval(interp, script.c_str()) != TCL_OK) {
        std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    ElementSeq surface(edges + 16);
    static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(surface);
    double um = 1e-4;
    FieldServer* lvl = FSLVL(*fs);
    AniMesh& g = *newAniMesh(*lvl, Location(-0.5 * um, 0, 0), Location(0.5 * um, 1 * um, 0), um / n);
    RealData& top = *GetLvlRealData(g, "Top", 0);
    LevelSet ls(g, top, 0);
    auto t0 = Clock::now();
    ls.InitializeLevel(*fs, surface);
    std::printf("seconds %.6g edges %d nodes %d\n", Since(t0), surface.count(), g.nx() * g.ny());
    return 0;
}

int Comb(int nx, int ny, int teeth) {
    FieldServer* lvl = FSLVL(*fs);
    AniMesh& g = *newAniMesh(*lvl, Location(0, 0, 0), Location(static_cast<double>(nx) / ny, 1, 0), 1.0 / ny);
    // A comb: base at x > 0.9, teeth of half the period reaching up to 0.1.
    RealData& f = *GetLvlRealData(g, "Top", 0);
    double period = 1.0 / teeth;
    for (Node* nd : g.Nodes()) {
        Location p = nd->position();
        double u = std::fmod(p.y, period) / period;
        bool tooth = u > 0.25 && u < 0.75;
        double edge = tooth ? 0.1 : 0.9;
        f[*nd] = edge * nx / ny - p.x + 1e-7;
    }
    auto t0 = Clock::now();
    Contour c(g, f, 0.0);
    std::printf("seconds %.6g points %d nodes %d\n", Since(t0), c.count(), g.nx() * g.ny());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    InstallRepairPass();
    NOPLOT = true;
    MakeMaterial("Gas");
    MakeMaterial("Silicon");
    fslist = new FieldServerList(5);
    fs = new FieldServer("Main");
    fslist->append(fs);
    fs->SetDimension(2);
    out::Capture quiet;
    std::string mode = argv[1];
    int rc = 2;
    if (mode == "march" && argc >= 4) {
        double band = std::string(argv[3]) == "inf" ? std::numeric_limits<double>::infinity() : std::atof(argv[3]);
        rc = March(std::atoi(argv[2]), band, argc >= 5);
    } else if (mode == "init" && argc >= 4) {
        rc = Init(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (mode == "comb" && argc >= 5) {
        rc = Comb(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::fflush(stdout);
    std::_Exit(rc);
}
