/*
 * Reads single parameters by path, asking first whether the key exists, so that a missing key or a
 * failed read falls back quietly.
 */
#include "topography/RemeshPdb.h"

#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

// The null test comes first because the readers below use tcl_interp only after this has returned
// true.
bool Available(const PdbPath& path) {
    if (tcl_interp == nullptr) return false;
    int avail = 0;
    return pdbIsAvailable(tcl_interp->interp(), avail, path) == 0 && avail != 0;
}

}  // namespace

bool RemeshPdbInt(const std::vector<std::string>& path, long& out) {
    return Available(path) && pdbgetInt(tcl_interp->interp(), out, path) == 0;
}

bool RemeshPdbBool(const std::vector<std::string>& path, bool dflt) {
    int v = 0;
    if (!Available(path) || pdbgetBoolean(tcl_interp->interp(), v, path) != 0) return dflt;
    return v != 0;
}

double RemeshPdbDouble(const std::vector<std::string>& path, double dflt) {
    double v = 0.0;
    if (!Available(path) || pdbgetDouble(tcl_interp->interp(), v, path) != 0) return dflt;
    return v;
}
