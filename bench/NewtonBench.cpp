// Newton iterations of a user PDE (Poisson, -div grad u = f with u fixed on
// the border, equations in the parameter database) on 2D triangle meshes
// of 10^4 to 10^6 nodes and 3D tetrahedral meshes of 10^4 to 10^5 nodes.
// Per size, side by side in one run:
//   assembly   the solver's load (replayed plan) into the compressed matrix
//   solve      the direct solver's factorisation and its refined solve
//              (symbolic reused), also given apart
//   update     the Newton update of the values
//   iteration  the three together
//   bare UMF   umfpack_di_numeric + umfpack_di_solve on the same arrays,
//              a plain back-substitution (no iterative refinement); each
//              factorisation takes the block the last one freed, as the
//              solver's refactorisations do (fresh pages cost a page fault
//              each, and more than the factorisation on this kind of
//              machine)
//   bare UMF, default solve
//              the same with umfpack_di_solve's default iterative
//              refinement (as tervan's solve refines when the backward
//              error of the plain one is above its bar)
//   FreeFEM    the same Poisson problem on the same mesh (2D; FreeFem++
//              assembles and solves with UMFPACK), its own timing
//   walked     the assembly again with the element batches walked on
//              every load instead of kept (Solver::SetKeepBatches(0))
// The interesting ratios: iteration / bare UMF (the overhead of the
// solver around the factorisation) and assembly per node (linear?).
// Processor time; the matrix and direct solver are those a `math` entry of
// the dimension makes. Per grid, stderr gets each iteration's
// factorisation time and analysis count, UMFPACK's figures for tervan's
// and the bare factorisation, the wall clock of both and the peak
// resident size.
//
// usage: newton_bench [--no-freefem] [--quick] [--nonlinear] [--no-fill-hint] [--load-reps=N] [--dump=DIR]
//                     [--ordering=nd|own] [DIM:CELLS ...]
// (DIM:CELLS, such as 2:316, runs that grid alone: CELLS per side;
// --nonlinear: a diffusivity that reads the unknown; --no-fill-hint: the
// direct solver is not told that a nonlinear problem's zeros may fill,
// so they join at a second analysis, as before; --load-reps=N: the load
// alone timed N more times after the iterations, min / median printed to
// stderr; --dump=DIR: every load of the run, its compressed matrix and
// right-hand side, written to DIR/newton-DIM-CELLS.bin, so that two builds
// can be compared bit for bit with cmp; --ordering: the direct solver
// orders with METIS or with UMFPACK's own choice instead of its default)
//
// newton_bench --solvers [--reps=N] DIM:CELLS ... compares, on the
// assembled matrix of each grid, the factor-and-solve of one Newton
// iteration (processor time) by tervan's direct solver with its default
// ordering for the dimension, with METIS (`nd`) and with UMFPACK's own
// ordering; before: the bare UMFPACK with its own ordering on the pattern
// as loaded, every entry factorised (the solver of before); the bare
// UMFPACK with AMD and METIS on the symmetric pattern; the sequential
// MUMPS (its automatic ordering, on the entries tervan factorises); and
// tervan's `ilu bcgs` with its reported and its true (unpreconditioned)
// relative residual. Every method runs once per round, rounds
// interleaved; min and median of N rounds (3). The iteration speed-up is
// (load + before) / (load + now).
//
// newton_bench --orderings DIM:CELLS ... prints, per pattern (symmetric,
// as loaded, without its zero entries) and ordering, UMFPACK's analysis
// (strategy, ordering, singletons, flops) and the least processor time of
// three numeric factorisations: where the time of a 3D factorisation goes;
// then UMFPACK's controls one at a time on the entries the direct solver
// factorises, and the system with its fixed rows taken out first.
// NEWTON_BENCH_SKIP="label;label" leaves those rows out (the slow ones).
//
// newton_bench --metis [--reps=N] DIM:CELLS ... orders the entries the
// direct solver factorises by METIS_NodeND with several settings (the
// solver's own call, UMF::MetisOrder) beside UMFPACK's own call of METIS:
// analysis time, flops, factor entries, numeric factorisation min /
// median of N interleaved rounds, and the solution's difference.
// NEWTON_BENCH_METIS="0,1,3" runs those rows only.
//
// newton_bench --ordering-choice [--reps=N] DIM:CELLS ... times tervan's
// direct solver with METIS and with UMFPACK's own ordering as a solve
// meets them: a fresh solver's analysis, first factorisation and solve,
// then a refactorisation in place and solve; the two alternate within
// each of N rounds (3), processor time per round, min / median.
#ifdef TERVAN_BENCH_MUMPS
#include <dmumps_c.h>
#endif
#include <metis.h>
#include <tcl.h>
#include <umfpack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/FactorMemory.h"
#include "math/ILU.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Preconditioner.h"
#include "math/UMF.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "pde/Solver.h"
#include "shell/Command.h"
#include "shell/Output.h"
#include "shell/Pdb.h"
#include "shell/TclInterp.h"

#include "../tests/shell/PdbTestProcs.h"

namespace {

// Processor time of this process (every thread), the clock of the
// --solvers and --orderings tables on a shared machine.
double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// An n x n (x n) grid of triangles (tetrahedra) over the unit micrometre
// square (cube); nodes indexed i + (n + 1) (j + (n + 1) k).
struct Grid {
    std::vector<Node*> nodes;
    std::vector<std::vector<int>> cells;
};

Grid Build(Mesh& m, FieldServer& f, int dim, int n) {
    Grid g;
    const int p = n + 1;
    const double h = 1e-4 / n;
    const int kmax = dim == 3 ? p : 1;
    for (int k = 0; k < kmax; ++k)
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < p; ++i) g.nodes.push_back(new Node(m, *new Coordinate(f, i * h, j * h, k * h)));
    auto id = [&](int i, int j, int k) { return i + p * (j + p * k); };
    if (dim == 2) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                int a = id(i, j, 0), b = id(i + 1, j, 0), c = id(i + 1, j + 1, 0), d = id(i, j + 1, 0);
                new Tri(m, *g.nodes[a], *g.nodes[b], *g.nodes[c]);
                new Tri(m, *g.nodes[a], *g.nodes[c], *g.nodes[d]);
                g.cells.push_back({a, b, c});
                g.cells.push_back({a, c, d});
            }
        return g;
    }
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& q : perm) {
                    int v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
                    v[1][q[0]] = 1;
                    v[2][q[0]] = 1;
                    v[2][q[1]] = 1;
                    Node* c[4];
                    for (int t = 0; t < 4; ++t) c[t] = g.nodes[static_cast<size_t>(id(i + v[t][0], j + v[t][1], k + v[t][2]))];
                    new Tet(m, *c[0], *c[1], *c[2], *c[3]);
                }
    return g;
}

// FreeFEM on the same triangles: reads the mesh, assembles and solves the
// same problem (lumped load not needed: the timing is what counts), prints
// its assembly and solve seconds.
double FreeFem(const Grid& g, int n, double& ffAssemble, double& ffSolve) {
    const std::string dir = "/tmp/tervan-newton-bench";
    mkdir(dir.c_str(), 0755);
    const std::string mesh = dir + "/grid.msh", script = dir + "/poisson.edp";
    {
        std::ofstream os(mesh);
        const int p = n + 1;
        int boundary = 4 * n;
        os << g.nodes.size() << " " << g.cells.size() << " " << boundary << "\n";
        for (Node* v : g.nodes) {
            Location x = v->position();
            bool border = x.x <= 0 || x.y <= 0 || x.x >= 1e-4 * (1 - 1e-12) || x.y >= 1e-4 * (1 - 1e-12);
            os << x.x / 1e-4 << " " << x.y / 1e-4 << " " << (border ? 1 : 0) << "\n";
        }
        for (const auto& c : g.cells) os << c[0] + 1 << " " << c[1] + 1 << " " << c[2] + 1 << " 0\n";
        auto id = [&](int i, int j) { return i + p * j + 1; };
        for (int i = 0; i < n; ++i) {
            os << id(i, 0) << " " << id(i + 1, 0) << " 1\n";
            os << id(i, n) << " " << id(i + 1, n) << " 1\n";
            os << id(0, i) << " " << id(0, i + 1) << " 1\n";
            os << id(n, i) << " " << id(n, i + 1) << " 1\n";
        }
    }
    {
        std::ofstream os(script);
        os << "mesh Th = readmesh(\"" << mesh << "\");\n"
           << "fespace Vh(Th, P1);\n"
           << "Vh u, v;\n"
           << "func g = exp(x)*sin(y) + x*x*y;\n"
           << "real t0 = clock();\n"
           << "varf a(u, v) = int2d(Th)(dx(u)*dx(v) + dy(u)*dy(v)) + on(1, u = g);\n"
           << "varf l(u, v) = int2d(Th)(-2*y*v) + on(1, u = g);\n"
           << "matrix A = a(Vh, Vh, solver = UMFPACK);\n"
           << "real[int] b = l(0, Vh);\n"
           << "real t1 = clock();\n"
           << "u[] = A^-1 * b;\n"
           << "real t2 = clock();\n"
           << "cout << \"FFTIME \" << t1 - t0 << \" \" << t2 - t1 << endl;\n";
    }
    int fd[2];
    if (pipe(fd) != 0) return -1;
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
    char buf[4096];
    ssize_t r;
    while ((r = read(fd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    size_t at = text.find("FFTIME ");
    if (at == std::string::npos) return -1;
    std::istringstream is(text.substr(at + 7));
    is >> ffAssemble >> ffSolve;
    return ffAssemble + ffSolve;
}

struct Row {
    int dim = 0, nodes = 0;
    double assemble = 0, solve = 0, update = 0, bare = 0, ffAssemble = -1, ffSolve = -1;
    // The load with the element batches walked on every load (none kept).
    double walked = 0;
    // The solve's two parts: the factorisation (NewMatrix) and the solve
    // with its refinement and residual check.
    double factor = 0, backSolve = 0;
    // UMFPACK's report of both, and the process's peak resident size.
    std::string report;
    // Wall-clock seconds of the solve and of the bare factor-and-solve.
    double solveWall = 0, bareWall = 0, bareSolve = 0;
    // The least of the timed iterations (load, factor-and-solve, update)
    // and of the bare factor-and-solves: the least disturbed on a shared machine.
    double iterationMin = 1e300, bareMin = 1e300;
    // The bare factorisation with UMFPACK's default solve (its iterative
    // refinement), mean and least, and that solve alone.
    double bareRefined = 0, bareRefinedMin = 1e300, bareRefinedSolve = 0;
    // The load alone, --load-reps times: least and median.
    double loadMin = 0, loadMedian = 0;
};

double Wall() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The Poisson problem on one grid, its solver set up (the solver goes
// before the structure it points into).
struct Problem {
    FieldServer f{"Bench"};
    Grid g;
    std::unique_ptr<Solver> solver;
    Problem(Tcl_Interp* ti, int dim, int n) {
        f.SetDimension(dim);
        Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
        g = Build(m, f, dim, n);
        m.BuildBoundary();
        ContactBound& c = MakeContactBound(f, *MakeBound("Edge"));
        c.Build(MakeMaterial("Silicon"), nullptr, -1, 1, -1, 1, -1, 1);
        solver = std::make_unique<Solver>(f, ti, kSolverDiffuse);
        if (solver->Setup() != 0) {
            std::cerr << "set-up failed: " << Tcl_GetStringResult(ti) << "\n";
            std::exit(1);
        }
    }
};

// UMFPACK's analysis and factorisation figures from an Info array.
std::string Describe(const double* info) {
    const char* strategies[] = {"auto", "unsym", "2by2", "sym"};
    const char* orderings[] = {"cholmod", "amd", "given", "metis", "best", "none", "user"};
    int s = static_cast<int>(info[UMFPACK_STRATEGY_USED]), o = static_cast<int>(info[UMFPACK_ORDERING_USED]);
    char text[256];
    std::snprintf(text, sizeof text, "%s/%s, singletons %.0f, n2 %.0f, entries %.0f, flops %.3g, LU %.3g, numeric %.2f s",
                  s >= 0 && s < 4 ? strategies[s] : "?", o >= 0 && o < 7 ? orderings[o] : "?",
                  info[UMFPACK_ROW_SINGLETONS] + info[UMFPACK_COL_SINGLETONS], info[UMFPACK_N2], info[UMFPACK_NZ],
                  info[UMFPACK_FLOPS], info[UMFPACK_LNZ] + info[UMFPACK_UNZ], info[UMFPACK_NUMERIC_TIME]);
    return text;
}

// Appends the finished matrix (size, entries, compressed arrays) and the
// right-hand side to the file, raw.
void Dump(std::ofstream& os, const CompColMatrix& A, const Vector& rhs) {
    const long n = A.size(), nnz = A.entryCount();
    os.write(reinterpret_cast<const char*>(&n), sizeof n);
    os.write(reinterpret_cast<const char*>(&nnz), sizeof nnz);
    for (long k = 1; k <= n + 1; ++k) {
        const long p = A.pointer(k);
        os.write(reinterpret_cast<const char*>(&p), sizeof p);
    }
    for (long p = 1; p <= nnz; ++p) {
        const long r = A.rowIndex(p);
        const double v = A.value(p);
        os.write(reinterpret_cast<const char*>(&r), sizeof r);
        os.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    for (int k = 0; k < rhs.size(); ++k) {
        const double v = rhs[k];
        os.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
}

Row Run(Tcl_Interp* ti, int dim, int n, bool freefem, bool nodalPass, bool fillHint, int loadReps,
        const std::string& dumpDir, int ordering) {
    Problem problem(ti, dim, n);
    Solver& s = *problem.solver;
    const Grid& g = problem.g;
    s.SetNodalPass(nodalPass ? 1 : 0);
    // The matrix and direct solver a `math` entry of this dimension makes.
    MatrixParam entry;
    entry.dimension = dim;
    entry.ordering = ordering;
    std::unique_ptr<Matrix> matrix(entry.NewMatrix());
    auto& A = static_cast<CompColMatrix&>(*matrix);
    std::unique_ptr<Preconditioner> P(entry.NewPrecond());
    // As Newton tells it (off: the zeros join when they fill, as before).
    P->SetZerosMayFill(fillHint && s.JacobianReadsUnknowns());
    PreCondOnly it;
    VectorDynamic rhs, dx;
    const int neq = s.equationCount();
    Row row;
    row.dim = dim;
    row.nodes = static_cast<int>(g.nodes.size());
    const int reps = 3;
    std::ofstream dump;
    if (!dumpDir.empty()) {
        mkdir(dumpDir.c_str(), 0755);
        dump.open(dumpDir + "/newton-" + std::to_string(dim) + "-" + std::to_string(n) + ".bin", std::ios::binary);
    }
    auto load = [&] {
        A.InitializeLoad(neq, s.NumberofNZero());
        rhs.ReSize(neq);
        s.SetSteady();
        s.Load(&A, rhs);
        A.FinishLoad();
    };
    for (int k = 0; k <= reps; ++k) {
        double t0 = Cpu();
        load();
        double t1 = Cpu();
        if (dump.is_open()) Dump(dump, A, rhs);
        dx.ReSize(neq);
        dx = 0.0;
        const double w1 = Wall();
        P->NewMatrix(A);
        double tf = Cpu();
        it.Solve(A, *P, rhs, dx);
        double t2 = Cpu();
        row.solveWall += k > 0 ? (Wall() - w1) / reps : 0.0;
        if (auto* d = dynamic_cast<DirectSolver*>(P.get()); d != nullptr && d->umf() != nullptr)
            row.report += " [iteration " + std::to_string(k) + ": factorisation " + std::to_string(tf - t1) +
                          " s, analyses " + std::to_string(d->umf()->symbolicCount()) + "]";
        s.UpdateSolution(dx, rhs);
        double t3 = Cpu();
        if (k == 0) continue;  // the first load records the plan
        row.assemble += (t1 - t0) / reps;
        row.solve += (t2 - t1) / reps;
        row.factor += (tf - t1) / reps;
        row.backSolve += (t2 - tf) / reps;
        row.update += (t3 - t2) / reps;
        row.iterationMin = std::min(row.iterationMin, t3 - t0);
    }
    // The load alone, again and again (the values stay those of the last
    // iteration's update).
    if (loadReps > 0) {
        std::vector<double> times;
        for (int k = 0; k < loadReps; ++k) {
            const double t0 = Cpu();
            load();
            times.push_back(Cpu() - t0);
            if (dump.is_open()) Dump(dump, A, rhs);
        }
        std::sort(times.begin(), times.end());
        row.loadMin = times.front();
        row.loadMedian = times[times.size() / 2];
    }
    auto* direct = dynamic_cast<DirectSolver*>(P.get());
    const UMF* umf = direct != nullptr ? direct->umf() : nullptr;
    row.report += std::string(" tervan ") + (direct != nullptr ? direct->orderingUsed() : "?");
    if (umf != nullptr)
        row.report += ": " + Describe(umf->info()) + ", analyses " + std::to_string(umf->symbolicCount()) +
                      ", refinement steps " + std::to_string(static_cast<int>(umf->info()[UMFPACK_IR_TAKEN]));
    // The same load walking the elements every time, for comparison.
    s.SetKeepBatches(0);
    for (int k = 0; k < reps; ++k) {
        double t0 = Cpu();
        load();
        row.walked += (Cpu() - t0) / reps;
    }
    // The bare factor-and-solve of the same matrix.
    const int nnz = static_cast<int>(A.entryCount());
    std::vector<int> Ap(neq + 1), Ai(nnz);
    std::vector<double> Ax(nnz), b(neq, 1.0), x(neq);
    for (int k = 0; k <= neq; ++k) Ap[k] = static_cast<int>(A.pointer(k + 1) - 1);
    for (int p = 0; p < nnz; ++p) {
        Ai[p] = static_cast<int>(A.rowIndex(p + 1) - 1);
        Ax[p] = A.value(p + 1);
    }
    matrix.reset();
    P.reset();
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_IRSTEP] = 0;
    void *symbolic = nullptr, *numeric = nullptr;
    umfpack_di_symbolic(neq, neq, Ap.data(), Ai.data(), Ax.data(), &symbolic, control, info);
    // reps factor-and-solves with the given controls: mean and least of
    // both, mean of the solve alone and of the wall clock; the
    // factorisation's figures into numericInfo when given. The factors of
    // one are freed before the next, in memory kept as the solver keeps it
    // when it refactorises in place (FactorMemory): an untimed first
    // factorisation maps the pages, as the solver's first iteration does,
    // and the timed ones take the freed block.
    auto timeBare = [&](const double* ctl, double& mean, double& least, double& solveMean, double& wallMean,
                        double* numericInfo) {
        FactorMemory reused;
        umfpack_di_numeric(Ap.data(), Ai.data(), Ax.data(), symbolic, &numeric, ctl, info);
        umfpack_di_free_numeric(&numeric);
        for (int k = 0; k < reps; ++k) {
            const double w0 = Wall(), t0 = Cpu();
            umfpack_di_numeric(Ap.data(), Ai.data(), Ax.data(), symbolic, &numeric, ctl, info);
            if (numericInfo != nullptr) std::copy(info, info + UMFPACK_INFO, numericInfo);
            const double t1 = Cpu();
            umfpack_di_solve(UMFPACK_A, Ap.data(), Ai.data(), Ax.data(), x.data(), b.data(), numeric, ctl, info);
            const double t2 = Cpu();
            mean += (t2 - t0) / reps;
            least = std::min(least, t2 - t0);
            solveMean += (t2 - t1) / reps;
            wallMean += (Wall() - w0) / reps;
            umfpack_di_free_numeric(&numeric);
        }
    };
    double numericInfo[UMFPACK_INFO];
    timeBare(control, row.bare, row.bareMin, row.bareSolve, row.bareWall, numericInfo);
    // The same with UMFPACK's default solve: its iterative refinement.
    double refinedControl[UMFPACK_CONTROL], refinedWall = 0.0;
    umfpack_di_defaults(refinedControl);
    timeBare(refinedControl, row.bareRefined, row.bareRefinedMin, row.bareRefinedSolve, refinedWall, nullptr);
    const int refinedSteps = static_cast<int>(info[UMFPACK_IR_TAKEN]);
    umfpack_di_free_symbolic(&symbolic);
    row.report += "; bare, default solve: its solve " + std::to_string(row.bareRefinedSolve) + " s, refinement steps " +
                  std::to_string(refinedSteps);
    if (loadReps > 0)
        row.report += "; load alone x" + std::to_string(loadReps) + ": min " + std::to_string(row.loadMin) +
                      " s, median " + std::to_string(row.loadMedian) + " s";
    row.report += "; bare: " + Describe(numericInfo) + ", its solve " + std::to_string(row.bareSolve) +
                  " s; wall clock: tervan's solve " + std::to_string(row.solveWall) + " s, bare " +
                  std::to_string(row.bareWall) + " s";
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    row.report += "; peak resident " + std::to_string(usage.ru_maxrss / 1024) + " MiB";
    if (freefem && dim == 2) FreeFem(g, n, row.ffAssemble, row.ffSolve);
    return row;
}

// Compressed arrays, zero-based, of a finished matrix.
struct Arrays {
    int n = 0;
    Arrays() = default;
    std::vector<int> Ap, Ai;
    std::vector<double> Ax;
    explicit Arrays(const CompColMatrix& A) : n(static_cast<int>(A.size())) { A.CopyZeroBased(Ap, Ai, Ax); }
};

// The bare UMFPACK factor-and-solve with the given ordering; the analysis
// is outside the timing, as the solver keeps it across iterations.
struct BareUmf {
    const Arrays& a;
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    void* symbolic = nullptr;
    BareUmf(const Arrays& arrays, int ordering) : a(arrays) {
        umfpack_di_defaults(control);
        control[UMFPACK_ORDERING] = ordering;
        umfpack_di_symbolic(a.n, a.n, a.Ap.data(), a.Ai.data(), a.Ax.data(), &symbolic, control, info);
    }
    ~BareUmf() { umfpack_di_free_symbolic(&symbolic); }
    double Time(const std::vector<double>& b, std::vector<double>& x) {
        void* numeric = nullptr;
        double t0 = Cpu();
        umfpack_di_numeric(a.Ap.data(), a.Ai.data(), a.Ax.data(), symbolic, &numeric, control, info);
        umfpack_di_solve(UMFPACK_A, a.Ap.data(), a.Ai.data(), a.Ax.data(), x.data(), b.data(), numeric, control, info);
        double t = Cpu() - t0;
        umfpack_di_free_numeric(&numeric);
        return t;
    }
};

#ifdef TERVAN_BENCH_MUMPS
// The sequential MUMPS on the same entries (one-based triplets), its
// automatic ordering; the analysis once, factorisation and solve timed.
struct Mumps {
    DMUMPS_STRUC_C id;
    std::vector<int> irn, jcn;
    std::vector<double> a, rhs;
    explicit Mumps(const Arrays& arr) {
        id = DMUMPS_STRUC_C();
        id.job = -1;
        id.par = 1;
        id.sym = 0;
        id.comm_fortran = -987654;  // the library's "use the world communicator"
        dmumps_c(&id);
        for (int j = 0; j < arr.n; ++j)
            for (int p = arr.Ap[j]; p < arr.Ap[j + 1]; ++p) {
                irn.push_back(arr.Ai[p] + 1);
                jcn.push_back(j + 1);
                a.push_back(arr.Ax[p]);
            }
        id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;
        id.icntl[3] = 0;
        id.n = arr.n;
        id.nnz = static_cast<int64_t>(a.size());
        id.irn = irn.data();
        id.jcn = jcn.data();
        id.a = a.data();
        id.job = 1;
        dmumps_c(&id);
        // Its analysis beside UMFPACK's: ordering chosen (INFOG(7)), the
        // flops it foresees (RINFOG(1)) and its factor entries (INFOG(20)).
        std::fprintf(stderr, "MUMPS analysis: ordering %d, flops %.3g, factor entries %d\n", id.infog[6], id.rinfog[0],
                     id.infog[19]);
    }
    ~Mumps() {
        id.job = -2;
        dmumps_c(&id);
    }
    double Time(const std::vector<double>& b, std::vector<double>& x) {
        rhs = b;
        id.rhs = rhs.data();
        double t0 = Cpu();
        id.job = 2;
        dmumps_c(&id);
        id.job = 3;
        dmumps_c(&id);
        double t = Cpu() - t0;
        x = rhs;
        return id.infog[0] == 0 ? t : -1.0;
    }
};
#else
struct Mumps {
    explicit Mumps(const Arrays&) {}
    double Time(const std::vector<double>&, std::vector<double>&) { return -1.0; }
};
#endif

double RelDiff(const std::vector<double>& x, const Vector& y) {
    double d = 0.0, size = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        d = std::max(d, std::fabs(x[i] - y[static_cast<int>(i)]));
        size = std::max(size, std::fabs(y[static_cast<int>(i)]));
    }
    return d / size;
}

std::string MinMedian(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.3f / %.3f", t.front(), t[t.size() / 2]);
    return text;
}

Arrays WithoutZeros(const Arrays& a, bool symmetric);

// One grid of the --solvers table.
void RunSolvers(Tcl_Interp* ti, int dim, int n, int reps) {
    Problem problem(ti, dim, n);
    Solver& s = *problem.solver;
    const Grid& g = problem.g;
    const int neq = s.equationCount();
    // The matrix as the direct solver gets it (zero transposes) and as the
    // iterative path gets it (the loaded pattern).
    CompColMatrix A(0), B(0);
    A.SetSymmetricPattern(true);
    VectorDynamic rhs(neq), rhsB(neq);
    double assemble = 1e300;
    for (int k = 0; k < 4; ++k) {  // later loads replay the plan
        double t0 = Cpu();
        A.InitializeLoad(neq, s.NumberofNZero());
        rhs = 0.0;
        s.SetSteady();
        s.Load(&A, rhs);
        A.FinishLoad();
        if (k > 0) assemble = std::min(assemble, Cpu() - t0);
    }
    B.InitializeLoad(neq, s.NumberofNZero());
    s.SetSteady();
    s.Load(&B, rhsB);
    B.FinishLoad();
    Arrays sym(A), loaded(B), nonzero = WithoutZeros(sym, false);
    std::vector<double> b(rhs.data(), rhs.data() + neq), x(neq);

    // The project's direct solver with its default for this dimension,
    // with `nd` and with UMFPACK's own ordering (any other choice).
    MatrixParam entry;
    entry.dimension = dim;
    auto solverWith = [&](int ordering) {
        entry.ordering = ordering;
        return std::unique_ptr<Preconditioner>(entry.NewPrecond());
    };
    std::unique_ptr<Preconditioner> byDefault = solverWith(MatrixParam::kDefaultOrdering),
                                    nd = solverWith(MatrixParam::kNestedDissection),
                                    own = solverWith(MatrixParam::kNatural);
    PreCondOnly direct;
    VectorDynamic xDefault(neq), xNd(neq), xOwn(neq), bv(neq);
    for (Preconditioner* P : {byDefault.get(), nd.get(), own.get()}) P->NewMatrix(A);  // the analyses
    // Before: UMFPACK's own ordering on the pattern as loaded, every entry
    // factorised (the solver of before the symmetric pattern).
    BareUmf before(loaded, UMFPACK_ORDERING_AMD), amd(sym, UMFPACK_ORDERING_AMD), metis(sym, UMFPACK_ORDERING_METIS);
    Mumps mumps(nonzero);
    MatrixParam iterative;
    iterative.precond = MatrixParam::kILU;
    iterative.method = MatrixParam::kBiCGStab;
    std::unique_ptr<Preconditioner> ilu(iterative.NewPrecond());
    std::unique_ptr<Iterate> bcgs(iterative.NewIterate());

    std::vector<double> tDefault, tNd, tOwn, tBefore, tAmd, tMetis, tMumps, tIlu;
    double reported = 0.0, trueResidual = 0.0, iluError = 0.0, mumpsError = 0.0, ndError = 0.0, beforeError = 0.0;
    for (int r = 0; r < reps; ++r) {
        for (auto [P, xv, times] : {std::make_tuple(byDefault.get(), &xDefault, &tDefault),
                                    std::make_tuple(nd.get(), &xNd, &tNd), std::make_tuple(own.get(), &xOwn, &tOwn)}) {
            // A factorisation per iteration, as a Newton iteration whose
            // matrix changed: the kept factors are dropped first, inside
            // the solver's memory scope as when it refactorises in place.
            FactorMemory inPlace;
            auto* d = dynamic_cast<DirectSolver*>(P);
            if (d != nullptr && d->umf() != nullptr) const_cast<UMF*>(d->umf())->DropNumeric();
            bv = rhs;
            double t0 = Cpu();
            P->NewMatrix(A);
            direct.Solve(A, *P, bv, *xv);
            times->push_back(Cpu() - t0);
        }
        tBefore.push_back(before.Time(b, x));
        beforeError = RelDiff(x, xDefault);
        tAmd.push_back(amd.Time(b, x));
        tMetis.push_back(metis.Time(b, x));
        double tm = mumps.Time(b, x);
        if (tm >= 0) {
            tMumps.push_back(tm);
            mumpsError = RelDiff(x, xDefault);
        }
        ndError = RelDiff(std::vector<double>(xNd.data(), xNd.data() + neq), xDefault);
        VectorDynamic xi(neq), bi(neq);
        bi = rhsB;
        double t0 = Cpu();
        ilu->NewMatrix(B);
        reported = bcgs->Solve(B, *ilu, bi, xi);
        tIlu.push_back(Cpu() - t0);
        // The true residual of the iterate, unpreconditioned and unscaled.
        VectorDynamic ax(neq);
        B.Multiply(xi, ax);
        double rr = 0.0, bb = 0.0;
        for (int i = 0; i < neq; ++i) {
            rr += (ax[i] - rhsB[i]) * (ax[i] - rhsB[i]);
            bb += rhsB[i] * rhsB[i];
        }
        trueResidual = std::sqrt(rr / bb);
        iluError = RelDiff(std::vector<double>(xi.data(), xi.data() + neq), xDefault);
    }
    auto minOf = [](const std::vector<double>& t) { return *std::min_element(t.begin(), t.end()); };
    auto medianOf = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    // A Newton iteration is the load and the factor-and-solve; before over now.
    auto speedUp = [&](const std::vector<double>& now) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f / %.1f", (assemble + minOf(tBefore)) / (assemble + minOf(now)),
                      (assemble + medianOf(tBefore)) / (assemble + medianOf(now)));
        return std::string(text);
    };
    auto* d = dynamic_cast<DirectSolver*>(byDefault.get());
    const double plainCount = static_cast<double>(B.entryCount());
    std::printf("| %d | %d | %ld | %ld (+%.1f %%) | %zu | %.3f | %s | %s (%s) | %s | %s | %s | %s | %s | %s | %s | %s | "
                "%.0e, %.0e, %.0e | %.1e | %.1e | %.1e |\n",
                dim, static_cast<int>(g.nodes.size()), B.entryCount(), A.entryCount(),
                100.0 * (static_cast<double>(A.entryCount()) - plainCount) / plainCount, nonzero.Ai.size(), assemble,
                MinMedian(tBefore).c_str(), MinMedian(tDefault).c_str(), d != nullptr ? d->orderingUsed() : "?",
                MinMedian(tNd).c_str(), MinMedian(tOwn).c_str(), speedUp(tDefault).c_str(), speedUp(tNd).c_str(),
                MinMedian(tAmd).c_str(), MinMedian(tMetis).c_str(), tMumps.empty() ? "-" : MinMedian(tMumps).c_str(),
                MinMedian(tIlu).c_str(), ndError, mumpsError, beforeError, reported, trueResidual, iluError);
    std::fflush(stdout);
}

// The steady load of the problem into A with the symmetric pattern the
// direct solver takes.
void LoadSymmetric(Solver& s, CompColMatrix& A, VectorDynamic& rhs) {
    A.SetSymmetricPattern(true);
    A.InitializeLoad(s.equationCount(), s.NumberofNZero());
    s.SetSteady();
    s.Load(&A, rhs);
    A.FinishLoad();
}

// One grid of the --ordering-choice table: tervan's direct solver with
// METIS and with UMFPACK's own ordering, each as a solve meets it. A fresh
// solver per round and ordering times its analysis, first factorisation
// (fresh memory) and solve, as the first Newton iteration of a solve does;
// then a refactorisation in place and solve, as a later iteration whose
// matrix changed. The two orderings alternate within each round, the
// first of them swapped from round to round.
void RunOrderingChoice(Tcl_Interp* ti, int dim, int n, int reps) {
    Problem problem(ti, dim, n);
    const int neq = problem.solver->equationCount();
    CompColMatrix A(0);
    VectorDynamic rhs(neq);
    LoadSymmetric(*problem.solver, A, rhs);
    MatrixParam entry;
    entry.dimension = dim;
    PreCondOnly direct;
    struct Choice {
        const char* label;
        int ordering;
        std::vector<double> first, again;
        VectorDynamic x;
        std::string used;
        double flops = 0.0, lu = 0.0;
    };
    Choice choices[2] = {{"METIS", MatrixParam::kNestedDissection, {}, {}, VectorDynamic(neq), "", 0.0, 0.0},
                         {"UMFPACK own", MatrixParam::kNatural, {}, {}, VectorDynamic(neq), "", 0.0, 0.0}};
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            Choice& c = choices[(k + r) % 2];
            entry.ordering = c.ordering;
            VectorDynamic bv(neq);
            bv = rhs;
            double t0 = Cpu();
            std::unique_ptr<Preconditioner> P(entry.NewPrecond());
            P->NewMatrix(A);
            direct.Solve(A, *P, bv, c.x);
            c.first.push_back(Cpu() - t0);
            auto* d = dynamic_cast<DirectSolver*>(P.get());
            {
                FactorMemory inPlace;
                if (d != nullptr && d->umf() != nullptr) const_cast<UMF*>(d->umf())->DropNumeric();
                bv = rhs;
                t0 = Cpu();
                P->NewMatrix(A);
                direct.Solve(A, *P, bv, c.x);
                c.again.push_back(Cpu() - t0);
            }
            c.used = d != nullptr ? d->orderingUsed() : "?";
            if (d != nullptr && d->umf() != nullptr) {
                c.flops = d->umf()->info()[UMFPACK_FLOPS];
                c.lu = d->umf()->info()[UMFPACK_LNZ] + d->umf()->info()[UMFPACK_UNZ];
            }
        }
    }
    const std::vector<double> x0(choices[0].x.data(), choices[0].x.data() + neq);
    const double diff = RelDiff(x0, choices[1].x);
    auto rounds = [](const std::vector<double>& t) {
        std::string text;
        for (double v : t) {
            char one[32];
            std::snprintf(one, sizeof one, "%s%.3f", text.empty() ? "" : ", ", v);
            text += one;
        }
        return text;
    };
    for (const Choice& c : choices)
        std::printf("| %d | %d | %d | %s (%s) | %.3g | %.3g | %s | %s | %s | %s | %.0e |\n", dim,
                    static_cast<int>(problem.g.nodes.size()), neq, c.label, c.used.c_str(), c.flops, c.lu,
                    rounds(c.first).c_str(), MinMedian(c.first).c_str(), rounds(c.again).c_str(),
                    MinMedian(c.again).c_str(), diff);
    std::fflush(stdout);
}

// The arrays without the entries that hold exact zeros, with or without
// the transposes of the rest added back as zeros.
Arrays WithoutZeros(const Arrays& a, bool symmetric) {
    Arrays r = a;
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(a.n));
    for (int j = 0; j < a.n; ++j)
        for (int p = a.Ap[j]; p < a.Ap[j + 1]; ++p)
            if (a.Ax[p] != 0.0 || a.Ai[p] == j) cols[static_cast<size_t>(j)].push_back({a.Ai[p], a.Ax[p]});
    if (symmetric) {
        std::vector<std::vector<std::pair<int, double>>> add(static_cast<size_t>(a.n));
        for (int j = 0; j < a.n; ++j)
            for (auto [i, v] : cols[static_cast<size_t>(j)]) add[static_cast<size_t>(i)].push_back({j, 0.0});
        for (int j = 0; j < a.n; ++j) {
            auto& c = cols[static_cast<size_t>(j)];
            for (auto e : add[static_cast<size_t>(j)]) c.push_back(e);
            std::stable_sort(c.begin(), c.end(), [](auto x, auto y) { return x.first < y.first; });
            std::vector<std::pair<int, double>> u;
            for (auto e : c)
                if (u.empty() || u.back().first != e.first) u.push_back(e);
            c = u;
        }
    }
    r.Ap.assign(1, 0);
    r.Ai.clear();
    r.Ax.clear();
    for (int j = 0; j < a.n; ++j) {
        for (auto [i, v] : cols[static_cast<size_t>(j)]) {
            r.Ai.push_back(i);
            r.Ax.push_back(v);
        }
        r.Ap.push_back(static_cast<int>(r.Ai.size()));
    }
    return r;
}

// The fixed rows of a loaded pattern: rows whose only entry is the
// diagonal (a Dirichlet node's equation).
std::vector<char> FixedRows(const Arrays& loaded) {
    std::vector<int> count(static_cast<size_t>(loaded.n), 0);
    std::vector<char> diagonal(static_cast<size_t>(loaded.n), 0);
    for (int j = 0; j < loaded.n; ++j)
        for (int p = loaded.Ap[j]; p < loaded.Ap[j + 1]; ++p) {
            ++count[static_cast<size_t>(loaded.Ai[p])];
            if (loaded.Ai[p] == j) diagonal[static_cast<size_t>(j)] = 1;
        }
    std::vector<char> fixed(static_cast<size_t>(loaded.n), 0);
    for (int i = 0; i < loaded.n; ++i) fixed[static_cast<size_t>(i)] = count[static_cast<size_t>(i)] == 1 && diagonal[static_cast<size_t>(i)];
    return fixed;
}

// A column order for the symmetric pattern: the fixed nodes last, the
// others by METIS_NodeND of their graph (the pattern without the fixed
// nodes and the diagonal).
std::vector<int> InteriorNestedDissection(const Arrays& sym, const std::vector<char>& fixed, bool fixedFirst) {
    std::vector<int> local(static_cast<size_t>(sym.n), -1), global;
    for (int i = 0; i < sym.n; ++i)
        if (!fixed[static_cast<size_t>(i)]) {
            local[static_cast<size_t>(i)] = static_cast<int>(global.size());
            global.push_back(i);
        }
    idx_t nv = static_cast<idx_t>(global.size());
    // METIS needs both directions of every edge: below the KLU limit the
    // matrix holds no added transposes, so the graph is made symmetric here.
    std::vector<std::vector<idx_t>> lists(global.size());
    for (int g : global)
        for (int p = sym.Ap[g]; p < sym.Ap[g + 1]; ++p) {
            const int r = sym.Ai[p];
            if (r == g || local[static_cast<size_t>(r)] < 0) continue;
            lists[static_cast<size_t>(local[static_cast<size_t>(g)])].push_back(local[static_cast<size_t>(r)]);
            lists[static_cast<size_t>(local[static_cast<size_t>(r)])].push_back(local[static_cast<size_t>(g)]);
        }
    std::vector<idx_t> xadj(1, 0), adj;
    for (auto& l : lists) {
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
        adj.insert(adj.end(), l.begin(), l.end());
        xadj.push_back(static_cast<idx_t>(adj.size()));
    }
    std::vector<idx_t> perm(static_cast<size_t>(nv)), iperm(static_cast<size_t>(nv));
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    METIS_NodeND(&nv, xadj.data(), adj.data(), nullptr, options, perm.data(), iperm.data());
    std::vector<int> q;
    if (fixedFirst)
        for (int i = 0; i < sym.n; ++i)
            if (fixed[static_cast<size_t>(i)]) q.push_back(i);
    for (idx_t k = 0; k < nv; ++k) q.push_back(global[static_cast<size_t>(perm[static_cast<size_t>(k)])]);
    if (!fixedFirst)
        for (int i = 0; i < sym.n; ++i)
            if (fixed[static_cast<size_t>(i)]) q.push_back(i);
    return q;
}

// One line of the --orderings table: the symbolic analysis of one pattern
// with one ordering and strategy (its statistics), then one numeric
// factorisation and solve timed by processor time.
void Analyse(const char* label, const Arrays& a, int ordering, int strategy, const std::vector<int>* given,
             const std::vector<double>& b, const Vector& reference,
             const std::function<void(double*)>& tweak = nullptr) {
    const char* only = std::getenv("NEWTON_BENCH_SKIP");
    if (only != nullptr) {
        std::istringstream words(only);
        std::string w;
        while (std::getline(words, w, ';'))
            if (!w.empty() && std::string(label) == w) return;
    }
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_ORDERING] = ordering;
    control[UMFPACK_STRATEGY] = strategy;
    if (tweak) tweak(control);
    void *symbolic = nullptr, *numeric = nullptr;
    double t0 = Cpu();
    int status = given ? umfpack_di_qsymbolic(a.n, a.n, a.Ap.data(), a.Ai.data(), a.Ax.data(), given->data(),
                                              &symbolic, control, info)
                       : umfpack_di_symbolic(a.n, a.n, a.Ap.data(), a.Ai.data(), a.Ax.data(), &symbolic, control, info);
    double tSymbolic = Cpu() - t0;
    if (status != UMFPACK_OK) {
        std::printf("| %s | symbolic failed (%d) |\n", label, status);
        return;
    }
    const double strategyUsed = info[UMFPACK_STRATEGY_USED], orderingUsed = info[UMFPACK_ORDERING_USED];
    const double singletons = info[UMFPACK_ROW_SINGLETONS] + info[UMFPACK_COL_SINGLETONS], n2 = info[UMFPACK_N2];
    const double symmetry = info[UMFPACK_PATTERN_SYMMETRY], flops = info[UMFPACK_FLOPS_ESTIMATE];
    std::vector<double> x(static_cast<size_t>(a.n));
    double tNumeric = 1e300;
    for (int k = 0; k < 3; ++k) {
        umfpack_di_free_numeric(&numeric);
        t0 = Cpu();
        umfpack_di_numeric(a.Ap.data(), a.Ai.data(), a.Ax.data(), symbolic, &numeric, control, info);
        tNumeric = std::min(tNumeric, Cpu() - t0);
    }
    t0 = Cpu() - tNumeric;
    umfpack_di_solve(UMFPACK_A, a.Ap.data(), a.Ai.data(), a.Ax.data(), x.data(), b.data(), numeric, control, info);
    double tTotal = Cpu() - t0;
    const double flopsDone = info[UMFPACK_FLOPS], luDone = info[UMFPACK_LNZ] + info[UMFPACK_UNZ];
    const double reallocs = info[UMFPACK_NUMERIC_REALLOC] + info[UMFPACK_NUMERIC_COSTLY_REALLOC];
    const double defrags = info[UMFPACK_NUMERIC_DEFRAG];
    umfpack_di_free_numeric(&numeric);
    umfpack_di_free_symbolic(&symbolic);
    const char* strategies[] = {"auto", "unsym", "2by2", "sym"};
    const char* orderings[] = {"cholmod", "amd", "given", "metis", "best", "none", "user"};
    auto name = [](const char* const* names, double v, int count) {
        int k = static_cast<int>(v);
        return k >= 0 && k < count ? names[k] : "?";
    };
    std::printf("| %s | %s | %s | %.0f | %.0f | %.3f | %.2e | %.2e | %.2e | %.0f / %.0f | %.2f | %.3f | %.3f | %.1f | %.0e |\n",
                label, name(strategies, strategyUsed, 4), name(orderings, orderingUsed, 7), singletons, n2, symmetry, flops,
                flopsDone, luDone, reallocs, defrags, tSymbolic, tNumeric, tTotal, 1e-9 * flopsDone / tNumeric,
                RelDiff(x, reference));
    std::fflush(stdout);
}

// One grid of the --orderings table.
void RunOrderings(Tcl_Interp* ti, int dim, int n) {
    Problem problem(ti, dim, n);
    Solver& s = *problem.solver;
    const int neq = s.equationCount();
    CompColMatrix A(0), B(0);
    A.SetSymmetricPattern(true);
    VectorDynamic rhs(neq), rhsB(neq);
    for (int k = 0; k < 2; ++k) {
        A.InitializeLoad(neq, s.NumberofNZero());
        rhs = 0.0;
        s.SetSteady();
        s.Load(&A, rhs);
        A.FinishLoad();
    }
    B.InitializeLoad(neq, s.NumberofNZero());
    s.SetSteady();
    s.Load(&B, rhsB);
    B.FinishLoad();
    Arrays sym(A), loaded(B);
    std::vector<double> b(rhs.data(), rhs.data() + neq);
    // The reference answer: tervan's UMF with its own ordering.
    UMF own;
    PreCondOnly direct;
    VectorDynamic xOwn(neq), bv(neq);
    bv = rhs;
    own.NewMatrix(A);
    direct.Solve(A, own, bv, xOwn);
    const std::vector<char> fixed = FixedRows(loaded);
    long fixedCount = std::count(fixed.begin(), fixed.end(), 1);
    std::printf("| %d nodes: %d equations, %ld fixed rows, entries loaded %ld, direct %ld | | | | | | | | | | | | | |\n",
                static_cast<int>(problem.g.nodes.size()), neq, fixedCount, B.entryCount(), A.entryCount());
    const int kAuto = UMFPACK_STRATEGY_AUTO, kSym = UMFPACK_STRATEGY_SYMMETRIC, kUnsym = UMFPACK_STRATEGY_UNSYMMETRIC;
    Analyse("symmetric pattern, AMD", sym, UMFPACK_ORDERING_AMD, kAuto, nullptr, b, xOwn);
    Analyse("symmetric pattern, METIS", sym, UMFPACK_ORDERING_METIS, kAuto, nullptr, b, xOwn);
    Analyse("symmetric pattern, best", sym, UMFPACK_ORDERING_BEST, kAuto, nullptr, b, xOwn);
    Analyse("symmetric pattern, METIS, unsym strategy", sym, UMFPACK_ORDERING_METIS, kUnsym, nullptr, b, xOwn);
    Analyse("loaded pattern, AMD", loaded, UMFPACK_ORDERING_AMD, kAuto, nullptr, b, xOwn);
    Analyse("loaded pattern, METIS", loaded, UMFPACK_ORDERING_METIS, kAuto, nullptr, b, xOwn);
    Analyse("loaded pattern, METIS, sym strategy", loaded, UMFPACK_ORDERING_METIS, kSym, nullptr, b, xOwn);
    Analyse("loaded pattern, best", loaded, UMFPACK_ORDERING_BEST, kAuto, nullptr, b, xOwn);
    std::vector<int> last = InteriorNestedDissection(sym, fixed, false), first = InteriorNestedDissection(sym, fixed, true);
    Analyse("symmetric pattern, own ND, fixed last", sym, UMFPACK_ORDERING_GIVEN, kSym, &last, b, xOwn);
    Analyse("symmetric pattern, own ND, fixed first", sym, UMFPACK_ORDERING_GIVEN, kSym, &first, b, xOwn);
    Analyse("loaded pattern, own ND, fixed first", loaded, UMFPACK_ORDERING_GIVEN, kSym, &first, b, xOwn);
    Arrays nz = WithoutZeros(sym, false), nzSym = WithoutZeros(sym, true);
    std::printf("| without zeros: %zu entries, symmetric %zu | | | | | | | | | | | | | |\n", nz.Ai.size(), nzSym.Ai.size());
    Analyse("nonzeros, AMD", nz, UMFPACK_ORDERING_AMD, kAuto, nullptr, b, xOwn);
    Analyse("nonzeros, METIS", nz, UMFPACK_ORDERING_METIS, kAuto, nullptr, b, xOwn);
    Analyse("nonzeros, best", nz, UMFPACK_ORDERING_BEST, kAuto, nullptr, b, xOwn);
    Analyse("nonzeros symmetric, AMD", nzSym, UMFPACK_ORDERING_AMD, kAuto, nullptr, b, xOwn);
    Analyse("nonzeros symmetric, METIS", nzSym, UMFPACK_ORDERING_METIS, kAuto, nullptr, b, xOwn);
    Analyse("nonzeros symmetric, best", nzSym, UMFPACK_ORDERING_BEST, kAuto, nullptr, b, xOwn);
    // UMFPACK's controls on the entries the direct solver factorises, METIS.
    const std::pair<const char*, std::function<void(double*)>> tweaks[] = {
        {"nonzeros, METIS, sym strategy", [](double* c) { c[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC; }},
        {"nonzeros, METIS, fixq", [](double* c) { c[UMFPACK_FIXQ] = 1; }},
        {"nonzeros, METIS, no aggressive", [](double* c) { c[UMFPACK_AGGRESSIVE] = 0; }},
        {"nonzeros, METIS, no singletons", [](double* c) { c[UMFPACK_SINGLETONS] = 0; }},
        {"nonzeros, METIS, sym pivot tolerance 0.1", [](double* c) { c[UMFPACK_SYM_PIVOT_TOLERANCE] = 0.1; }},
        {"nonzeros, METIS, sym pivot tolerance 1", [](double* c) { c[UMFPACK_SYM_PIVOT_TOLERANCE] = 1.0; }},
        {"nonzeros, METIS, no scaling", [](double* c) { c[UMFPACK_SCALE] = UMFPACK_SCALE_NONE; }},
        {"nonzeros, METIS, max scaling", [](double* c) { c[UMFPACK_SCALE] = UMFPACK_SCALE_MAX; }},
        {"nonzeros, METIS, alloc 1.2", [](double* c) { c[UMFPACK_ALLOC_INIT] = 1.2; }},
        {"nonzeros, METIS, front alloc 1", [](double* c) { c[UMFPACK_FRONT_ALLOC_INIT] = 1.0; }},
        {"nonzeros, METIS, alloc 1.2, front alloc 1", [](double* c) {
             c[UMFPACK_ALLOC_INIT] = 1.2;
             c[UMFPACK_FRONT_ALLOC_INIT] = 1.0;
         }},
        {"nonzeros, METIS, block 64", [](double* c) { c[UMFPACK_BLOCK_SIZE] = 64; }},
    };
    for (const auto& [label, tweak] : tweaks) Analyse(label, nz, UMFPACK_ORDERING_METIS, kAuto, nullptr, b, xOwn, tweak);
    // The analysis with the column order of an earlier one given: what an
    // analysis costs without the ordering.
    {
        double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
        umfpack_di_defaults(control);
        void* symbolic = nullptr;
        umfpack_di_symbolic(nz.n, nz.n, nz.Ap.data(), nz.Ai.data(), nz.Ax.data(), &symbolic, control, info);
        int nr = 0, nc = 0, n1 = 0, nzs = 0, nfr = 0, nchains = 0;
        const size_t m = static_cast<size_t>(nz.n) + 1;
        std::vector<int> pInit(m), qInit(m), f1(m), f2(m), f3(m), f4(m), c1(m), c2(m), c3(m);
        umfpack_di_get_symbolic(&nr, &nc, &n1, &nzs, &nfr, &nchains, pInit.data(), qInit.data(), f1.data(), f2.data(),
                                f3.data(), f4.data(), c1.data(), c2.data(), c3.data(), symbolic);
        umfpack_di_free_symbolic(&symbolic);
        qInit.resize(static_cast<size_t>(nz.n));
        Analyse("nonzeros, AMD's order given", nz, UMFPACK_ORDERING_GIVEN, kAuto, &qInit, b, xOwn);
    }
    // The same for UMFPACK's own ordering (2D's default): where its analysis time goes.
    Analyse("nonzeros, AMD, sym strategy", nz, UMFPACK_ORDERING_AMD, kSym, nullptr, b, xOwn);
    Analyse("nonzeros, AMD, no aggressive", nz, UMFPACK_ORDERING_AMD, kAuto, nullptr, b, xOwn,
            [](double* c) { c[UMFPACK_AGGRESSIVE] = 0; });
    // The fixed rows and their columns taken out before the analysis: the
    // inner system, its right-hand side less the fixed values' share.
    const std::vector<char> fixedNz = FixedRows(nz);
    std::vector<int> local(static_cast<size_t>(neq), -1);
    std::vector<double> bInner, xFixed(static_cast<size_t>(neq), 0.0);
    VectorDynamic refInner;
    int inner = 0;
    for (int i = 0; i < neq; ++i)
        if (!fixedNz[static_cast<size_t>(i)]) local[static_cast<size_t>(i)] = inner++;
    for (int j = 0; j < neq; ++j)
        if (fixedNz[static_cast<size_t>(j)])
            for (int p = nz.Ap[j]; p < nz.Ap[j + 1]; ++p)
                if (nz.Ai[p] == j) xFixed[static_cast<size_t>(j)] = b[static_cast<size_t>(j)] / nz.Ax[p];
    Arrays in;
    in.n = inner;
    in.Ap.assign(1, 0);
    bInner.assign(static_cast<size_t>(inner), 0.0);
    refInner.ReSize(inner);
    for (int i = 0; i < neq; ++i)
        if (local[static_cast<size_t>(i)] >= 0) {
            bInner[static_cast<size_t>(local[static_cast<size_t>(i)])] = b[static_cast<size_t>(i)];
            refInner[local[static_cast<size_t>(i)]] = xOwn[i];
        }
    for (int j = 0; j < neq; ++j) {
        for (int p = nz.Ap[j]; p < nz.Ap[j + 1]; ++p) {
            const int r = local[static_cast<size_t>(nz.Ai[p])];
            if (r < 0) continue;
            if (local[static_cast<size_t>(j)] >= 0) {
                in.Ai.push_back(r);
                in.Ax.push_back(nz.Ax[p]);
            } else {
                bInner[static_cast<size_t>(r)] -= nz.Ax[p] * xFixed[static_cast<size_t>(j)];
            }
        }
        if (local[static_cast<size_t>(j)] >= 0) in.Ap.push_back(static_cast<int>(in.Ai.size()));
    }
    std::printf("| inner system: %d equations, %zu entries | | | | | | | | | | | | | | |\n", inner, in.Ai.size());
    Analyse("inner, METIS", in, UMFPACK_ORDERING_METIS, kAuto, nullptr, bInner, refInner);
    Analyse("inner, METIS, sym strategy", in, UMFPACK_ORDERING_METIS, kSym, nullptr, bInner, refInner);
    Analyse("inner, METIS, no scaling", in, UMFPACK_ORDERING_METIS, kAuto, nullptr, bInner, refInner,
            [](double* c) { c[UMFPACK_SCALE] = UMFPACK_SCALE_NONE; });
}

// One grid of the --metis table: the entries the direct solver factorises
// ordered by METIS_NodeND with each settings row (UMF::MetisOrder, the
// solver's own call) and given to UMFPACK's analysis, beside UMFPACK's
// own call of METIS (its default settings). Per row the analysis (METIS
// and UMFPACK's symbolic, processor time), its flops and factor entries,
// then one numeric factorisation per row and round, rounds interleaved:
// min / median. Controls as the solver sets them with METIS.
void RunMetis(Tcl_Interp* ti, int dim, int n, int reps) {
    Problem problem(ti, dim, n);
    const int neq = problem.solver->equationCount();
    CompColMatrix A(0);
    VectorDynamic rhs(neq);
    LoadSymmetric(*problem.solver, A, rhs);
    Arrays nz = WithoutZeros(Arrays(A), false);
    std::vector<double> b(rhs.data(), rhs.data() + neq);
    using Settings = std::vector<std::pair<int, int>>;
    struct Row {
        Row(const char* l, bool call, Settings s) : label(l), umfpackCall(call), settings(std::move(s)) {}
        std::string label;
        bool umfpackCall;
        Settings settings;
        void* symbolic = nullptr;
        double analysis = 0.0, flops = 0.0, entries = 0.0, diff = 0.0, strategy = 0.0;
        std::vector<double> numeric;
    };
    std::vector<Row> rows = {
        {"UMFPACK's METIS (before)", true, {}},
        {"own call, METIS defaults", false, {}},
        {"nseps 2", false, {{METIS_OPTION_NSEPS, 2}}},
        {"nseps 5", false, {{METIS_OPTION_NSEPS, 5}}},
        {"nseps 10", false, {{METIS_OPTION_NSEPS, 10}}},
        {"niter 50", false, {{METIS_OPTION_NITER, 50}}},
        {"ufactor 30", false, {{METIS_OPTION_UFACTOR, 30}}},
        {"ufactor 100", false, {{METIS_OPTION_UFACTOR, 100}}},
        {"ufactor 400", false, {{METIS_OPTION_UFACTOR, 400}}},
        {"no compression", false, {{METIS_OPTION_COMPRESS, 0}}},
        {"components apart", false, {{METIS_OPTION_CCORDER, 1}}},
        {"one-sided refinement", false, {{METIS_OPTION_RTYPE, METIS_RTYPE_SEP1SIDED}}},
        {"random matching", false, {{METIS_OPTION_CTYPE, METIS_CTYPE_RM}}},
        {"node initial partition", false, {{METIS_OPTION_IPTYPE, METIS_IPTYPE_NODE}}},
        {"no 2-hop", false, {{METIS_OPTION_NO2HOP, 1}}},
        {"seed 1", false, {{METIS_OPTION_SEED, 1}}},
        {"seed 2", false, {{METIS_OPTION_SEED, 2}}},
        {"nseps 5, niter 50", false, {{METIS_OPTION_NSEPS, 5}, {METIS_OPTION_NITER, 50}}},
        {"nseps 5, ufactor 100", false, {{METIS_OPTION_NSEPS, 5}, {METIS_OPTION_UFACTOR, 100}}},
        {"nseps 5, node initial partition", false, {{METIS_OPTION_NSEPS, 5}, {METIS_OPTION_IPTYPE, METIS_IPTYPE_NODE}}},
    };
    if (const char* only = std::getenv("NEWTON_BENCH_METIS")) {
        // Rows by number (0 the UMFPACK call), comma separated.
        std::vector<Row> picked;
        std::istringstream words(only);
        std::string w;
        while (std::getline(words, w, ','))
            if (!w.empty() && std::atoi(w.c_str()) < static_cast<int>(rows.size())) picked.push_back(rows[std::atoi(w.c_str())]);
        rows = picked;
    }
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_ORDERING] = UMFPACK_ORDERING_METIS;
    control[UMFPACK_FRONT_ALLOC_INIT] = 1.0;
    std::vector<double> reference;
    for (Row& r : rows) {
        double t0 = Cpu();
        int status = r.umfpackCall ? umfpack_di_symbolic(nz.n, nz.n, nz.Ap.data(), nz.Ai.data(), nz.Ax.data(),
                                                         &r.symbolic, control, info)
                                   : UMF::AnalyseWithMetis(nz.n, nz.Ap.data(), nz.Ai.data(), nz.Ax.data(), r.settings,
                                                           &r.symbolic, control, info);
        r.analysis = Cpu() - t0;
        if (status != UMFPACK_OK) std::fprintf(stderr, "%s: analysis failed (%d)\n", r.label.c_str(), status);
        r.strategy = info[UMFPACK_STRATEGY_USED];
    }
    for (int k = 0; k < reps; ++k)
        for (Row& r : rows) {
            void* numeric = nullptr;
            std::vector<double> x(static_cast<size_t>(nz.n));
            double t0 = Cpu();
            umfpack_di_numeric(nz.Ap.data(), nz.Ai.data(), nz.Ax.data(), r.symbolic, &numeric, control, info);
            r.numeric.push_back(Cpu() - t0);
            r.flops = info[UMFPACK_FLOPS];
            r.entries = info[UMFPACK_LNZ] + info[UMFPACK_UNZ];
            umfpack_di_solve(UMFPACK_A, nz.Ap.data(), nz.Ai.data(), nz.Ax.data(), x.data(), b.data(), numeric, control,
                             info);
            umfpack_di_free_numeric(&numeric);
            if (reference.empty()) reference = x;
            VectorDynamic ref(neq);
            for (int i = 0; i < neq; ++i) ref[i] = reference[static_cast<size_t>(i)];
            r.diff = std::max(r.diff, RelDiff(x, ref));
        }
    for (Row& r : rows) {
        std::printf("| %d | %s | %s | %.3f | %.3e | %.3e | %s | %.0e |\n", static_cast<int>(problem.g.nodes.size()),
                    r.label.c_str(), r.strategy == UMFPACK_STRATEGY_SYMMETRIC ? "sym" : "unsym", r.analysis, r.flops,
                    r.entries, MinMedian(r.numeric).c_str(), r.diff);
        umfpack_di_free_symbolic(&r.symbolic);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool freefem = true, quick = false, nodalPass = true, nonlinear = false, solvers = false;
    bool orderings = false, metis = false, fillHint = true, orderingChoice = false;
    int reps = 3, loadReps = 0, ordering = MatrixParam::kDefaultOrdering;
    std::string dumpDir;
    std::vector<std::pair<int, int>> chosen;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-freefem") freefem = false;
        if (a == "--quick") quick = true;
        if (a == "--no-nodal-pass") nodalPass = false;
        if (a == "--nonlinear") nonlinear = true;
        if (a == "--solvers") solvers = true;
        if (a == "--orderings") orderings = true;
        if (a == "--metis") metis = true;
        if (a == "--ordering-choice") orderingChoice = true;
        if (a == "--no-fill-hint") fillHint = false;
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::atoi(a.c_str() + 7));
        if (a.rfind("--load-reps=", 0) == 0) loadReps = std::max(0, std::atoi(a.c_str() + 12));
        if (a.rfind("--dump=", 0) == 0) dumpDir = a.substr(7);
        if (a == "--ordering=nd") ordering = MatrixParam::kNestedDissection;
        if (a == "--ordering=own") ordering = MatrixParam::kNatural;
        size_t colon = a.find(':');
        if (colon != std::string::npos) chosen.emplace_back(std::atoi(a.c_str()), std::atoi(a.c_str() + colon + 1));
    }
    Tcl_Interp* ti = Tcl_CreateInterp();
    InstallPdbProcs(ti);
    Tcl_Eval(ti, R"tcl(
        pdbSet Silicon u Equation {grad(u) - 2e8*y}
        pdbSet Edge u Equation {u - (exp(x)*sin(y) + x*x*y)}
        pdbSet Edge u Fixed 1
    )tcl");
    // A nonlinear variant: a diffusivity with node-evaluated factors.
    if (nonlinear) Tcl_Eval(ti, "pdbSet Silicon u Equation {exp(0.1*u)*(1 + u*u)*grad(u) - 2e8*y}");
    SolutionID* u = new SolutionID("u");
    SolList().append(u);
    u->SetSolveMode(SolutionID::kAlwaysSolved);
    u->SetNegative(true);

    std::vector<std::pair<int, int>> sizes = {{2, 99}, {2, 199}, {2, 316}, {2, 499}, {2, 999}, {3, 21}, {3, 33}, {3, 46}};
    if (quick) sizes = {{2, 99}, {3, 21}};
    if (!chosen.empty()) sizes = chosen;
    if (metis) {
        std::printf("| nodes | METIS settings | strategy | analysis s | flops | factor entries | numeric s, min / median | "
                    "difference |\n|---|---|---|---|---|---|---|---|\n");
        for (auto [dim, n] : sizes) {
            out::Capture quiet;
            RunMetis(ti, dim, n, reps);
        }
        return 0;
    }
    if (orderingChoice) {
        std::printf("| dim | nodes | equations | ordering (used) | flops | LU entries | analysis, factorisation and solve "
                    "per round | min / median | refactorisation and solve per round | min / median | difference |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (auto [dim, n] : sizes) {
            out::Capture quiet;
            RunOrderingChoice(ti, dim, n, reps);
        }
        return 0;
    }
    if (orderings) {
        std::printf("| pattern, ordering | strategy used | ordering used | singletons | n2 | symmetry | flops estimate | flops "
                    "| LU entries | reallocations / defragmentations | analysis s | numeric s | numeric + solve s | Gflop/s | "
                    "diff |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (auto [dim, n] : sizes) {
            out::Capture quiet;
            RunOrderings(ti, dim, n);
        }
        return 0;
    }
    if (solvers) {
        std::printf("| dim | nodes | entries loaded | entries direct | entries factorised | assembly | before: UMFPACK own, "
                    "loaded pattern | default (ordering) | nd | UMFPACK own | iteration speed-up, default | "
                    "iteration speed-up, nd | bare AMD, symmetric pattern | bare METIS, symmetric pattern | MUMPS | "
                    "ilu bcgs | nd, MUMPS, before: difference | ilu reported residual | true residual | ilu error |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (auto [dim, n] : sizes) {
            out::Capture quiet;
            RunSolvers(ti, dim, n, reps);
        }
        return 0;
    }
    std::printf("| dim | nodes | assembly | per node | solve | factorisation | solve, refined | update | iteration | bare UMF | "
                "iteration / bare | least iteration / least bare | bare UMF, default solve | iteration / bare, default "
                "solve | least iteration / least bare, default solve | FreeFEM assembly | FreeFEM solve | "
                "assembly walked |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (auto [dim, n] : sizes) {
        Row r;
        {
            out::Capture quiet;
            r = Run(ti, dim, n, freefem, nodalPass, fillHint, loadReps, dumpDir, ordering);
        }
        const double iter = r.assemble + r.solve + r.update;
        std::printf("| %d | %d | %.4f s | %.2f us | %.4f s | %.4f s | %.4f s | %.4f s | %.4f s | %.4f s | %.2f |", r.dim,
                    r.nodes, r.assemble, 1e6 * r.assemble / r.nodes, r.solve, r.factor, r.backSolve, r.update, iter, r.bare,
                    iter / r.bare);
        std::printf(" %.4f / %.4f s = %.2f |", r.iterationMin, r.bareMin, r.iterationMin / r.bareMin);
        std::printf(" %.4f s | %.2f | %.4f / %.4f s = %.2f |", r.bareRefined, iter / r.bareRefined, r.iterationMin,
                    r.bareRefinedMin, r.iterationMin / r.bareRefinedMin);
        if (r.ffAssemble >= 0)
            std::printf(" %.4f s | %.4f s |", r.ffAssemble, r.ffSolve);
        else
            std::printf(" - | - |");
        std::printf(" %.4f s |\n", r.walked);
        std::fprintf(stderr, "%d:%d %s\n", r.dim, n, r.report.c_str());
        std::fflush(stdout);
    }
    return 0;
}
