// `schro` and `schrodinger`: the lowest eigenpairs of the single-band
// Schroedinger operator of the current structure (Schrodinger.h). The
// result is the energies in eV with twelve significant digits (levels a few
// meV apart on a potential of volts keep their differences), each followed
// by a blank.
#include <cstdio>
#include <limits>

#include "device/Schrodinger.h"
#include "fields/FieldServer.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

int schrodinger_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "schrodinger");
    UserParamList& list = parse.List();
    auto* potential = new UserParamString("potential", nullptr, "Name of potential", 0, list);
    auto* meff = new UserParamString("meff", "1", "Effective Mass (unitless)", 0, list);
    auto* save = new UserParamBool("save", 1, "return eigenvalues and save eigenvectors as fields", 0, list);
    auto* base = new UserParamString("evbasename", "EigenVector", "base name of eigenvectors (Default: EigenVector)",
                                     0, list);
    auto* nev = new UserParamInt("nev", -1, "Number of eigenvalues to solve. Default is all", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "schrodinger");
    if (code != 0) return code;
    if (fs == nullptr) throw TervanError("schrodinger: no structure", {"TERVAN", "SCHRO"});

    SchrodingerOptions o;
    o.potential = potential->StringValue() != nullptr ? potential->StringValue() : "";
    // Only a text that is wholly one number is a mass ("0.067*2" is not
    // 0.067); anything else is not a positive number and is refused below.
    const char* meffText = meff->StringValue() != nullptr ? meff->StringValue() : "";
    if (Tcl_GetDouble(nullptr, meffText, &o.meff) != TCL_OK) o.meff = std::numeric_limits<double>::quiet_NaN();
    o.nev = nev->IntValue();
    o.save = save->BoolValue() != 0;
    o.basename = base->StringValue() != nullptr ? base->StringValue() : "";
    // The potential's Tcl parts run while pointers into the structure live.
    StructureHold hold(fs, fs->name(), "schrodinger");
    std::vector<double> energies = SolveSchrodinger(ti, *fs, o);
    ti.ResetResult();
    if (!o.save) return TCL_OK;
    for (double e : energies) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g ", e);
        ti.AppendResult(buf);
    }
    return TCL_OK;
}
