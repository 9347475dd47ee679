// What the equation objects' source files share: the assembly workspace of
// one equation object and the helpers that read its settings from the
// parameter database. Used only inside src/pde.
#ifndef TERVAN_PDE_PDEOBJECTSIMPL_H
#define TERVAN_PDE_PDEOBJECTSIMPL_H

#include <tcl.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/ElementInfo.h"
#include "batch/SolverTypes.h"
#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"
#include "math/IntBlock.h"
#include "pde/BatchCache.h"
#include "pde/PDEObjects.h"
#include "shell/DynString.h"
#include "shell/Error.h"
#include "shell/PdbAccess.h"

class IntData;
class Mesh;

struct AssemblyScratch {
    // The row numbers of a batch, per node slot and component.
    std::vector<IntBlock> rows = std::vector<IntBlock>(ElementInfo::kNodes * 3);
    // The Jacobian block of one derivative copy.
    StaticMatrix block;
    // The residual of a batch.
    NodeValues residual{1, 1, 1};

    // The equation numbers of a batch in the order BatchNumbers gives them.
    std::vector<int> numbers;
    // The same for the batches of a kept record (BatchCache), looked up at
    // a batch's first load and kept while nothing they were read from
    // changes: the record and its layout, the equation numbering (any
    // variable's, Solution::NumberingStamp), the map and its use, and the
    // number fields of the rows and columns.
    struct Kept {
        const BatchCache::Record* record = nullptr;
        const Mesh* mesh = nullptr;
        unsigned long layout = 0;
        unsigned long numbering = 0;
        const EquationMap* map = nullptr;
        bool useMap = false;
        std::vector<IntData*> fields;
        // Per batch: its numbers (empty until looked up) and the least and
        // largest row number among them.
        std::vector<std::vector<int>> numbers;
        std::vector<long> least, most;
    } kept;
    std::vector<IntData*> fields;

    std::vector<IntBlock>& Rows(int count, int n) {
        if (static_cast<int>(rows.size()) < count) rows.resize(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) rows[static_cast<size_t>(k)] = IntBlock(n);
        return rows;
    }
};

namespace pdeobjects {

inline TervanError SetupError(const std::string& m) { return TervanError(m, {"TERVAN", "SOLVER"}); }

// Reads an optional key: 0 when absent or read, 1 on a failing query or
// read.
inline int ReadBool(Tcl_Interp* interp, const PdbPath& path, int& out) {
    int avail = 0;
    if (pdbIsAvailable(interp, avail, path) != TCL_OK) return 1;
    if (!avail) return 0;
    return pdbgetBoolean(interp, out, path) != TCL_OK ? 1 : 0;
}

inline int ReadDouble(Tcl_Interp* interp, const PdbPath& path, double& out, bool* given = nullptr) {
    int avail = 0;
    if (given != nullptr) *given = false;
    if (pdbIsAvailable(interp, avail, path) != TCL_OK) return 1;
    if (!avail) return 0;
    if (given != nullptr) *given = true;
    return pdbgetDouble(interp, out, path) != TCL_OK ? 1 : 0;
}

// Reads an optional text: -1 absent, 0 read, 1 failure.
inline int ReadText(Tcl_Interp* interp, const PdbPath& path, std::string& out) {
    int avail = 0;
    if (pdbIsAvailable(interp, avail, path) != TCL_OK) return 1;
    if (!avail) return -1;
    DynString s;
    if (pdbgetString(interp, s, path) != TCL_OK) return 1;
    out = s.str();
    return 0;
}

inline long Magnitude(long v) { return v < 0 ? -v : v; }

inline void Enter(UpdateReport& r, double err) {
    r.updateSquares += err * err;
    if (std::fabs(err) > r.updateMax) r.updateMax = std::fabs(err);
}

}  // namespace pdeobjects

#endif
