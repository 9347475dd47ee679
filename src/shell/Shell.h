// Shell services: the main interpreter wrapper, start-up flags, evaluation
// of the system's own Tcl text, reporting, the fatal-error routine and the
// global clean-up shared by `init`, `struct` and `device clear`.
#ifndef TERVAN_SHELL_SHELL_H
#define TERVAN_SHELL_SHELL_H

#include <cstdint>
#include <functional>
#include <string>

class TclInterp_cl;

// Start-up flags from the command line (all zero before main runs).
extern int32_t GUISTARTUP;
extern bool NOPLOT;
extern int32_t DEVICESTARTUP;
extern int32_t PROCESSSTARTUP;

// The main interpreter's wrapper, made at start-up and never freed; code
// without an interpreter of its own uses it. Null before start-up.
extern TclInterp_cl* tcl_interp;

extern "C" {
// Evaluates the text in the main interpreter; on success writes the result
// and a newline to standard output, on failure leaves the message in the
// interpreter result. Nothing for a null text.
void eval_str(const char* text);
}

// Writes the message and a newline to standard error.
void PrintError(const std::string& message);

// For states no input can reach: prints the panic report and ends the
// process with status 1 at once.
[[noreturn]] void VESK_panic(const std::string& message);

// True when the file can be opened for reading.
bool fileExists(const std::string& path);

// The process id.
long get_pid();

// The subsystems above the shell take part in the global clean-ups through
// these hooks, registered once at start-up.
struct ShellHooks {
    // Number of expression nodes still held.
    std::function<long()> remainingExpressions;
    // Run in order by SimulatorSpecificClear (device solvers, parsed
    // equations, solution expression nodes).
    std::function<void()> clearDevice;
    std::function<void()> clearEquations;
    std::function<void()> clearSolutionExpressions;
};
ShellHooks& Hooks();

// Number of expression nodes still held (0 before the store exists).
long RemainingExpressions();

// Drops everything that depends on the solution variables of the run and
// prints "Remaining Expressions " with the node count.
void SimulatorSpecificClear();

#endif
