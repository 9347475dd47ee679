/*
 * Holds the process-wide state behind the shell's services: start-up flags, the main interpreter
 * pointer and a table of hooks. Code above the shell fills the hooks, and the clean-up and the
 * expression count call through them, skipping those left empty. Evaluation and the panic report
 * use the main interpreter but also work before it exists.
 */
#include "shell/Shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/Output.h"
#include "shell/TclInterp.h"

int32_t GUISTARTUP = 0;
bool NOPLOT = false;
int32_t DEVICESTARTUP = 0;
int32_t PROCESSSTARTUP = 0;

TclInterp_cl* tcl_interp = nullptr;

extern "C" void eval_str(const char* text) {
    if (text == nullptr || tcl_interp == nullptr) return;
    // The length -1 makes Tcl read up to the terminating null. Global evaluation keeps the text
    // from seeing the local variables of a procedure that happens to be running.
    if (Tcl_EvalEx(tcl_interp->interp(), text, -1, TCL_EVAL_GLOBAL) == TCL_OK)
        out::Write(tcl_interp->Result() + "\n");
}

void PrintError(const std::string& message) { out::ErrWrite(message + "\n"); }

void VESK_panic(const std::string& message) {
    std::string result = tcl_interp != nullptr ? tcl_interp->Result() : std::string();
    out::Write("\n################# VESK_panicking #################\n");
    out::Write(result + "\n");
    out::Write("Error: " + message + "\n");
    out::Write(
        "The simulator has reached a state it holds impossible and cannot go on.\n"
        "Nothing of this run can be saved from here. We apologise for the trouble;\n"
        "please keep the script and the message above so the fault can be found.\n");
    out::Write("\n#################### Exiting ####################\n\n");
    // _exit runs no exit handlers and flushes no stdio buffers, so the report has to be flushed
    // here.
    out::Flush();
#ifdef TERVAN_FUZZ_BUILD
    // A fuzz run keeps the input of a crash, and an abort is a crash to it;
    // an exit is not.
    std::abort();
#else
    _exit(1);
#endif
}

bool fileExists(const std::string& path) {
    // Opening tests permission too: a file that exists but cannot be read counts as absent.
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

long get_pid() { return static_cast<long>(getpid()); }

ShellHooks& Hooks() {
    static ShellHooks hooks;
    return hooks;
}

long RemainingExpressions() {
    const ShellHooks& h = Hooks();
    return h.remainingExpressions ? h.remainingExpressions() : 0;
}

void SimulatorSpecificClear() {
    const ShellHooks& h = Hooks();
    if (h.clearDevice) h.clearDevice();
    if (h.clearEquations) h.clearEquations();
    if (h.clearSolutionExpressions) h.clearSolutionExpressions();
    // Counted after the hooks have run, so the line shows what they left behind.
    out::Write("Remaining Expressions " + std::to_string(RemainingExpressions()) + "\n");
}
