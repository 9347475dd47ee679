// The system's own access to the parameter database. It never walks the tree
// itself: each accessor calls the start-up scripts' procedure of the same
// purpose ("pdbIsAvailable", "pdbGetDouble", ...) with the path words as
// separate words, so scripts decide how parameters are found (defaults,
// inheritance between materials, computed values).
//
// Every accessor returns the Tcl completion code: 0 (TCL_OK) on success;
// 1 (TCL_ERROR) when the procedure is missing, fails or answers something
// of the wrong kind, the message then being in the interpreter result and
// the output left as it was (pdbgetString: holding the message). On success
// the interpreter's result is what it was before the call.
// Each call builds its own words, so an accessor may be reached again from
// inside a procedure another accessor is running.
#ifndef TERVAN_SHELL_PDBACCESS_H
#define TERVAN_SHELL_PDBACCESS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

struct Tcl_Interp;
class DynString;

// The key words of a parameter, for example {region, solution, "Equation"}.
using PdbPath = std::vector<std::string>;

// available := whether the database holds the path (a value or a section).
int pdbIsAvailable(Tcl_Interp* interp, int& available, const PdbPath& path);
// out := the real value at the path.
int pdbgetDouble(Tcl_Interp* interp, double& out, const PdbPath& path);
// The real value at the path; dflt when there is no interpreter, the path
// is not in the database or its value is not a number.
double pdbDoubleOr(Tcl_Interp* interp, const PdbPath& path, double dflt);
// out := 1 or 0, the boolean value at the path.
int pdbgetBoolean(Tcl_Interp* interp, int& out, const PdbPath& path);
// out := the number of the chosen alternative of the switch at the path.
int pdbgetSwitch(Tcl_Interp* interp, long& out, const PdbPath& path);
// out := the integer value at the path.
int pdbgetInt(Tcl_Interp* interp, long& out, const PdbPath& path);
// out := the text at the path (an equation, a procedure name, ...); on
// failure out holds the error message.
int pdbgetString(Tcl_Interp* interp, DynString& out, const PdbPath& path);
// Stores the value, formatted "%e", at the path.
int pdbsetDouble(Tcl_Interp* interp, double value, const PdbPath& path);

// Settings read ahead of a change. The procedures are user code that can
// run any command, so a step that edits a structure in place reads what it
// will need first: while a PdbReadAhead is the innermost one, every answer
// an accessor gets from a procedure is kept (by procedure and path words).
// After Freeze(), an accessor whose question was answered before gives the
// kept answer (its value, or its failure and message) without calling the
// procedure, and pdbsetDouble keeps its value instead of storing it; a
// question not asked before still calls the procedure. Finish() stores the
// kept values in the order given (their outcome ignored, as the grid
// update ignores it); closing without Finish drops them. Scopes nest: a
// frozen scope further out answers too.
class PdbReadAhead {
public:
    PdbReadAhead();
    ~PdbReadAhead();
    PdbReadAhead(const PdbReadAhead&) = delete;
    PdbReadAhead& operator=(const PdbReadAhead&) = delete;

    void Freeze();
    void Finish(Tcl_Interp* interp);

private:
    bool frozen_ = false;
    std::map<std::vector<std::string>, std::pair<int, std::string>> answers_;
    std::vector<std::pair<PdbPath, double>> writes_;
    PdbReadAhead* outer_;

    friend class PdbReadAheadAccess;
};

#endif
