// `bdg`: the self-consistent Bogoliubov-de Gennes junction of the current
// structure (Bdg.h), with its parameters from the "bdg" section of the
// parameter database; the result is the average total current.
#include <cstdio>

#include "device/Bdg.h"
#include "fields/FieldServer.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/PdbAccess.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

int bdg_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "bdg");
    parse.Clear();
    int code = parse.Parser(argc, argv, "bdg");
    if (code != 0) return code;
    if (fs == nullptr) throw TervanError("bdg: no structure", {"TERVAN", "BDG"});
    auto get = [interp](const char* key, double dflt) { return pdbDoubleOr(interp, {"bdg", key}, dflt); };
    BdgParameters p;
    p.jConvergence = get("j_convergence_tolerance", p.jConvergence);
    p.jConservation = get("j_conservation_tolerance", p.jConservation);
    p.delTolerance = get("del_tolerance", p.delTolerance);
    p.V = get("V_factor", p.V);
    p.tnn = get("t_nn", p.tnn);
    p.pbc = static_cast<int>(get("pbc", p.pbc));
    p.cutoff = get("d_ratio_cutoff", p.cutoff);
    p.lattice = get("d_lattice", p.lattice);
    p.temperature = get("temperature", p.temperature);
    p.unit = simopts.lengthScale;
    StructureHold hold(fs, fs->name(), "bdg");
    const double average = RunBdg(*fs, p);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", average);
    ti.ResetResult();
    ti.AppendResult(buf);
    return TCL_OK;
}
