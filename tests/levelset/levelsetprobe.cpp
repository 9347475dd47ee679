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
//   window H DEPTH [F]   the isotropic etch (rate 0.2 um per unit time,
//                        nitride at 0.01 of it) through a window from
//                        y = 0.8 to 1.2 um in nitride 0.1 um over oxide, to
//                        DEPTH um, on the grid of the etch step at spacing H
//                        um, steps shortened F times; prints the zero
//                        contour's distance from the outline (the floor and
//                        the quarter circles about the window's lower
//                        corners) over the oxide, "outline MAX mean MEAN",
//                        and the undercut's ends on the grid row through the
//                        oxide/nitride border, "ends SHORT_LEFT SHORT_RIGHT"
#include <tcl.h>

#include <algorithm>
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
#include "levelset/VelocityLevel.h"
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


// Distance from (x, y) to the segment from (ax, ay) to (bx, by).
double Segment(double x, double y, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::max(0.0, std::min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

int Window(double h, double depth, double factor) {
    const double um = 1e-4;
    const Material* nitride = MakeMaterial("Nitride");
    const Material* oxide = MakeMaterial("Oxide");
    static_cast<AniMesh&>(fs->MakeBulkAni(*nitride)).Generate({0.0, 0.1 * um}, {0.0, 0.8 * um}, {0.0});
    static_cast<AniMesh&>(fs->MakeBulkAni(*nitride)).Generate({0.0, 0.1 * um}, {1.2 * um, 2 * um}, {0.0});
    static_cast<AniMesh&>(fs->MakeBulkAni(*oxide)).Generate({0.1 * um, 0.6 * um}, {0.0, 2 * um}, {0.0});
    // The etch step's box: 5 spacings above the surface, the depth and 20
    // spacings below its lowest point.
    FieldServer* lvl = FSLVL(*fs);
    AniMesh& g = *newAniMesh(*lvl, Location(-5 * h * um, 0, 0),
                             Location((0.1 + depth + 20 * h) * um + 100 * Location::epsilon, 2 * um, 0), h * um);
    RealData& top = *GetLvlRealData(g, "Top", 0);
    for (Node* nd : g.Nodes()) {
        const double x = nd->position().x / um, y = nd->position().y / um;
        const bool gas = x < 0 || (x < 0.1 && y > 0.8 && y < 1.2);
        const double d = std::min({Segment(x, y, 0, 0, 0, 0.8), Segment(x, y, 0, 0.8, 0.1, 0.8),
                                   Segment(x, y, 0.1, 0.8, 0.1, 1.2), Segment(x, y, 0.1, 1.2, 0, 1.2),
                                   Segment(x, y, 0, 1.2, 0, 2)});
        top[*nd] = (gas ? d : -d) * um;
    }
    LevelSet ls(g, top, 0);
    IsoVelocity etch(ls, 0);
    etch.material = oxide;
    etch.rate = -0.2 * um;
    etch.selective = 1;
    etch.otherFactor = 0.01;
    ls.speed = &etch;
    ls.speedFactor = factor;
    ls.band = 5 * h * um;
    ls.AdvanceTo(depth / 0.2);
    double worst = 0, sum = 0;
    int count = 0;
    for (int i = 0; i < g.nx(); ++i)
        for (int j = 0; j < g.ny(); ++j) {
            Node* a = g.At(i, j, 0);
            for (Node* b : {i + 1 < g.nx() ? g.At(i + 1, j, 0) : nullptr, j + 1 < g.ny() ? g.At(i, j + 1, 0) : nullptr}) {
                Location p;
                if (b == nullptr || !Crossing(top, a, b, p) || p.x / um < 0.1 - 1e-9) continue;
                const double e = std::fabs(Segment(p.x / um, p.y / um, 0.1, 0.8, 0.1, 1.2) - depth);
                worst = std::max(worst, e);
                sum += e;
                ++count;
            }
        }
    // The first grid row at or below the border; the outline crosses it at
    // 0.8 - r and 1.2 + r.
    int row = 0;
    while (row + 1 < g.nx() && g.At(row, 0, 0)->position().x / um < 0.1 - 1e-9) ++row;
    const double x0 = g.At(row, 0, 0)->position().x / um;
    const double r = std::sqrt(std::max(0.0, depth * depth - (x0 - 0.1) * (x0 - 0.1)));
    double left = 0, right = 0;
    for (int j = 0; j + 1 < g.ny(); ++j) {
        Location p;
        if (!Crossing(top, g.At(row, j, 0), g.At(row, j + 1, 0), p)) continue;
        if (p.y / um < 1.0)
            left = p.y / um - (0.8 - r);
        else if (right == 0)
            right = 1.2 + r - p.y / um;
    }
    std::printf("outline %.5f mean %.5f crossings %d\nends %.5f %.5f row %.5f\n", worst, count > 0 ? sum / count : 0.0,
                count, left, right, x0);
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
    } else if (mode == "window" && argc >= 4) {
        rc = Window(std::atof(argv[2]), std::atof(argv[3]), argc >= 5 ? std::atof(argv[4]) : 1.0);
    } else if (mode == "comb" && argc >= 5) {
        rc = Comb(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::fflush(stdout);
    std::_Exit(rc);
}
