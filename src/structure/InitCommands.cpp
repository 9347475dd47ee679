// The `init` and `build` commands: parse, check, build or read, finish.
#include "structure/InitCommands.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "fields/FieldServer.h"
#include "mesh/Location.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"
#include "structure/TensorProduct.h"

namespace {

int Given(const UserParam* p) { return p->IsSpecified() && p->BoolValue() ? 1 : 0; }

// Bytes a built structure takes per grid point, measured on tensor grids
// of each dimension (two triangles or five tetrahedra per cell, with their
// edges, faces, nodes, slots and boundaries) and rounded down, so that only
// grids plainly too large are refused.
constexpr double kBytesPerPoint[4] = {0.0, 300.0, 600.0, 2400.0};

// The memory the process may use: the smaller of its address-space limit
// and the physical memory (either may be unknown).
double MemoryAvailable() {
    double available = HUGE_VAL;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = static_cast<double>(limit.rlim_cur);
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) available = std::min(available, static_cast<double>(pages) * static_cast<double>(size));
    return available;
}

std::string Gigabytes(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g GB", bytes / 1e9);
    return buf;
}

// Refuses, before anything is built, a grid whose estimated size exceeds
// the memory the process may use. counts: coordinates per direction.
void CheckGridSize(const std::array<long long, 3>& counts, int dimension, bool gas, bool quad) {
    double n[3];
    for (int a = 0; a < 3; ++a) n[a] = static_cast<double>(counts[static_cast<size_t>(a)]);
    if (gas) n[0] += 1.0;
    double points = n[0] * n[1] * n[2];
    double cells = 1.0;
    for (int a = 0; a < dimension; ++a) cells *= std::max(n[a] - 1.0, 1.0);
    if (!quad) cells *= dimension == 3 ? 5.0 : dimension == 2 ? 2.0 : 1.0;
    double needed = points * kBytesPerPoint[std::clamp(dimension, 1, 3)];
    double available = MemoryAvailable();
    if (needed <= available) return;
    char text[256];
    std::snprintf(text, sizeof text, "init: the grid of %.0f x %.0f x %.0f points (%.0f points, %.0f cells)", n[0],
                  n[1], n[2], points, cells);
    throw TervanError(std::string(text) + " needs about " + Gigabytes(needed) + ", more than the " +
                          Gigabytes(available) +
                          " this process may use (the smaller of its address-space limit and physical memory)",
                      {"TERVAN", "GRID", "MEMORY"});
}

FieldServer& Current(const char* command) {
    if (fs == nullptr) throw TervanError(std::string(command) + ": there is no current structure", {"TERVAN", "FS"});
    return *fs;
}

}  // namespace

// Both forms build into a new structure, which replaces the current one
// only when it is whole: a refused or failed init (out of memory included)
// leaves the current structure and the solver state as they were. A grid
// too large for the memory the process may use is refused before anything
// is built; that refusal and a build that fails on the way consume the line
// input.
int initialize_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "initialize");
    UserParamList& list = parse.List();
    auto* infile = new UserParamFile("infile", nullptr, "read standard file format", 0, list, 1);
    auto* nogas = new UserParamBool("nogas", 0, "do not make a gas grid", 0, list);
    auto* quad = new UserParamBool("quad", 0, "generate quads", 0, list);
    auto* cylindrical = new UserParamBool("cylindrical", 0, "use cylindrical coordinates", 0, list);
    auto* quiet = new UserParamBool("quiet", 0, "suppress verbosity", 0, list);
    auto* radius = new UserParamBool("radius", 0, nullptr, 0, list);
    auto* top = new UserParamBool("top", 1, nullptr, 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "initialize");
    if (code != 0) return code;

    FieldServer& f = Current("init");
    StructureHold::Refuse(&f, "init");
    // The flag is taken over only when given, with either value.
    int cyl = cylindrical->IsSpecified() ? (cylindrical->BoolValue() ? 1 : 0) : -1;
    if (infile->IsSpecified() && infile->StringValue() != nullptr) {
        ReadStructureFile(f, infile->StringValue(), cyl);
        return TCL_OK;
    }

    int withTop = top->BoolValue() ? 1 : 0;
    TensorInit.DropUntagged();
    std::array<long long, 3> counts = TensorInit.Check();
    if (counts[0] < 2)
        throw TervanError("init: there are no grid lines to build from: give at least two `line x` commands "
                          "(and `region`s) before `init`, as each `init` uses up the lines given before it, "
                          "or read a structure with `init infile=`",
                          {"TERVAN", "INIT"});
    TensorInit.CheckBuild(Given(nogas), Given(radius), withTop, Given(quad));
    try {
        CheckGridSize(counts, TensorInit.Dimension(), Given(nogas) == 0, Given(quad) != 0);
    } catch (...) {
        // Such lines can only be given again with other spacings.
        TensorInit.clear();
        throw;
    }
    int quietFlag = simopts.verbosity <= 1 ? 1 : Given(quiet);

    // A new structure resets the tolerance; building must not.
    double epsilon = Location::epsilon;
    auto fresh = std::make_unique<FieldServer>(f.name());
    Location::epsilon = epsilon;
    fresh->SetQuadFlag(Given(quad));
    const int dimension = f.dimension();
    try {
        TensorInit.Expand(quietFlag);
        // The interface meshes are left to the repair that follows: the
        // full repair pass deletes them first thing and builds them at its
        // end, so building them here as well cost about 6 % of a 3D init.
        TensorInit.MakeAll(*fresh, Given(nogas), Given(radius), withTop, false);
        fresh->SetStale();
        CleanandRepair(*fresh);
        if (cyl >= 0) fresh->SetCylindrical(cyl);
        fresh->Compute(1);
    } catch (...) {
        // Expand sets the current structure's dimension.
        f.SetDimension(dimension);
        Location::epsilon = epsilon;
        TensorInit.clear();
        throw;
    }
    TensorInit.clear();
    SimulatorSpecificClear();
    InstallStructure(f, std::move(fresh));
    return TCL_OK;
}

int Build_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The switch's choices live here and outlive the parser that holds them.
    UserParamList choices(3);
    ParamParse parse(ti, "line");
    new UserParamBool("1dim", 0, "one dimensional", 0, choices);
    new UserParamBool("2dim", 0, "two dimensional", 0, choices);
    new UserParamBool("3dim", 0, "three dimensional", 0, choices);
    new UserParamSwitch("dir", choices, "which direction?", 0, parse.List());
    parse.Clear();
    return parse.Parser(argc, argv, "build");
}
