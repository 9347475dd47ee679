/*
 * Brings up the interpreter for the main loop. InitZOLK makes the first structure and the global
 * interpreter wrapper, installs the hooks that let the shell reach the layers above it,
 * initialises Tcl, Tk, PLplot and the extra packages, registers the commands, and only then
 * evaluates the start-up scripts, which may use all of these. The scripts are found through
 * TRVNHOME, which SettleInstallationPaths takes from the environment or derives from the place of
 * the executable. A failing TERVAN.models ends the process, whereas a failure in a start-up
 * package is only reported.
 */
#include "app/Startup.h"

#include <tk.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "adapt/Adaptation.h"
#include "adapt/Delaunay.h"
#include "adapt/Repair.h"
#include "app/PdbNames.h"
#include "device/DevController.h"
#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "pde/SolutionExpr.h"
#include "plot/GridDiagnosis.h"
#include "plot/Pen.h"
#include "plot/PlotCopy.h"
#include "shell/DynString.h"
#include "shell/ExprFuncs.h"
#include "shell/Md5.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Pdb.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "topography/Mask.h"

extern "C" {
int Pltcl_Init(Tcl_Interp* interp);
int Sqlite3_Init(Tcl_Interp* interp);
}

namespace {

const char* const kBanner[] = {
    "tervan: process and device simulation on unstructured meshes",
    "Structures, implants, anneals, topography and devices, all driven by Tcl",
    "Every equation is data: see the parameter database (pdbDump)",
    "        ______________________________",
    "       |  gas                         |",
    "       |______       ______________   |",
    "       | oxide|_____| poly         |  |",
    "       |______________________________|",
    "       |                              |",
    "       |   silicon     n+   p    n+   |",
    "       |                              |",
    "       |______________________________|",
    "",
    "Morvalan Scripting Enabled!",
};

// The hooks through which the shell's clean-ups reach the subsystems above.
void InstallHooks() {
    ShellHooks& h = Hooks();
    h.remainingExpressions = [] { return GlobalExpr.LiveCount(); };
    // The lambdas that use dc or fs test them at the call, not now: either can be null then, as fs
    // is once GlobalExit has run.
    h.clearDevice = [] {
        if (dc != nullptr) dc->Clear();
    };
    h.clearSolutionExpressions = [] { GlobalExpr.ClearSolExpr(); };
    Options::setMinGridSp = [](double d) {
        if (fs != nullptr) FieldServer::SetMinGridSp(d);
    };
    SetPdbNameResolver(ResolvePdbName);
    InstallRepairPass();
    InstallDeviceRegrid();
    InstallPlotCopy();
    InstallDiagnosticPlot();
    InstallDelaunayPass();
    InstallSolutionHooks();
    InstallMasks();
}

// Runs a start-up package procedure; a failure is reported and start-up
// goes on.
void RunPackage(Tcl_Interp* interp, const char* proc) {
    TclInterp_cl w(interp);
    if (w.EvalObjv({proc}, TCL_EVAL_GLOBAL) != TCL_OK) PrintError(Tcl_GetStringResult(interp));
    Tcl_ResetResult(interp);
}

}  // namespace

// Tests only words[j - 1], so two options side by side trade places too: `tervan -a -b` ends as
// `tervan -b -a` after its three passes, while `tervan -gui file` settles as `tervan file -gui` in
// the first.
void ReorderWords(std::vector<std::string>& words) {
    size_t n = words.size();
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t j = 1; j < n; ++j)
            if (!words[j - 1].empty() && words[j - 1][0] == '-') std::swap(words[j - 1], words[j]);
}

// Takes the tree two levels up from the executable: /opt/t/bin/tervan gives /opt/t/share/tervan.
// With an empty name only the two fixed places remain.
std::vector<std::string> InstallationCandidates(const std::string& executable) {
    namespace fsys = std::filesystem;
    std::vector<std::string> found;
    auto add = [&found](const fsys::path& exe) {
        if (exe.empty()) return;
        std::string tree = (exe.parent_path().parent_path() / "share" / "tervan").string();
        for (const std::string& t : found)
            if (t == tree) return;
        found.push_back(tree);
    };
    if (!executable.empty()) {
        std::error_code ec;
        fsys::path named = fsys::absolute(executable, ec);
        if (!ec) add(named.lexically_normal());
        // canonical follows links and fails for a file that does not exist; the error code turns
        // that into a skipped candidate, not an exception.
        fsys::path resolved = fsys::canonical(executable, ec);
        if (!ec) add(resolved);
    }
    add("/usr/bin/tervan");
    add("/usr/local/bin/tervan");
    return found;
}

bool SettleInstallationPaths(const std::string& executable, std::string& error) {
    std::string home;
    // A variable that is set but empty still counts as given, so no search takes place.
    if (const char* given = getenv("TRVNHOME")) {
        home = given;
    } else {
        for (const std::string& tree : InstallationCandidates(executable)) {
            if (fileExists(tree + "/src/plplot.tcl") && fileExists(tree + "/src/TERVAN.models")) {
                home = tree;
                break;
            }
        }
        if (home.empty()) {
            error = "TRVNHOME Environment Variable Not Set";
            return false;
        }
        // Exported so that later getenv calls, such as the one in InitZOLK, and child processes
        // see the tree.
        setenv("TRVNHOME", home.c_str(), 0);
    }
    setenv("PL_LIBRARY", (home + "/src/").c_str(), 0);
    return true;
}

extern "C" int InitZOLK(Tcl_Interp* interp) {
    for (const char* line : kBanner) out::Write(std::string(line) + "\n");

    fslist = new FieldServerList(5);
    fs = new FieldServer("Main");
    fslist->append(fs);

    tcl_interp = new TclInterp_cl(interp);
    InstallHooks();

    Tcl_SetVar(interp, "GUISTARTUP", "1", TCL_GLOBAL_ONLY);
    if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
    if (GUISTARTUP && Tk_Init(interp) == TCL_ERROR) return TCL_ERROR;
    // Lets a script load the linked-in Tk later with `load {} Tk` when the shell started without
    // -gui.
    Tcl_StaticPackage(nullptr, "Tk", Tk_Init, Tk_SafeInit);
    // Script output and the simulator's own printouts share Tcl's channels
    // and so keep their order.
    Tcl_SetChannelOption(interp, Tcl_GetStdChannel(TCL_STDOUT), "-buffering", "line");
    out::UseTclChannels(true);

    Tcl_SetVar(interp, "progname", "tervan", TCL_GLOBAL_ONLY);

    std::string error;
    const char* executable = Tcl_GetNameOfExecutable();
    const char* home = nullptr;
    if (!SettleInstallationPaths(executable != nullptr ? executable : "", error) ||
        (home = getenv("TRVNHOME")) == nullptr) {
        Tcl_AppendResult(interp, error.empty() ? "TRVNHOME Environment Variable Not Set" : error.c_str(),
                         static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    std::string trvnhome = home;

    int code = Pltcl_Init(interp);
    if (code != TCL_OK) return code;

    Md5_Init(interp);
    Sqlite3_Init(interp);
    // Drops whatever message the package initialisations left in the result.
    Tcl_ResetResult(interp);

    // Follows Pltcl_Init because a later registration wins: the simulator's plot3d has to replace
    // PLplot's.
    RegisterAllCommands(interp);
    AddMathFuncs(interp);

    Tcl_SetVar(interp, "CODE_LOC", "KESTRO", TCL_GLOBAL_ONLY);
    Tcl_SetVar(interp, "GUISTARTUP", GUISTARTUP ? "TRUE" : "FALSE", TCL_GLOBAL_ONLY);

    DynString path;
    path.Append(trvnhome).Append("/src/TERVAN.models");
    if (Tcl_EvalFile(interp, path.text()) != TCL_OK) {
        out::ErrWrite("Failed evaluating startup scripts\n");
        out::ErrWrite(std::string(Tcl_GetStringResult(interp)) + "\n");
        // _exit skips the exit handlers and the destructors of static objects, so nothing half
        // started is torn down.
        _exit(1);
    }

    InitPens();

    if (DEVICESTARTUP) RunPackage(interp, "DevicePackage");
    if (PROCESSSTARTUP) RunPackage(interp, "ProcessPackage");

    path.clear();
    path.Append(trvnhome).Append("/src/field/PermStore/tdrExtract.tcl");
    // The result of this last script decides the code handed to the main loop.
    return Tcl_EvalFile(interp, path.text());
}
