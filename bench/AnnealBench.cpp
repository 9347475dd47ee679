// Anneals of the linear diffusion dC/dt = div(D grad C), D = 1e-12 cm2/s,
// C = 1 fixed at x = 0 and zero flux elsewhere, over 2 um with 5 nm
// spacing: a 1D line and 2D triangle grids of 10^4 to 10^5 nodes (the 1D
// problem extruded in y). TR-BDF2 with fixed steps (the BDF2 values kept,
// as `diffstep` does when `userstep` equals `init`), lumped mass. Per size,
// side by side in one run:
//   step / iteration   wall time per TR-BDF2 step and per Newton iteration
//   bare UMF           umfpack_di_numeric + umfpack_di_solve on the last
//                      matrix of the run (what an iteration cannot avoid)
//   FreeFEM            the same two stages with a lumped mass on the same
//                      triangles (2D), timed by its own clock
//   differences        largest |tervan - FreeFEM| at the nodes, and each
//                      against erfc(x / (2 sqrt(D t)))
//
// --furnace runs instead the anneal of 1 h at 1000 C (D = 1.5e-14 cm2/s,
// boron's intrinsic diffusivity there) on a 1D line of 1000 nodes and 2D
// grids of about 10^4 and 4 x 10^4 nodes, with the direct solver `diffuse` uses (KLU or
// UMFPACK by size, factorisations kept per stage matrix), three rounds
// with tervan and FreeFEM interleaved, min and median. FreeFEM has no 1D
// mesh here (its 1D plug-in is not packaged), so the 1D line is compared
// with a one-row strip of triangles of the same spacing, whose answer is
// the line's.
//
// usage: anneal_bench [--quick] [--large] [--no-freefem] [--furnace [--rows=R]] [--residual-product]
// (--rows=R runs the furnace grid of R rows of triangles alone; 0: the line;
// --residual-product: the "Math" key "residualProduct" set, Newton's later
// iterations of a stage take their residual as a product with the kept
// matrix instead of a load)
#include <tcl.h>
#include <umfpack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/KLU.h"
#include "math/Iterate.h"
#include "math/Preconditioner.h"
#include "math/UMF.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "pde/RunCounters.h"
#include "pde/Solver.h"
#include "pde/TimeTRBDF.h"
#include "shell/Command.h"
#include "shell/Output.h"
#include "shell/Pdb.h"
#include "shell/TclInterp.h"

#include "../tests/shell/PdbTestProcs.h"

namespace {

// The diffusivity (cm2/s) and the intervals along x of the runs to come
// (the furnace runs change both).
double kD = 1e-12;
constexpr double kLength = 2e-4;  // cm
int kNx = 400;                    // 5 nm

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Grid {
    std::vector<Node*> nodes;
    std::vector<std::vector<int>> cells;
    int ny = 0;
};

// ny = 0: a line of edges; otherwise a grid of triangles, 0.01 um high
// rows; nodes indexed i + (kNx + 1) j.
Grid Build(Mesh& m, FieldServer& f, int ny) {
    Grid g;
    g.ny = ny;
    const int p = kNx + 1;
    const double hx = kLength / kNx, hy = 1e-6;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i < p; ++i) g.nodes.push_back(new Node(m, *new Coordinate(f, i * hx, j * hy, 0)));
    if (ny == 0) {
        for (int i = 0; i < kNx; ++i) new Edge(m, *g.nodes[i], *g.nodes[i + 1]);
        return g;
    }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < kNx; ++i) {
            int a = i + p * j, b = a + 1, c = b + p, d = a + p;
            new Tri(m, *g.nodes[a], *g.nodes[b], *g.nodes[c]);
            new Tri(m, *g.nodes[a], *g.nodes[c], *g.nodes[d]);
            g.cells.push_back({a, b, c});
            g.cells.push_back({a, c, d});
        }
    return g;
}

// FreeFEM: the same triangles, lumped mass, the TR stage over gamma dt and
// the BDF2 stage through it; prints its seconds and then the node values.
// A line (g.ny 0) goes as a strip of one row of triangles: its values along
// y are equal, and the first kNx + 1 are returned.
bool FreeFem(const Grid& line, double dt, int steps, double& seconds, std::vector<double>& values) {
    const std::string dir = "/tmp/tervan-anneal-bench";
    mkdir(dir.c_str(), 0755);
    const std::string mesh = dir + "/grid.msh", script = dir + "/anneal.edp";
    const int p = kNx + 1;
    Grid g;
    g.ny = std::max(line.ny, 1);
    const double hx = kLength / kNx, hy = 1e-6;
    for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < kNx; ++i) {
            int a = i + p * j, b = a + 1, c = b + p, d = a + p;
            g.cells.push_back({a, b, c});
            g.cells.push_back({a, c, d});
        }
    const size_t count = static_cast<size_t>(p) * static_cast<size_t>(g.ny + 1);
    {
        std::ofstream os(mesh);
        os << count << " " << g.cells.size() << " " << 2 * kNx + 2 * g.ny << "\n";
        os.precision(17);
        for (int j = 0; j <= g.ny; ++j)
            for (int i = 0; i < p; ++i) os << i * hx / 1e-4 << " " << j * hy / 1e-4 << " 0\n";
        for (const auto& c : g.cells) os << c[0] + 1 << " " << c[1] + 1 << " " << c[2] + 1 << " 0\n";
        for (int j = 0; j < g.ny; ++j) {
            os << j * p + 1 << " " << (j + 1) * p + 1 << " 1\n";
            os << j * p + p << " " << (j + 1) * p + p << " 2\n";
        }
        for (int i = 0; i < kNx; ++i) {
            os << i + 1 << " " << i + 2 << " 2\n";
            os << g.ny * p + i + 1 << " " << g.ny * p + i + 2 << " 2\n";
        }
    }
    {
        // Lengths in um: D in um2/s.
        std::ofstream os(script);
        os.precision(17);
        os << "mesh Th = readmesh(\"" << mesh << "\");\n"
           << "fespace Vh(Th, P1);\n"
           << "Vh u, v, u0, ug;\n"
           << "real D = " << kD * 1e8 << ", h = " << dt << ", g = 2 - sqrt(2.0);\n"
           << "real c2 = (2 - g) / (1 - g), c1 = -1 / (g * (1 - g)), c0 = (1 - g) / g;\n"
           << "varf mass(u, v) = int2d(Th, qft = qf1pTlump)(u * v);\n"
           << "varf stiff(u, v) = int2d(Th)(D * (dx(u) * dx(v) + dy(u) * dy(v)));\n"
           << "varf bc(u, v) = on(1, u = 1);\n"
           << "matrix M = mass(Vh, Vh);\n"
           << "matrix K = stiff(Vh, Vh);\n"
           << "matrix Btr = M + (-g * h / 2) * K;\n"
           << "real[int] on1 = bc(0, Vh, tgv = 1);\n"
           << "varf atrv(u, v) = int2d(Th, qft = qf1pTlump)(u * v) + int2d(Th)((g * h / 2) * D * (dx(u) * dx(v) + dy(u) * dy(v))) + on(1, u = 1);\n"
           << "varf abdfv(u, v) = int2d(Th, qft = qf1pTlump)((c2 / h) * u * v) + int2d(Th)(D * (dx(u) * dx(v) + dy(u) * dy(v))) + on(1, u = 1);\n"
           << "matrix A1 = atrv(Vh, Vh, solver = UMFPACK);\n"
           << "matrix A2 = abdfv(Vh, Vh, solver = UMFPACK);\n"
           << "u = 0;\n"
           << "real t0 = clock();\n"
           << "for (int s = 0; s < " << steps << "; ++s) {\n"
           << "  u0 = u;\n"
           << "  real[int] b = Btr * u0[];\n"
           << "  for (int k = 0; k < b.n; ++k) if (on1[k] != 0) b[k] = 1e30;\n"
           << "  ug[] = A1^-1 * b;\n"
           << "  real[int] r = M * ug[];\n"
           << "  real[int] r0 = M * u0[];\n"
           << "  b = (-c1 / h) * r;\n"
           << "  b += (-c0 / h) * r0;\n"
           << "  for (int k = 0; k < b.n; ++k) if (on1[k] != 0) b[k] = 1e30;\n"
           << "  u[] = A2^-1 * b;\n"
           << "}\n"
           << "real t1 = clock();\n"
           << "cout << \"FFTIME \" << t1 - t0 << endl;\n"
           << "cout.precision(17);\n"
           << "for (int k = 0; k < Vh.ndof; ++k) cout << \"FFV \" << u[][k] << endl;\n";
    }
    int fd[2];
    if (pipe(fd) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        dup2(fd[1], 2);
        close(fd[0]);
        execlp("FreeFem++", "FreeFem++", "-nw", "-v", "0", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buf[65536];
    ssize_t r;
    while ((r = read(fd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream is(text);
    std::string word;
    values.clear();
    seconds = -1;
    while (is >> word) {
        if (word == "FFTIME") is >> seconds;
        if (word == "FFV") {
            double v;
            is >> v;
            values.push_back(v);
        }
    }
    if (seconds < 0 || values.size() != count) return false;
    values.resize(line.nodes.size());
    return true;
}

struct Row {
    int nodes = 0, steps = 0, iterations = 0;
    long factorisations = 0;
    double seconds = 0, cpuSeconds = 0, bare = 0, erfcError = 0, ffSeconds = -1, ffDiff = -1, ffErfc = -1;
    // Processor seconds of Newton's loads and linear solves over the run.
    double loadSeconds = 0, solveSeconds = 0;
};

double Erfc(double x, double t) { return std::erfc(x / (2 * std::sqrt(kD * t))); }

// direct: the solver `diffuse` uses (KLU or UMFPACK by size); otherwise
// UMFPACK always.
Row Run(Tcl_Interp* ti, int ny, double time, int steps, bool freefem, bool direct = false) {
    FieldServer f("Bench");
    f.SetDimension(ny == 0 ? 1 : 2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Grid g = Build(m, f, ny);
    m.BuildBoundary();
    ContactBound& c = MakeContactBound(f, *MakeBound("Left"));
    c.Build(MakeMaterial("Silicon"), nullptr, -1, 1e-9, -1, 1, -1, 1);
    Solver s(f, ti, kSolverDiffuse);
    if (s.Setup() != 0) {
        std::cerr << "set-up failed: " << Tcl_GetStringResult(ti) << "\n";
        std::exit(1);
    }
    Solution* sol = FindSolution(f, *MatchSolutionID("C"));
    for (Node* n : g.nodes) (*sol->valueField)[*n] = 0.0;
    CompColMatrix A(0);
    UMF umf;
    DirectSolver both;
    Preconditioner& P = direct ? static_cast<Preconditioner&>(both) : umf;
    PreCondOnly it;
    TclInterp_cl wrap(ti);
    Newton newton(s, A, P, it, wrap);
    Time_TRBDF stepper(s, newton, A, "Bench");
    stepper.SetInterp(wrap);
    const double dt = time / steps;
    Row row;
    row.nodes = static_cast<int>(g.nodes.size());
    row.steps = steps;
    const int iter0 = Counters().newtonSteps;
    const double load0 = Counters().assemblyTime, solve0 = Counters().solveTime;
    const double t0 = Now();
    const std::clock_t c0 = std::clock();
    for (int k = 0; k < steps; ++k) {
        s.EqnNumber();
        s.Mapping();
        for (Solution* x : s.solveList()) x->Copy(Solution::kValue, Solution::kBeg);
        if (stepper.Solve(k * dt, dt) != 1) {
            std::cerr << "step " << k << " failed\n";
            std::exit(1);
        }
    }
    row.seconds = Now() - t0;
    row.cpuSeconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    row.iterations = Counters().newtonSteps - iter0;
    row.loadSeconds = Counters().assemblyTime - load0;
    row.solveSeconds = Counters().solveTime - solve0;
    if (!direct)
        row.factorisations = umf.numericCount();
    else if (both.klu() != nullptr)
        row.factorisations = both.klu()->numericCount() + both.klu()->refactorCount();
    else if (both.umf() != nullptr)
        row.factorisations = both.umf()->numericCount();
    for (Node* n : g.nodes)
        row.erfcError = std::max(row.erfcError, std::fabs((*sol->valueField)[*n] - Erfc(n->position().x, time)));
    // The bare factor-and-solve of the last matrix.
    const int neq = s.equationCount();
    const int nnz = static_cast<int>(A.entryCount());
    std::vector<int> Ap(neq + 1), Ai(nnz);
    std::vector<double> Ax(nnz), b(neq, 1.0), x(neq);
    for (int k = 0; k <= neq; ++k) Ap[k] = static_cast<int>(A.pointer(k + 1) - 1);
    for (int q = 0; q < nnz; ++q) {
        Ai[q] = static_cast<int>(A.rowIndex(q + 1) - 1);
        Ax[q] = A.value(q + 1);
    }
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_IRSTEP] = 0;
    void *symbolic = nullptr, *numeric = nullptr;
    umfpack_di_symbolic(neq, neq, Ap.data(), Ai.data(), Ax.data(), &symbolic, control, info);
    const int reps = 3;
    for (int k = 0; k < reps; ++k) {
        const double s0 = Now();
        umfpack_di_numeric(Ap.data(), Ai.data(), Ax.data(), symbolic, &numeric, control, info);
        umfpack_di_solve(UMFPACK_A, Ap.data(), Ai.data(), Ax.data(), x.data(), b.data(), numeric, control, info);
        row.bare += (Now() - s0) / reps;
        umfpack_di_free_numeric(&numeric);
    }
    umfpack_di_free_symbolic(&symbolic);
    std::vector<double> ff;
    if (freefem && (ny > 0 || direct) && FreeFem(g, dt, steps, row.ffSeconds, ff)) {
        row.ffDiff = row.ffErfc = 0;
        for (size_t k = 0; k < g.nodes.size(); ++k) {
            row.ffDiff = std::max(row.ffDiff, std::fabs((*sol->valueField)[*g.nodes[k]] - ff[k]));
            row.ffErfc = std::max(row.ffErfc, std::fabs(ff[k] - Erfc(g.nodes[k]->position().x, time)));
        }
    }
    return row;
}

// Sets the diffusion equation for the diffusivity kD.
void SetEquation(Tcl_Interp* ti) {
    std::ostringstream os;
    os.precision(17);
    os << "ddt(C) - " << kD << "*grad(C)";
    Tcl_Obj* cmd[] = {Tcl_NewStringObj("pdbSet", -1), Tcl_NewStringObj("Silicon", -1), Tcl_NewStringObj("C", -1),
                      Tcl_NewStringObj("Equation", -1), Tcl_NewStringObj(os.str().c_str(), -1)};
    for (Tcl_Obj* o : cmd) Tcl_IncrRefCount(o);
    Tcl_EvalObjv(ti, 5, cmd, 0);
    for (Tcl_Obj* o : cmd) Tcl_DecrRefCount(o);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 1 h at 1000 C on 1000 nodes in 1D and about 10^4 and 4 x 10^4 in 2D, three rounds of
// tervan and FreeFEM interleaved; min / median per step and per iteration.
// Both sides are timed by their processor time (FreeFEM's clock() is one),
// which a machine shared with other jobs disturbs less than the wall clock.
void Furnace(Tcl_Interp* ti, bool freefem, int rounds, int onlyRows) {
    kD = 1.5e-14;
    SetEquation(ti);
    struct Size {
        int nx, ny, steps;
    } sizes[] = {{999, 0, 100}, {400, 25, 100}, {400, 100, 100}};
    const double time = 3600.0;
    std::printf("| nodes | steps | Newton iterations | factorisations | per step | per iteration | Newton's loads per step "
                "| linear solves per step | FreeFEM per step | tervan / FreeFEM | max abs(tervan - FreeFEM) "
                "| max error vs erfc |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Size& z : sizes) {
        if (onlyRows >= 0 && z.ny != onlyRows) continue;
        kNx = z.nx;
        std::vector<double> step, iter, ff, load, solve;
        Row r;
        double diff = 0.0;
        for (int k = 0; k < rounds; ++k) {
            {
                out::Capture quiet;
                r = Run(ti, z.ny, time, z.steps, freefem, true);
            }
            step.push_back(r.cpuSeconds / r.steps);
            iter.push_back(r.cpuSeconds / r.iterations);
            load.push_back(r.loadSeconds / r.steps);
            solve.push_back(r.solveSeconds / r.steps);
            if (r.ffSeconds >= 0) {
                ff.push_back(r.ffSeconds / r.steps);
                diff = std::max(diff, r.ffDiff);
            }
        }
        std::printf("| %d | %d | %d | %ld | %.5f / %.5f s | %.6f / %.6f s |", r.nodes, r.steps, r.iterations,
                    r.factorisations, *std::min_element(step.begin(), step.end()), Median(step),
                    *std::min_element(iter.begin(), iter.end()), Median(iter));
        std::printf(" %.5f / %.5f s | %.5f / %.5f s |", *std::min_element(load.begin(), load.end()), Median(load),
                    *std::min_element(solve.begin(), solve.end()), Median(solve));
        if (!ff.empty())
            std::printf(" %.5f / %.5f s | %.2f / %.2f | %.1e |", *std::min_element(ff.begin(), ff.end()), Median(ff),
                        *std::min_element(step.begin(), step.end()) / *std::min_element(ff.begin(), ff.end()),
                        Median(step) / Median(ff), diff);
        else
            std::printf(" - | - | - |");
        std::printf(" %.2e |\n", r.erfcError);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool freefem = true, quick = false, large = false, furnace = false, product = false;
    int onlyRows = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-freefem") freefem = false;
        if (a == "--quick") quick = true;
        if (a == "--large") large = true;
        if (a == "--furnace") furnace = true;
        if (a.rfind("--rows=", 0) == 0) onlyRows = std::atoi(a.c_str() + 7);
        if (a == "--residual-product") product = true;
    }
    Tcl_Interp* ti = Tcl_CreateInterp();
    InstallPdbProcs(ti);
    Tcl_Eval(ti, R"tcl(
        pdbSet Silicon C Equation {ddt(C) - 1e-12*grad(C)}
        pdbSet Left C Equation {C - 1}
        pdbSet Left C Fixed 1
    )tcl");
    if (product) Tcl_Eval(ti, "pdbSet Math residualProduct 1");
    SolutionID* c = new SolutionID("C");
    SolList().append(c);
    c->SetSolveMode(SolutionID::kAlwaysSolved);
    c->SetNegative(true);
    if (furnace) {
        Furnace(ti, freefem, quick ? 1 : 3, onlyRows);
        return 0;
    }

    // (rows of triangles, anneal seconds, steps); 0 rows: the 1D line.
    struct Size {
        int ny;
        double time;
        int steps;
    };
    std::vector<Size> sizes = {{0, 100, 100}, {25, 20, 100}, {100, 20, 100}};
    if (large) sizes.push_back({249, 20, 100});
    if (quick) sizes = {{0, 100, 20}, {25, 20, 20}};
    std::printf("| nodes | steps | per step | Newton iterations | per iteration | bare UMF | iteration / bare | "
                "max error vs erfc | FreeFEM per step | max |tervan - FreeFEM| | FreeFEM vs erfc |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Size& z : sizes) {
        Row r;
        {
            out::Capture quiet;
            r = Run(ti, z.ny, z.time, z.steps, freefem);
        }
        const double perIter = r.seconds / r.iterations;
        std::printf("| %d | %d | %.4f s | %d | %.4f s | %.4f s | %.2f | %.2e |", r.nodes, r.steps, r.seconds / r.steps,
                    r.iterations, perIter, r.bare, perIter / r.bare, r.erfcError);
        if (r.ffSeconds >= 0)
            std::printf(" %.4f s | %.1e | %.2e |\n", r.ffSeconds / r.steps, r.ffDiff, r.ffErfc);
        else
            std::printf(" - | - | - |\n");
        std::fflush(stdout);
    }
    return 0;
}
