// `kp`: makes, queries and clears the one k.p valence-band object (KP.h)
// from a material's k.p keys in the parameter database, and opens or
// updates its plot window (KPPlot.h).
#include <sys/resource.h>

#include <memory>
#include <string>

#include "device/KP.h"
#include "device/KPPlot.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

namespace {

// The object of the `kp` command; empty until the first request makes it.
std::unique_ptr<KP>& CurrentKP() {
    static std::unique_ptr<KP> kp;
    return kp;
}

double UserSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6;
}

// Restores the verbosity however the command ends.
struct VerbosityGuard {
    int saved = simopts.verbosity;
    ~VerbosityGuard() { simopts.verbosity = saved; }
};

}  // namespace

int kp_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "kp");
    parse.AddCurrentBulkMaterials(1);
    UserParamList& list = parse.List();
    auto* init = new UserParamBool("init", 0, "new kp", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear current kp", 0, list);
    auto* silent = new UserParamBool("silent", 0, "verbosity", 0, list);
    auto* bands = new UserParamBool("GetBandStructure", 0,
                                    "Retrieves the Bandstructure for the pseudopotential parameters", 0, list);
    auto* params = new UserParamBool("GetParameters", 0,
                                     "Retrieves the Multivalley parameters from the pseudopotential parameters", 0, list);
    UserParamFloat* strain[6];
    strain[0] = new UserParamFloat("Xstrain", 0, "Value of X Strain to compute KP", 0, list);
    strain[1] = new UserParamFloat("Ystrain", 0, "Value of Y Strain to compute KP", 0, list);
    strain[2] = new UserParamFloat("Zstrain", 0, "Value of Z Strain to compute KP", 0, list);
    strain[5] = new UserParamFloat("XYstrain", 0, "Value of XY Strain to compute KP", 0, list);
    strain[3] = new UserParamFloat("YZstrain", 0, "Value of YZ Strain to compute KP", 0, list);
    strain[4] = new UserParamFloat("XZstrain", 0, "Value of XZ Strain to compute KP", 0, list);
    auto* solver = new UserParamString("solver", "",
                                       "String solver type (LK, XYZPauli, XYZ, BirPikus, Creemer)", 0, list);
    auto* vt = new UserParamFloat("Vt", 0.025, "Thermal Voltage for Fermi Surface DOS calcuation", 0, list);
    auto* miller = new UserParamString("miller", "(001)<100>", "miller index for effective mass calculation", 0, list);
    auto* update = new UserParamBool("tkplotUpdate", 0, "Update existing kp constant energy surface", 0, list);
    auto* plot = new UserParamBool("tkplot", 0, "Plot the kp constant energy surfaces", 0, list);
    auto* phi = new UserParamFloat("phi", 0, "X axis rotation (deg) for the kp constant energy surface plot", 0, list);
    auto* theta =
        new UserParamFloat("theta", 0, "Z axis rotation (deg) for the kp constant energy surface plot", 0, list);
    auto* width = new UserParamInt("width", 600, "tkplot inner window width", 0, list);
    auto* height = new UserParamInt("height", 600, "tkplot inner window height", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "kp");
    if (code != 0) return code;

    Region* mat = parse.MaterParse();
    if (mat == nullptr) {
        ti.AppendResult("Error No Material Specified!");
        return TCL_ERROR;
    }
    const std::string M = mat->plName();
    static const char* const keys[8] = {"kp_a0", "kp_g1", "kp_g2", "kp_g3", "kp_a", "kp_b", "kp_d", "kp_delta"};
    double v[8];
    for (int k = 0; k < 8; ++k) {
        int available = 0;
        if (pdbIsAvailable(interp, available, {M, keys[k]}) != TCL_OK) return TCL_ERROR;
        if (!available) {
            ti.ResetResult();
            ti.AppendResult(keys[k], " not found in pdb for material ", M);
            return TCL_ERROR;
        }
    }
    for (int k = 0; k < 8; ++k)
        if (pdbgetDouble(interp, v[k], {M, keys[k]}) != TCL_OK) return TCL_ERROR;
    KPParameters p;
    p.a0 = v[0], p.g1 = v[1], p.g2 = v[2], p.g3 = v[3], p.a = v[4], p.b = v[5], p.d = v[6], p.delta = v[7];

    std::unique_ptr<KP>& kp = CurrentKP();
    // A new object replaces the old one only once it is complete, so that a
    // refused request leaves the previous object answering.
    auto make = [&]() {
        return std::make_unique<KP>(vt->FloatValue(), p, miller->StringValue() ? miller->StringValue() : "",
                                    solver->StringValue() ? solver->StringValue() : "", width->IntValue(),
                                    height->IntValue());
    };
    if (init->IsSpecified()) kp = make();
    if (clear->IsSpecified()) kp.reset();

    VoigtStrain e;
    for (int k = 0; k < 6; ++k) e.e[k] = strain[k]->FloatValue();
    const bool axial = strain[0]->IsSpecified() || strain[1]->IsSpecified() || strain[2]->IsSpecified();
    VerbosityGuard verbosity;
    if (plot->IsSpecified()) {
        simopts.verbosity = 0;
        if (!kp) kp = make();
        kp->plotStrain = e;
        tkplotBandPlot(interp, *kp, mat->pdbName(), vt->FloatValue(), phi->FloatValue(), theta->FloatValue());
        return TCL_OK;
    }
    if (update->IsSpecified()) {
        if (!kp) throw TervanError("kp: tkplotUpdate needs an existing kp object", {"TERVAN", "KP"});
        tkplotBandPlot(interp, *kp, mat->pdbName(), vt->FloatValue(), phi->FloatValue(), theta->FloatValue());
        return TCL_OK;
    }
    if (silent->BoolValue()) simopts.verbosity = 0;
    const double start = UserSeconds();
    code = TCL_OK;
    if (bands->BoolValue()) {
        ti.ResetResult();
        if (!kp) kp = make();
        ti.AppendResult(axial ? kp->getBandStructureStrain(e) : kp->getBandStructure());
    } else if (params->BoolValue()) {
        ti.ResetResult();
        if (!kp) kp = make();
        if (!axial) {
            ti.AppendResult("Error Need Xstrain");
            code = TCL_ERROR;
        } else {
            ti.AppendResult(kp->getParams(vt->FloatValue(), e));
        }
    }
    out::Write("Total KP Solution Time " + std::to_string(UserSeconds() - start) + "\n");
    return code;
}
