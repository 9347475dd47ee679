// `bdg`: the self-consistent Bogoliubov-de Gennes junction of the current
// structure (Bdg.h), with its parameters from the "bdg" section of the
// parameter database; the result is the average total current.
#include <cmath>
#include <cstdio>
#include <string>

#include "device/Bdg.h"
#include "fields/FieldServer.h"
#include "shell/DynString.h"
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
    FieldServer& f = BuiltStructure("bdg");
    // The settings are read through the parameter procedures (user Tcl).
    StructureHold hold(&f, f.name(), "bdg");
    // A setting that is present must be a number: a default taken in its
    // place would run a model the user did not ask for.
    auto get = [interp](const char* key, double dflt) {
        const PdbPath path = {"bdg", key};
        int available = 0;
        if (pdbIsAvailable(interp, available, path) != TCL_OK || !available) return dflt;
        double value = dflt;
        if (pdbgetDouble(interp, value, path) != TCL_OK || !std::isfinite(value)) {
            DynString text;
            pdbgetString(interp, text, path);
            throw TervanError(std::string("bdg: the setting bdg ") + key + " is not a number: \"" + text.str() + "\"",
                              {"TERVAN", "BDG", key});
        }
        return value;
    };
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
    const double average = RunBdg(f, p);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", average);
    ti.ResetResult();
    ti.AppendResult(buf);
    return TCL_OK;
}
